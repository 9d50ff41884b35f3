#include "platform/testing/temp_prefix.h"

#include <stdlib.h>

#include <stdexcept>

#include "platform/file.h"
#include "platform/paths.h"

namespace kivtest {

TempPrefix::TempPrefix(uint32_t codePage) {
  std::string error;
  dir_ = plat::CreateTempPrefix("kivtest", codePage, &error);
  if (dir_.empty()) throw std::runtime_error(error);
  plat::SetPrefixForTesting(dir_);
}

TempPrefix::~TempPrefix() { plat::RemoveTempPrefix(dir_); }

std::string TempPrefix::WriteWindowsFile(const std::string& name, const std::string& text) const {
  return WriteFile("windows/" + name, text);
}

std::string TempPrefix::WriteFile(const std::string& rel, const std::string& text) const {
  std::string path = dir_ + "/" + rel;
  plat::CreateDirectories(plat::FromNativePath(path.substr(0, path.rfind('/'))));
  plat::WriteWholeFileAtomic(plat::FromNativePath(path), text);
  return path;
}

TempDir::TempDir() {
  const char* base = getenv("TMPDIR");
  path_ = std::string(base && *base ? base : "/tmp") + "/kivtest-XXXXXX";
  if (mkdtemp(path_.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
}
TempDir::~TempDir() { plat::RemoveTree(plat::FromNativePath(path_)); }

}  // namespace kivtest
