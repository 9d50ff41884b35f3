// Test hook of channels/time_vary_list_parser.cpp: the time-varying list read
// with a lower element limit than a document takes (XmlElementTable::
// kMaxElements), for tests of what happens past it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "channels/channel_store.h"
#include "channels/list_header.h"

bool ParseTimeVaryListWithElementLimit(CChannelStore& store, ListTaskFields& task, const char* text,
                                       size_t length, uint32_t elementLimit);
