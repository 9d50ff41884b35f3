#include "platform/testing/temp_prefix.h"

#include <stdlib.h>

#include <stdexcept>

#include "platform/file.h"
#include "platform/paths.h"

namespace kivtest {
namespace {
std::string MakeTemp() {
  const char* base = getenv("TMPDIR");
  std::string tmpl = std::string(base && *base ? base : "/tmp") + "/kivtest-XXXXXX";
  if (mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  return tmpl;
}
}  // namespace

TempPrefix::TempPrefix(uint32_t codePage) : dir_(MakeTemp()) {
  plat::CreateDirectories(plat::FromNativePath(dir_ + "/windows/system32"));
  if (codePage != 0) {
    plat::WriteWholeFileAtomic(plat::FromNativePath(dir_ + "/system.ini"),
                               "[system]\nacp=" + std::to_string(codePage) + "\n");
  }
  plat::SetPrefixForTesting(dir_);
}

TempPrefix::~TempPrefix() {
  plat::SetPrefixForTesting("");
  plat::RemoveTree(plat::FromNativePath(dir_));
}

std::string TempPrefix::WriteWindowsFile(const std::string& name, const std::string& text) const {
  return WriteFile("windows/" + name, text);
}

std::string TempPrefix::WriteFile(const std::string& rel, const std::string& text) const {
  std::string path = dir_ + "/" + rel;
  plat::CreateDirectories(plat::FromNativePath(path.substr(0, path.rfind('/'))));
  plat::WriteWholeFileAtomic(plat::FromNativePath(path), text);
  return path;
}

TempDir::TempDir() : path_(MakeTemp()) {}
TempDir::~TempDir() { plat::RemoveTree(plat::FromNativePath(path_)); }

}  // namespace kivtest
