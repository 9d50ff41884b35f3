// Test support: a fresh temporary prefix for the duration of a test, so that the
// registry, INI files, application-data folder and code page are the test's own.
#pragma once

#include <cstdint>
#include <string>

namespace kivtest {

class TempPrefix {
 public:
  // codePage 0 leaves the code page to the locale; otherwise it is fixed.
  explicit TempPrefix(uint32_t codePage = 936);
  ~TempPrefix();
  TempPrefix(const TempPrefix&) = delete;
  TempPrefix& operator=(const TempPrefix&) = delete;

  const std::string& dir() const { return dir_; }  // native
  std::string WindowsDir() const;                  // native
  std::string System32Dir() const;
  // False when the test asked for a code page that is not the system's (on
  // Windows the code page cannot be chosen per test; the suite runs once per
  // code page). Tests that depend on it skip themselves then.
  bool CodePageApplies() const { return codePageApplies_; }
  // Writes <prefix>/windows/<name> (native path returned).
  std::string WriteWindowsFile(const std::string& name, const std::string& text) const;
  // Writes a file under the prefix (relative native path) and returns its native path.
  std::string WriteFile(const std::string& rel, const std::string& text) const;

 private:
  std::string dir_;
  bool codePageApplies_ = true;
};

// Skips the running test when its prefix's code page is not the system's.
#define KIV_SKIP_UNLESS_CODE_PAGE(prefix)                                       \
  do {                                                                          \
    if (!(prefix).CodePageApplies()) GTEST_SKIP() << "needs another code page"; \
  } while (0)

// A fresh empty temporary directory (native path), removed by the destructor.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

}  // namespace kivtest
