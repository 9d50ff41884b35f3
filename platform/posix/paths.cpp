#include "platform/paths.h"

#include <dlfcn.h>
#include <link.h>
#include <unistd.h>

#include <cstdlib>
#include <mutex>
#include <set>

#include "platform/codepage.h"
#include "platform/file.h"
#include "platform/posix/prefix_internal.h"
#include "platform/sync.h"
#include "platform/testing/path_overrides.h"

namespace plat {
namespace {

Mutex g_mu;
std::string g_prefixOverride GUARDED_BY(g_mu);
std::string g_exeOverride GUARDED_BY(g_mu);
std::string g_moduleOverride GUARDED_BY(g_mu);

std::string EnvPrefix() {
  if (const char* p = std::getenv("KIV_PREFIX"); p && *p) return p;
  if (const char* x = std::getenv("XDG_CONFIG_HOME"); x && *x)
    return std::string(x) + "/kivchannellist";
  if (const char* h = std::getenv("HOME"); h && *h)
    return std::string(h) + "/.config/kivchannellist";
  return "/tmp/kivchannellist";
}

// Creates a folder of the prefix once per process and prefix; the profile
// reads ask for the Windows directory on every call.
void MakeDirs(const std::string& native) {
  static std::mutex mu;
  static std::set<std::string> made;
  {
    std::lock_guard<std::mutex> lk(mu);
    if (made.count(native)) return;
  }
  if (CreateDirectories(FromNativePath(native))) {
    std::lock_guard<std::mutex> lk(mu);
    made.insert(native);
  }
}

}  // namespace

std::string ToNativePath(std::string_view p) {
  const uint8_t* lead = LeadByteTable(GetACP());
  std::string out;
  out.reserve(p.size());
  for (size_t i = 0; i < p.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(p[i]);
    if (lead[c] && i + 1 < p.size()) {
      out += p[i];
      out += p[++i];
      continue;
    }
    out += c == '\\' ? '/' : p[i];
  }
  return out;
}

std::string FromNativePath(std::string_view p) {
  std::string out(p);
  for (char& c : out) {
    if (c == '/') c = '\\';
  }
  return out;
}

std::string PrefixDir() {
  std::string dir;
  {
    std::lock_guard<Mutex> lk(g_mu);
    dir = g_prefixOverride.empty() ? EnvPrefix() : g_prefixOverride;
  }
  return dir;
}

void SetPrefixForTesting(const std::string& nativeDir) {
  {
    std::lock_guard<Mutex> lk(g_mu);
    g_prefixOverride = nativeDir;
  }
  detail::ResetCodePageCache();
  detail::ResetIniCache();
}

namespace detail {
std::string SystemIniPath() { return PrefixDir() + "/system.ini"; }
std::string RegistryFilePath() { return PrefixDir() + "/registry.reg"; }
std::string RegistryLockPath() { return PrefixDir() + "/registry.lock"; }
}  // namespace detail

std::string GetWindowsDirectory() {
  std::string d = PrefixDir() + "/windows";
  MakeDirs(d);
  return FromNativePath(d);
}

std::string GetAppDataFolder() {
  std::string value;
  if (detail::IniLookupNative(detail::SystemIniPath(), "system", "appdata", &value) &&
      value == "0") {
    return "";
  }
  std::string d = PrefixDir() + "/appdata/roaming";
  MakeDirs(d);
  return FromNativePath(d);
}

namespace {
std::string RealExePath() {
  char buf[4096];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return "";
  return std::string(buf, static_cast<size_t>(n));
}

}  // namespace

HMODULE GetOwnModuleHandle() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&GetOwnModuleHandle), &info) == 0 || !info.dli_fname) {
    return nullptr;
  }
  void* h = dlopen(info.dli_fname, RTLD_LAZY | RTLD_NOLOAD);
  if (h == nullptr) {
    // Linked into the executable, which the loader may not open by its name:
    // the main program's own handle, when this code is the main program's.
    char resolved[4096];
    if (realpath(info.dli_fname, resolved) != nullptr && RealExePath() == resolved) {
      h = dlopen(nullptr, RTLD_LAZY);
    }
  }
  if (h) dlclose(h);  // the module stays loaded: it holds this code
  return h;
}

std::string GetModuleFileName(HMODULE module) {
  {
    std::lock_guard<Mutex> lk(g_mu);
    if (module == nullptr && !g_exeOverride.empty()) return g_exeOverride;
    if (module != nullptr && !g_moduleOverride.empty() && module == GetOwnModuleHandle())
      return g_moduleOverride;
  }
  if (module == nullptr) return FromNativePath(RealExePath());
  struct link_map* lm = nullptr;
  if (dlinfo(module, RTLD_DI_LINKMAP, &lm) != 0 || lm == nullptr) return "";
  if (lm->l_name == nullptr || lm->l_name[0] == '\0') return FromNativePath(RealExePath());
  return FromNativePath(lm->l_name);
}

void SetExePathForTesting(const std::string& systemPath) {
  std::lock_guard<Mutex> lk(g_mu);
  g_exeOverride = systemPath;
}

void SetOwnModulePathForTesting(const std::string& systemPath) {
  std::lock_guard<Mutex> lk(g_mu);
  g_moduleOverride = systemPath;
}

}  // namespace plat
