// Reading a list's channels on a few threads side by side while the calling
// thread merges them in file order: the channels are cut into chunks, each
// read into a slot of a ring by whichever thread claims it first, and
// merged from its slot on the calling thread once it and every chunk before
// it is read. The document is only read meanwhile; the store is touched by
// the merging thread alone.
#pragma once

#include <cstddef>
#include <functional>

// Runs read(chunk, slot) for the chunks 0 .. chunks-1, each once, on up to
// `helpers` threads of its own and on this one, and merge(chunk, slot) for
// each on this thread in chunk order, at most `slots` chunks ahead of the
// merge: chunk c is read into slot c % slots, which is not used again until
// chunk c is merged. read returns false when it could not read the whole
// chunk (out of memory): what it did read is merged and no chunk after it
// is; ReadAhead then returns false. Helper threads that cannot be started
// leave their share to the others (at worst to this thread). An exception
// from merge ends the reading and goes on to the caller once every helper
// has stopped. Neither function may throw from read.
bool ReadAhead(size_t chunks, size_t slots, size_t helpers,
               const std::function<bool(size_t chunk, size_t slot)>& read,
               const std::function<void(size_t chunk, size_t slot)>& merge);
