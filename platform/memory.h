// Hints about heap memory.
#pragma once

#include <cstddef>

namespace plat {

// Asks the system to back the pages of a large heap block (std::malloc'd, of
// `size` bytes) with large pages where it can, so that the first write to a
// list-sized buffer takes a few hundred page faults instead of tens of
// thousands. Contents, ownership and release (std::free) are unchanged; a
// system that cannot do it ignores the hint.
void AdviseLargeBlock(void* block, size_t size);

}  // namespace plat
