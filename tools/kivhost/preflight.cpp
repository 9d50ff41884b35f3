/*
 * Looks for the sibling library of the chosen fetch path in the registry, by loader name and, for
 * the download module, in nearby folders. The checks return a ready message or an empty string,
 * which Run takes as go on. ListFiles separately derives the file names the view is given.
 */
#include "tools/kivhost/preflight.h"

#include "platform/codepage.h"
#include "platform/file.h"
#include "platform/ini.h"
#include "platform/library.h"
#include "platform/paths.h"
#include "platform/registry.h"

namespace kivhost {
namespace {

constexpr char kFix[] =
    "register the stand-ins with 'kiv_register_siblings' (see README, \"Running a host\"), or "
    "try 'kivhost --demo'";

// The default value of a key, when it names an existing file.
bool RegisteredFile(const char* key) {
  plat::RegKey k;
  if (k.Open(key) != ERROR_SUCCESS) return false;
  char buf[1024];
  // One byte is held back so that buf[size] is inside the buffer even for a full read; the stored
  // string need not end in a null.
  uint32_t type = 0, size = sizeof buf - 1;
  if (k.QueryValue(nullptr, &type, buf, &size) != ERROR_SUCCESS) return false;
  if (type != plat::REG_SZ && type != plat::REG_EXPAND_SZ) return false;
  buf[size] = '\0';
  return buf[0] != '\0' && plat::PathExists(plat::ToNativePath(buf));
}

// A real load is the test, so the loader's own search path applies; the handle is freed at once
// because only the answer is needed.
bool LoadsByName(const char* name) {
  plat::HMODULE h = plat::LoadLibrary(name);
  if (h == nullptr) return false;
  plat::FreeLibrary(h);
  return true;
}

// "/a/b/x.so" gives "/a/b"; a bare name gives ".", so a file name can still be appended.
std::string Dir(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? "." : path.substr(0, slash);
}

}  // namespace

std::string CheckFileService() {
  if (RegisteredFile("Zelvo.VORL") || LoadsByName("vorl.dll")) return "";
  return "kivhost: no file service: HKEY_CLASSES_ROOT\\Zelvo.VORL names no library in " +
         plat::PrefixDir() + "; " + kFix + " (or use --module)";
}

std::string CheckDownloadModule(const std::string& libraryPath) {
  const std::string file = plat::PlatformLibraryName("zmod.dll");
  const std::string exe = plat::ToNativePath(plat::GetModuleFileName(nullptr));
  // For a library at /opt/k/lib/x.so this tries /opt/k/lib, the folder of the executable, then
  // /opt/k.
  for (const std::string& dir : {Dir(libraryPath), Dir(exe), Dir(Dir(libraryPath))}) {
    if (plat::PathExists(dir + "/" + file)) return "";
  }
  if (RegisteredFile("zelvo\\XMLFactory") || LoadsByName("zmod.dll")) return "";
  return "kivhost: no download module: HKEY_CLASSES_ROOT\\zelvo\\XMLFactory names no library in " +
         plat::PrefixDir() + " and none lies beside the library; " + kFix + " (or use --p2p)";
}

std::vector<std::string> ListFiles(bool vod) {
  uint32_t cp = static_cast<uint32_t>(plat::GetPrivateProfileInt("lang", "ACP", 0, "Tesmora.ini"));
  // A missing or zero ACP entry falls back to the system's code page. Pages 936 and 950 use the
  // plain names; with 1252, live lists start with "channels_frequentvary_en.xml.gz".
  if (cp == 0) cp = plat::GetACP();
  const std::string family = vod ? "vodchannels_" : "channels_";
  const std::string lang = (cp == 936 || cp == 950) ? "" : "_en";
  std::vector<std::string> names;
  for (const char* kind : {"frequentvary", "timevary", "fixed"}) {
    names.push_back(family + kind + lang + ".xml.gz");
  }
  return names;
}

}  // namespace kivhost
