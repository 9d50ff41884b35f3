#include "tools/kivhost_win/demo_setup.h"

#include <cstdio>
#include <initializer_list>

#include "platform/ini.h"
#include "platform/registry.h"
#include "platform/win32_headers.h"

namespace kivhostwin {
namespace {

// Uses the returned length rather than a terminator. Without a backslash in the path, including
// when the call fails and n is 0, the result is empty.
std::string ExeDir() {
  char path[MAX_PATH] = {};
  DWORD n = ::GetModuleFileNameA(nullptr, path, MAX_PATH);
  std::string exe(path, n);
  size_t cut = exe.find_last_of('\\');
  return cut == std::string::npos ? std::string() : exe.substr(0, cut);
}

// A path of the build machine ("/work/build/x.dll") as Wine opens it.
std::string BuildTreePath(const char* unixPath) {
  std::string p = unixPath;
  for (char& c : p) {
    if (c == '/') c = '\\';
  }
  // Wine maps drive Z: to the Unix root by default, so "/work/build/x.dll" becomes
  // "Z:\work\build\x.dll".
  return "Z:" + p;
}

bool Exists(const std::string& path) {
  // Attributes exist for folders as well as files, which the samples entry relies on.
  return ::GetFileAttributesA(path.c_str()) != 0xFFFFFFFFu;  // INVALID_FILE_ATTRIBUTES
}

// Order is priority: a copy beside the program wins over the build tree. Empty means that no
// candidate exists.
std::string First(std::initializer_list<std::string> candidates) {
  for (const std::string& c : candidates) {
    if (Exists(c)) return c;
  }
  return std::string();
}

bool SetValue(plat::RegKey& key, const char* name, const std::string& value) {
  return key.SetString(name, value) == ERROR_SUCCESS;
}

}  // namespace

std::string FileUrl(const std::string& folder) {
  std::string url = "file:///";
  for (char c : folder) url += c == '\\' ? '/' : c;
  return url;
}

bool FindDemoFiles(DemoFiles* f) {
  std::string dir = ExeDir();
  f->module = First({dir + "\\KivChannelListGet.dll", BuildTreePath(KIV_BUILD_MODULE)});
  f->vorl = First({dir + "\\vorl.dll", BuildTreePath(KIV_BUILD_VORL)});
  f->zmod = First({dir + "\\zmod.dll", BuildTreePath(KIV_BUILD_ZMOD)});
  f->samples = First({dir + "\\samples", BuildTreePath(KIV_SOURCE_SAMPLES)});
  // The table refers to the fields just filled in and pairs them with names for the message. The
  // first empty one ends the check; fields already found stay set.
  struct {
    const std::string& path;
    const char* what;
  } need[] = {{f->module, "KivChannelListGet.dll"},
              {f->vorl, "vorl.dll"},
              {f->zmod, "zmod.dll"},
              {f->samples, "the samples folder"}};
  for (const auto& n : need) {
    if (n.path.empty()) {
      std::fprintf(stderr, "kivhost: %s is neither beside kivhost.exe nor in the build tree\n",
                   n.what);
      return false;
    }
  }
  return true;
}

// The steps run in order and are not rolled back: after a failure, whatever was registered or
// written earlier remains.
bool RegisterDemo(const DemoFiles& f, const std::string& source) {
  // What regsvr32 does: load the module and call its DllRegisterServer.
  HMODULE m = ::LoadLibraryA(f.module.c_str());
  if (m == nullptr) {
    std::fprintf(stderr, "kivhost: cannot load %s\n", f.module.c_str());
    return false;
  }
  using RegisterFn = HRESULT(STDAPICALLTYPE*)();
  // The detour through void* avoids a compiler warning about casting between unrelated function
  // types.
  auto reg = reinterpret_cast<RegisterFn>(
      reinterpret_cast<void*>(::GetProcAddress(m, "DllRegisterServer")));
  // A module without the export counts as a failed registration. The result is kept in hr so that
  // the module can be freed on both outcomes before it is tested.
  HRESULT hr = reg != nullptr ? reg() : E_FAIL;
  ::FreeLibrary(m);
  if (FAILED(hr)) {
    std::fprintf(stderr, "kivhost: DllRegisterServer of %s failed: 0x%08lX\n", f.module.c_str(),
                 static_cast<unsigned long>(hr));
    return false;
  }
  // A given source is used as it stands, not converted to a URL, and goes to both the file service
  // and the download module.
  std::string src = source.empty() ? FileUrl(f.samples) : source;
  plat::RegKey vorl;
  plat::RegKey zmod;
  // The && chain, continued through ok below, stops at the first failed write, so a single message
  // covers all the keys and ini values.
  bool ok = vorl.Create("Zelvo.VORL") == ERROR_SUCCESS &&
            zmod.Create("zelvo\\XMLFactory") == ERROR_SUCCESS;
  // The viewer of the demo: a region and enough use time for every safety level
  // of the samples (the same as the Linux demo's).
  ok = ok && SetValue(vorl, nullptr, f.vorl) && SetValue(vorl, "source", src) &&
       SetValue(vorl, "country", "CN") && SetValue(vorl, "province", "Beijing") &&
       SetValue(vorl, "city", "Beijing") && SetValue(vorl, "net", "Telecom") &&
       SetValue(zmod, nullptr, f.zmod) && SetValue(zmod, "source", src);
  // The use time is stored under both sections, and either write failing fails the registration.
  ok = ok && plat::WritePrivateProfileString("stat", "totalusedsec", "100000", "kivnetwork.ini") &&
       plat::WritePrivateProfileString("vstat", "totalusedsec", "100000", "kivnetwork.ini");
  if (!ok) {
    std::fprintf(stderr, "kivhost: cannot write the stand-ins' registry keys\n");
    return false;
  }
  std::printf("kivhost: registered %s; file service %s, download module %s, lists from %s\n",
              f.module.c_str(), f.vorl.c_str(), f.zmod.c_str(), src.c_str());
  return true;
}

}  // namespace kivhostwin
