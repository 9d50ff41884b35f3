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

  const std::string& dir() const { return dir_; }               // native
  std::string WindowsDir() const { return dir_ + "/windows"; }  // native
  std::string System32Dir() const { return dir_ + "/windows/system32"; }
  // Writes <prefix>/windows/<name> (native path returned).
  std::string WriteWindowsFile(const std::string& name, const std::string& text) const;
  // Writes a file under the prefix (relative native path) and returns its native path.
  std::string WriteFile(const std::string& rel, const std::string& text) const;

 private:
  std::string dir_;
};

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
