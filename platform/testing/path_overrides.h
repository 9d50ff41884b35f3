// Test support (also used by the offline tools): the process's prefix and the
// paths of the host executable and of this library, set from outside. The
// platform backend implements them beside the paths they replace.
#pragma once

#include <string>

namespace plat {

// Switches to another prefix for this process; empty = back to the
// environment's. Drops every cache that depends on the prefix.
void SetPrefixForTesting(const std::string& nativeDir);

// Pretend the host executable (or this library) lives at the given system-form
// path; empty restores the real one.
void SetExePathForTesting(const std::string& systemPath);
void SetOwnModulePathForTesting(const std::string& systemPath);

}  // namespace plat
