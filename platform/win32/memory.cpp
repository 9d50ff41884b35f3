#include "platform/memory.h"

namespace plat {

// Large pages on Windows need a privilege and memory that std::free cannot
// release, so heap blocks keep ordinary pages.
void AdviseLargeBlock(void*, size_t) {}

}  // namespace plat
