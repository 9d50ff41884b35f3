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

// Backs the whole pages inside [block, block + bytes) with memory now, in one
// call, where the system can: for memory about to be written through (a
// block being filled from its start), which would otherwise fault once per
// page. Contents are unchanged; a system that cannot do it does nothing, and
// the pages then come on first touch as usual.
void PrefaultPages(void* block, size_t bytes);

}  // namespace plat
