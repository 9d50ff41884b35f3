/*
 * Sets up the demo in a temporary prefix: it locates the modules and samples, registers the
 * channel list library there, and writes the registry and ini values that the run reads. Prepare
 * first checks the files, then creates the prefix and makes it current, and only then registers
 * and writes, because both have to land in that prefix. Once dir_ is set, a failure can simply
 * return false, since the destructor removes the directory with whatever was written. The
 * DemoSetup object therefore has to outlive the use of the demo.
 */
#include <cstdio>
#include <filesystem>
#include <string>

#include "platform/crt.h"
#include "platform/file.h"
#include "platform/ini.h"
#include "platform/library.h"
#include "platform/paths.h"
#include "platform/testing/path_overrides.h"
#include "platform/registry.h"
#include "tools/kivhost/component_loader.h"
#include "tools/kivhost/demo_setup.h"

namespace kivhost {
namespace {

// Gives the folder that the relative candidates start from: "/opt/kiv/bin/kivhost" becomes
// "/opt/kiv/bin". argv0 is used only when the platform reports no path.
std::string ExeDir(const char* argv0) {
  std::string exe = plat::ToNativePath(plat::GetModuleFileName(nullptr));
  if (exe.empty()) exe = argv0;
  return exe.substr(0, exe.rfind('/'));
}

// Earlier candidates win, so the callers' order decides between a build tree and an installed
// copy. Empty means none was found.
std::string FirstExisting(std::initializer_list<std::string> candidates) {
  for (const std::string& c : candidates) {
    if (plat::PathExists(c)) return c;
  }
  return "";
}

}  // namespace

// The installed files are looked for first relative to the executable (the
// install layout, wherever the tree was unpacked or installed), then at their
// configured absolute places.
std::string FindLibrary(const char* argv0) {
  // The result is never empty: when no candidate exists, the bare soname is returned and a failure
  // shows up when it is loaded.
  std::string dir = ExeDir(argv0);
  // Installed, the library is its soname file: the unversioned link belongs to
  // the development files, which a machine running the tools need not have.
  std::string found =
      FirstExisting({dir + "/../component/libKivChannelListGet.so",
                     dir + "/../" KIV_INSTALL_LIBDIR_REL "/libKivChannelListGet.so.1",
                     std::string(KIV_INSTALL_LIBDIR) + "/libKivChannelListGet.so.1"});
  if (found.empty()) return "libKivChannelListGet.so.1";
  // Folded lexically, not through the links: what is registered is the
  // soname's path, which survives an upgrade of the library.
  std::error_code ec;
  // Made absolute so that the registered path does not depend on the current directory.
  // "/opt/kiv/bin/../lib/x.so.1" then folds to "/opt/kiv/lib/x.so.1".
  std::filesystem::path abs = std::filesystem::absolute(found, ec);
  return ec ? found : abs.lexically_normal().string();
}

bool DemoSetup::Prepare(const char* argv0, const std::string& library, const std::string& source,
                        FILE* out) {
  std::string dir = ExeDir(argv0);
  std::string vorl = FirstExisting({dir + "/../standins/libvorl.so",
                                    dir + "/../" KIV_INSTALL_SIBLINGSDIR_REL "/libvorl.so",
                                    std::string(KIV_INSTALL_SIBLINGSDIR) + "/libvorl.so"});
  std::string zmod = FirstExisting({dir + "/../standins/libzmod.so",
                                    dir + "/../" KIV_INSTALL_SIBLINGSDIR_REL "/libzmod.so",
                                    std::string(KIV_INSTALL_SIBLINGSDIR) + "/libzmod.so"});
  std::string samples = FirstExisting({dir + "/../" KIV_INSTALL_DATADIR_REL "/samples",
                                       std::string(KIV_SOURCE_DIR) + "/samples",
                                       std::string(KIV_INSTALL_DATADIR) + "/samples"});
  // The samples are needed only when no source is given; both modules are needed in any case.
  if (vorl.empty() || zmod.empty() || (samples.empty() && source.empty())) {
    std::fprintf(stderr, "kivhost: the stand-in file service or the samples are missing\n");
    return false;
  }
  std::string error;
  dir_ = plat::CreateTempPrefix("kivhost", 936, &error);
  // An empty name is the failure signal, and it also tells the destructor that there is nothing to
  // remove.
  if (dir_.empty()) {
    std::fprintf(stderr, "kivhost: cannot make the demo prefix: %s\n", error.c_str());
    return false;
  }
  // The library reads the prefix from the environment when it is loaded later.
  plat::SetEnv("KIV_PREFIX", dir_.c_str());
  // Switches the platform calls made from here on to the new prefix. Before this line a registry
  // write would go to the prefix in use until then.
  plat::SetPrefixForTesting(dir_);
  const std::string lib = library.empty() ? FindLibrary(argv0) : library;
  {
    // The block limits the module's life to its registration: leaving it, by a return as well,
    // runs the destructor, which unloads the module if it allows.
    LoadedComponent reg;
    if (!reg.LoadFile(lib, &error)) {
      std::fprintf(stderr, "kivhost: %s\n", error.c_str());
      return false;
    }
    HRESULT hr = reg.Register();
    // This also covers a library without DllRegisterServer, for which Register returns E_FAIL.
    if (FAILED(hr)) {
      std::fprintf(stderr, "kivhost: DllRegisterServer of %s in the demo prefix failed: %s\n",
                   lib.c_str(), HrText(hr).c_str());
      return false;
    }
  }
  const std::string src = source.empty() ? "file://" + samples : source;
  plat::RegKey k, m;
  // The chain stops at the first failure, and its order matters: each key is created before values
  // are set in it. One message covers every step, as the prefix is discarded as a whole.
  bool ok = k.Create("Zelvo.VORL") == ERROR_SUCCESS &&
            k.SetString(nullptr, plat::FromNativePath(vorl)) == ERROR_SUCCESS &&
            k.SetString("source", src) == ERROR_SUCCESS &&
            k.SetString("country", "CN") == ERROR_SUCCESS &&
            k.SetString("province", "Beijing") == ERROR_SUCCESS &&
            k.SetString("city", "Beijing") == ERROR_SUCCESS &&
            k.SetString("net", "Telecom") == ERROR_SUCCESS &&
            m.Create("zelvo\\XMLFactory") == ERROR_SUCCESS &&
            m.SetString(nullptr, plat::FromNativePath(zmod)) == ERROR_SUCCESS &&
            m.SetString("source", src) == ERROR_SUCCESS &&
            plat::WritePrivateProfileString("stat", "totalusedsec", "100000", "kivnetwork.ini") &&
            plat::WritePrivateProfileString("vstat", "totalusedsec", "100000", "kivnetwork.ini");
  if (!ok) {
    std::fprintf(stderr, "kivhost: cannot write the demo prefix %s\n", dir_.c_str());
    return false;
  }
  std::fprintf(out,
               "kivhost: demo prefix %s (removed at the end): library %s, file service %s, "
               "download module %s, lists from %s\n",
               dir_.c_str(), lib.c_str(), vorl.c_str(), zmod.c_str(), src.c_str());
  return true;
}

DemoSetup::~DemoSetup() {
  // dir_ is empty when Prepare was not called or failed before the prefix existed.
  if (!dir_.empty()) plat::RemoveTempPrefix(dir_);
}

}  // namespace kivhost
