// Internal: the tests' private stand-in for the machine's Windows state.
//
// Without a test prefix the backend uses the real Windows directory, registry
// and application-data folder. While a test prefix is set
// (SetPrefixForTesting), the same system calls run against folders and a
// registry key of the test's own: <prefix>\windows is the Windows directory,
// <prefix>\appdata\roaming the application-data folder, and HKEY_CLASSES_ROOT
// is a private key under HKEY_CURRENT_USER, dropped when the prefix is reset.
#pragma once

#include <string>

#include "platform/win32_headers.h"

namespace plat::detail {
// The test prefix (native path), "" when none is set.
std::string TestPrefix();
// The key that stands for HKEY_CLASSES_ROOT now.
HKEY ClassesRoot();
// Called when the test prefix changes: drops the previous private key and
// makes the next one.
void ResetClassesRoot(const std::string& newPrefix);
// The calling thread's last error from a system call, as the platform layer
// reports it (LastError()).
void SetLastErrorCode(LONG e);
}  // namespace plat::detail
