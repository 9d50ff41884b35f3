// Test hooks of channels/time_vary_list_parser.cpp.
#pragma once

#include <cstddef>
#include <cstdint>

#include "channels/channel_store.h"
#include "channels/list_header.h"

// The time-varying list read with a lower element limit than a document
// takes (XmlElementTable::kMaxElements), for tests of what happens past it.
bool ParseTimeVaryListWithElementLimit(CChannelStore& store, ListTaskFields& task, const char* text,
                                       size_t length, uint32_t elementLimit);

// How a long list is split into parts read side by side: at most `maxParts`
// parts of at least `minPartBytes` bytes, so that tests and the fuzz target
// read short texts in parts too. 0 restores the default.
void SetTimeVaryPartsForTesting(size_t minPartBytes, size_t maxParts);
