// The time-varying list read through a whole CXmlDoc (its element table
// built first, then walked with FindElement / FindChildElement): the way the
// list was read before the one-pass reader, kept for the tests and the fuzz
// target, which compare the two on the same texts.
#pragma once

#include <cstdint>

#include "channels/channel_store.h"
#include "channels/list_header.h"
#include "xml/xml_element_table.h"

bool ParseTimeVaryListByTable(CChannelStore& store, ListTaskFields& task, const char* text,
                              const char* fileName = nullptr,
                              uint32_t elementLimit = XmlElementTable::kMaxElements);
