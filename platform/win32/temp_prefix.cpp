// Temporary test prefixes in the system's temporary folder.
#include <atomic>
#include <string>

#include "platform/file.h"
#include "platform/paths.h"
#include "platform/testing/path_overrides.h"
#include "platform/win32/test_prefix.h"
#include "platform/win32_headers.h"

namespace plat {

// Makes a new folder in the temporary directory and lays it out as a test prefix, without
// activating it. Failure returns "" and, if error is given, a reason. RemoveTempPrefix later takes
// the returned path.
std::string CreateTempPrefix(const char* stem, uint32_t codePage, std::string* error) {
  static std::atomic<unsigned> counter{0};
  char base[MAX_PATH + 1];
  DWORD n = ::GetTempPathA(sizeof base, base);
  if (n == 0 || n >= sizeof base) {
    if (error) *error = "cannot find the temporary folder";
    return "";
  }
  std::string tmp(base, n);
  if (tmp.back() != '\\') tmp += '\\';
  std::string dir;
  for (int attempt = 0; attempt < 1000 && dir.empty(); ++attempt) {
    std::string p = tmp + (stem ? stem : "kiv") + "-" + std::to_string(::GetCurrentProcessId()) +
                    "-" + std::to_string(counter.fetch_add(1));
    // Creation fails on a name already taken, so the next counter value is tried: kiv-1234-0, then
    // kiv-1234-1.
    if (::CreateDirectoryA(p.c_str(), nullptr)) dir = p;
  }
  if (dir.empty()) {
    if (error) *error = "cannot create a temporary folder in " + tmp;
    return "";
  }
  // A codePage of 0 writes no system.ini. On failure the half-made folder is removed.
  if (!CreateDirectories(dir + "\\windows\\system32") ||
      (codePage != 0 && !SetPrefixCodePage(dir, codePage))) {
    if (error) *error = "cannot prepare the temporary prefix " + dir;
    RemoveTree(dir);
    return "";
  }
  return dir;
}

// The code page of a Windows process is the system's; system.ini records the
// one asked for, which TempPrefix compares with the system's.
bool SetPrefixCodePage(const std::string& nativeDir, uint32_t codePage) {
  return WriteWholeFileAtomic(nativeDir + "\\system.ini",
                              "[system]\r\nacp=" + std::to_string(codePage) + "\r\n");
}

void RemoveTempPrefix(const std::string& nativeDir) {
  if (nativeDir.empty()) return;
  // An active prefix is reset before its files go, which also drops its private registry key; a
  // different active prefix stays set.
  if (detail::TestPrefix() == nativeDir) SetPrefixForTesting("");
  RemoveTree(nativeDir);
}

}  // namespace plat
