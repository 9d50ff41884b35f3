#include "platform/testing/temp_prefix.h"

#include <atomic>
#include <stdexcept>
#include <string>

#include "platform/codepage.h"
#include "platform/file.h"
#include "platform/paths.h"
#include "platform/testing/path_overrides.h"

#ifdef _WIN32
#include "platform/win32_headers.h"
#else
#include <stdlib.h>
#endif

namespace kivtest {
namespace {
#ifdef _WIN32
constexpr char kSep = '\\';
#else
constexpr char kSep = '/';
#endif
}  // namespace

TempPrefix::TempPrefix(uint32_t codePage) {
  std::string error;
  dir_ = plat::CreateTempPrefix("kivtest", codePage, &error);
  if (dir_.empty()) throw std::runtime_error(error);
  // Must come before GetACP, which would otherwise answer for the previous prefix.
  plat::SetPrefixForTesting(dir_);
  // On Windows the code page is the system's; a test that needs another one
  // runs in the pass of the suite with that code page.
  codePageApplies_ = codePage == 0 || plat::GetACP() == codePage;
}

TempPrefix::~TempPrefix() { plat::RemoveTempPrefix(dir_); }

std::string TempPrefix::WindowsDir() const { return dir_ + kSep + "windows"; }
std::string TempPrefix::System32Dir() const { return WindowsDir() + kSep + "system32"; }

std::string TempPrefix::WriteWindowsFile(const std::string& name, const std::string& text) const {
  return WriteFile(std::string("windows") + kSep + name, text);
}

// Takes '/' in the relative path on either system, creates missing folders, and returns the native
// path. The results of both file calls are not checked.
std::string TempPrefix::WriteFile(const std::string& rel, const std::string& text) const {
  std::string r = rel;
  for (char& c : r) {
    if (c == '/') c = kSep;
  }
  std::string path = dir_ + kSep + r;
  plat::CreateDirectories(plat::FromNativePath(path.substr(0, path.rfind(kSep))));
  plat::WriteWholeFileAtomic(plat::FromNativePath(path), text);
  return path;
}

TempDir::TempDir() {
#ifdef _WIN32
  // Together with the process id this keeps names apart within and between running processes. A
  // name left over from an earlier run makes creation fail, and the loop tries the next number.
  static std::atomic<unsigned> counter{0};
  char base[MAX_PATH + 1];
  DWORD n = ::GetTempPathA(sizeof base, base);
  std::string dir = n > 0 && n < sizeof base ? std::string(base, n) : std::string("C:\\");
  if (dir.back() != '\\') dir += '\\';
  for (int attempt = 0; attempt < 1000 && path_.empty(); ++attempt) {
    std::string p = dir + "kivtest-" + std::to_string(::GetCurrentProcessId()) + "-" +
                    std::to_string(counter.fetch_add(1));
    if (::CreateDirectoryA(p.c_str(), nullptr)) path_ = p;
  }
  if (path_.empty()) throw std::runtime_error("cannot create a temporary folder");
#else
  const char* base = getenv("TMPDIR");
  path_ = std::string(base && *base ? base : "/tmp") + "/kivtest-XXXXXX";
  // mkdtemp replaces the X characters in place, so path_ then holds the real name.
  if (mkdtemp(path_.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
#endif
}
TempDir::~TempDir() { plat::RemoveTree(plat::FromNativePath(path_)); }

}  // namespace kivtest
