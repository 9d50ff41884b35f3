#include "tools/kivhost/demo_setup.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/crt.h"
#include "platform/file.h"
#include "platform/ini.h"
#include "platform/paths.h"
#include "platform/registry.h"
#include "platform/testing/path_overrides.h"

namespace kivhost {
namespace {

// Prefers the path the platform reports and falls back to argv0. "/opt/kiv/bin/kivhost" gives
// "/opt/kiv/bin".
std::string ExeDir(const char* argv0) {
  std::string exe = plat::ToNativePath(plat::GetModuleFileName(nullptr));
  if (exe.empty()) exe = argv0;
  return exe.substr(0, exe.rfind('/'));
}

// The order of the candidates is their priority; an empty string means that none exists.
std::string FirstExisting(std::initializer_list<std::string> candidates) {
  for (const std::string& c : candidates) {
    if (plat::PathExists(c)) return c;
  }
  return "";
}

}  // namespace

std::string FindLibrary(const char* argv0) {
  std::string dir = ExeDir(argv0);
  std::string found = FirstExisting({dir + "/../component/libKivChannelListGet.so",
                                     dir + "/../lib/libKivChannelListGet.so",
                                     std::string(KIV_INSTALL_LIBDIR) + "/libKivChannelListGet.so"});
  if (found.empty()) return "libKivChannelListGet.so";
  std::error_code ec;
  std::string clean = std::filesystem::weakly_canonical(found, ec).string();
  // Canonicalising removes the ".." steps and follows links. The error_code form does not throw on
  // a file system error, and the path as found is used then.
  return ec ? found : clean;
}

bool DemoSetup::Prepare(const char* argv0) {
  std::string dir = ExeDir(argv0);
  std::string vorl = FirstExisting({dir + "/../siblings/libvorl.so", dir + "/../lib/libvorl.so",
                                    std::string(KIV_INSTALL_LIBDIR) + "/libvorl.so"});
  std::string zmod = FirstExisting({dir + "/../siblings/libzmod.so", dir + "/../lib/libzmod.so",
                                    std::string(KIV_INSTALL_LIBDIR) + "/libzmod.so"});
  std::string samples = FirstExisting(
      {std::string(KIV_SOURCE_DIR) + "/samples", std::string(KIV_INSTALL_DATADIR) + "/samples"});
  // Checked before anything is created, so this failure leaves nothing to clean up.
  if (vorl.empty() || zmod.empty() || samples.empty()) {
    std::fprintf(stderr, "kivhost: the stand-in file service or the samples are missing\n");
    return false;
  }
  std::string error;
  dir_ = plat::CreateTempPrefix("kivhost", 936, &error);
  if (dir_.empty()) {
    std::fprintf(stderr, "kivhost: %s\n", error.c_str());
    return false;
  }
  // The library reads the prefix from the environment when it is loaded later.
  plat::SetEnv("KIV_PREFIX", dir_.c_str());
  // Points the platform calls below at the new prefix; the registry and ini writes depend on it
  // coming first.
  plat::SetPrefixForTesting(dir_);
  plat::RegKey k;
  if (k.Create("Zelvo.VORL") != ERROR_SUCCESS) return false;
  // A null name sets the key's default value, which holds the module path in the registry's form
  // rather than the native one.
  k.SetString(nullptr, plat::FromNativePath(vorl));
  k.SetString("source", "file://" + samples);
  k.SetString("country", "CN");
  k.SetString("province", "Beijing");
  k.SetString("city", "Beijing");
  k.SetString("net", "Telecom");
  plat::RegKey m;
  if (m.Create("zelvo\\XMLFactory") != ERROR_SUCCESS) return false;
  m.SetString(nullptr, plat::FromNativePath(zmod));
  m.SetString("source", "file://" + samples);
  plat::WritePrivateProfileString("stat", "totalusedsec", "100000", "kivnetwork.ini");
  plat::WritePrivateProfileString("vstat", "totalusedsec", "100000", "kivnetwork.ini");
  std::printf("kivhost: demo prefix %s, file service %s, download module %s, lists from %s\n",
              dir_.c_str(), vorl.c_str(), zmod.c_str(), samples.c_str());
  return true;
}

DemoSetup::~DemoSetup() { plat::RemoveTempPrefix(dir_); }

}  // namespace kivhost
