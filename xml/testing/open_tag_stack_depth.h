// Test hook of xml/xml_open_tag_stack.h: the depth from which the open-tag
// index is used, so that tests and the fuzz target compare both searches.
#pragma once

#include <cstddef>

void SetOpenTagIndexDepthForTesting(size_t depth);
