// Memory in large pieces: whole pages straight from the system, for big
// blocks that live long and go in one piece (the channel store's chunks), and
// a hint for large heap blocks (list buffers). Where the system offers large
// pages such blocks are asked to use them: faulting a block in and giving it
// back then cost a fraction of what 4 KB pages cost.
#pragma once

#include <cstddef>

namespace plat {

// Asks the system to back the pages of a large heap block (std::malloc'd, of
// `size` bytes) with large pages where it can, so that the first write to a
// list-sized buffer takes a few hundred page faults instead of tens of
// thousands. Contents, ownership and release (std::free) are unchanged; a
// system that cannot do it ignores the hint.
void AdviseLargeBlock(void* block, size_t size);

// The size the blocks should have (a multiple of it) to be backed by large
// pages.
constexpr size_t kPageBlockBytes = size_t{2} * 1024 * 1024;

// `bytes` of zeroed, read-write memory, aligned to kPageBlockBytes where the
// system has large pages (else to its allocation granularity), or null.
void* AllocatePages(size_t bytes);
// Gives back a block from AllocatePages with the same size.
void FreePages(void* block, size_t bytes);

}  // namespace plat
