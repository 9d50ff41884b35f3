// Temporary prefixes. Made with the OS's own calls: going through the path
// conversion would ask the current prefix for its code page (and create it).
#include <stdlib.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "platform/paths.h"
#include "platform/testing/path_overrides.h"

namespace plat {

std::string CreateTempPrefix(const char* stem, uint32_t codePage, std::string* error) {
  const char* base = getenv("TMPDIR");
  std::string dir = std::string(base && *base ? base : "/tmp") + "/" + stem + "-XXXXXX";
  if (mkdtemp(dir.data()) == nullptr) {
    if (error) *error = "cannot create a temporary directory " + dir + ": " + strerror(errno);
    return "";
  }
  std::error_code ec;
  if (!std::filesystem::create_directories(dir + "/windows/system32", ec) ||
      (codePage != 0 && !SetPrefixCodePage(dir, codePage))) {
    if (error) *error = "cannot prepare the temporary prefix " + dir;
    std::filesystem::remove_all(dir, ec);
    return "";
  }
  return dir;
}

bool SetPrefixCodePage(const std::string& nativeDir, uint32_t codePage) {
  {
    std::ofstream out(nativeDir + "/system.ini", std::ios::binary | std::ios::trunc);
    out << "[system]\nacp=" << codePage << "\n";
    if (!out.flush()) return false;
  }
  if (PrefixDir() == nativeDir) SetPrefixForTesting(nativeDir);  // drops the cached code page
  return true;
}

void RemoveTempPrefix(const std::string& nativeDir) {
  if (nativeDir.empty()) return;
  if (PrefixDir() == nativeDir) SetPrefixForTesting("");
  std::error_code ec;
  std::filesystem::remove_all(nativeDir, ec);
}

}  // namespace plat
