// Memory in large pieces: whole pages straight from the system, for big
// blocks that live long and go in one piece (the channel store's chunks).
// No large-page advice: measured in interleaved runs, the kernel's compaction
// at fault time cost more system time than the fewer faults saved.
#pragma once

#include <cstddef>

namespace plat {

// The size the blocks should have (a multiple of it) to be backed by large
// pages.
constexpr size_t kPageBlockBytes = size_t{2} * 1024 * 1024;

// `bytes` of zeroed, read-write memory, aligned to kPageBlockBytes where the
// system has large pages (else to its allocation granularity), or null.
void* AllocatePages(size_t bytes);
// Gives back a block from AllocatePages with the same size.
void FreePages(void* block, size_t bytes);

// Gives the memory of the whole pages inside [block, block + bytes), a range
// of a block from AllocatePages, back to the system ahead of FreePages, which
// must still follow. For giving a big block back on several threads side by
// side: each discards a part, one then frees the block. What the range holds
// afterwards is undefined (on some systems it cannot even be read).
void DiscardPages(void* block, size_t bytes);

// A block from AllocatePages and its size.
struct PageBlock {
  void* block;
  size_t bytes;
};
// Gives back `count` blocks from AllocatePages. The system spends time on
// every page given back, on the thread that gives it: with many pages, their
// memory is discarded in pieces on a few threads side by side (the calling
// thread among them, the others joined before this returns), then the blocks
// are freed. Without threads it all happens on the calling thread.
void FreePageBlocks(const PageBlock* blocks, size_t count);

// Backs the whole pages inside [block, block + bytes) with memory now, in one
// call, where the system can: for memory about to be written through (a
// block being filled from its start), which would otherwise fault once per
// page. Contents are unchanged; a system that cannot do it does nothing, and
// the pages then come on first touch as usual. True when the system backed
// them (or there were no whole pages), false when it cannot.
bool PrefaultPages(void* block, size_t bytes);

}  // namespace plat
