#include "platform/paths.h"

#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <link.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <vector>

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

// The home folder of the process's user from the password database (a service
// started without a login environment has no HOME).
std::string PasswordHome() {
  long hint = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buf(hint > 0 ? static_cast<size_t>(hint) : 4096);
  for (;;) {
    struct passwd pw {};
    struct passwd* found = nullptr;
    int e = getpwuid_r(geteuid(), &pw, buf.data(), buf.size(), &found);
    if (e == ERANGE && buf.size() < (1u << 20)) {
      buf.resize(buf.size() * 2);
      continue;
    }
    if (e != 0 || found == nullptr || found->pw_dir == nullptr || found->pw_dir[0] != '/')
      return "";
    return found->pw_dir;
  }
}

// No fixed fallback in a shared folder: another user could make it first and
// plant a registry that names their own libraries. "" when no home is known.
std::string EnvPrefix() {
  if (const char* p = std::getenv("KIV_PREFIX"); p && *p) return p;
  if (const char* x = std::getenv("XDG_CONFIG_HOME"); x && *x)
    return std::string(x) + "/kivchannellist";
  if (const char* h = std::getenv("HOME"); h && *h)
    return std::string(h) + "/.config/kivchannellist";
  std::string home = PasswordHome();
  if (home.empty()) return "";
  if (home.size() > 1 && home.back() == '/') home.pop_back();
  return (home == "/" ? "" : home) + "/.config/kivchannellist";
}

// Verdicts on prefixes, by native path: "" = usable, else the reason.
Mutex g_checkMu;
std::map<std::string, std::string> g_verdicts GUARDED_BY(g_checkMu);

// Makes the missing levels of `dir` (0700) with the system's calls only: the
// path conversion would ask the prefix for its code page.
void MakeMissingLevels(const std::string& dir) {
  for (size_t i = 1; i <= dir.size(); ++i) {
    if (i == dir.size() || dir[i] == '/') ::mkdir(dir.substr(0, i).c_str(), 0700);
  }
}

// The prefix holds the registry that names the libraries this process loads:
// it must be a folder of this process's user that nobody else may write to.
std::string CheckPrefix(const std::string& dir) {
  if (dir.empty()) {
    return "no prefix folder: KIV_PREFIX, XDG_CONFIG_HOME and HOME are unset and the password "
           "database gives no home folder for uid " +
           std::to_string(geteuid()) + "; set KIV_PREFIX";
  }
  struct stat st;
  if (::stat(dir.c_str(), &st) != 0 && errno == ENOENT) MakeMissingLevels(dir);
  if (::stat(dir.c_str(), &st) != 0) {
    return "the prefix folder " + dir + " cannot be used: " + std::strerror(errno);
  }
  if (!S_ISDIR(st.st_mode)) return "the prefix " + dir + " is not a folder";
  if (st.st_uid != geteuid()) {
    return "the prefix folder " + dir + " belongs to another user (uid " +
           std::to_string(st.st_uid) + ", this process runs as uid " + std::to_string(geteuid()) +
           "); its settings are not used";
  }
  if (st.st_mode & (S_IWGRP | S_IWOTH)) {
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
    return "the prefix folder " + dir + " can be written by other users (mode " + mode +
           "); its settings are not used (chmod go-w it)";
  }
  // A registry file an earlier version left readable by others (it may hold a
  // source's password) becomes the owner's only.
  int fd = ::open((dir + "/registry.reg").c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd >= 0) {
    struct stat rs;
    if (::fstat(fd, &rs) == 0 && S_ISREG(rs.st_mode) && rs.st_uid == geteuid() &&
        (rs.st_mode & 077) != 0) {
      ::fchmod(fd, rs.st_mode & 0700);
    }
    ::close(fd);
  }
  return "";
}

std::string Verdict(const std::string& dir) {
  std::lock_guard<Mutex> lk(g_checkMu);
  auto it = g_verdicts.find(dir);
  if (it == g_verdicts.end()) it = g_verdicts.emplace(dir, CheckPrefix(dir)).first;
  return it->second;
}

// The prefix when it may be used, else "".
std::string UsablePrefix() {
  std::string dir = PrefixDir();
  return Verdict(dir).empty() ? dir : "";
}

// Creates a folder of the prefix once per process and prefix; the profile
// reads ask for the Windows directory on every call.
void MakeDirs(const std::string& native) {
  static Mutex mu;
  static std::set<std::string> made GUARDED_BY(mu);
  {
    std::lock_guard<Mutex> lk(mu);
    if (made.count(native)) return;
  }
  if (CreateDirectories(FromNativePath(native))) {
    std::lock_guard<Mutex> lk(mu);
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
    // The second byte of a double-byte character can equal a backslash and must stay as it is: in
    // code page 932, 0x83 0x5C is one character, not a separator.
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

std::string PrefixProblem() { return Verdict(PrefixDir()); }

void SetPrefixForTesting(const std::string& nativeDir) {
  {
    std::lock_guard<Mutex> lk(g_mu);
    g_prefixOverride = nativeDir;
  }
  {
    std::lock_guard<Mutex> lk(g_checkMu);
    g_verdicts.clear();
  }
  detail::ResetCodePageCache();
  detail::ResetIniCache();
}

namespace detail {
// A prefix that may not be used has none of these files: the paths are "".
std::string UsablePrefixDir() { return UsablePrefix(); }
std::string SystemIniPath() {
  std::string p = UsablePrefix();
  return p.empty() ? p : p + "/system.ini";
}
std::string RegistryFilePath() {
  std::string p = UsablePrefix();
  return p.empty() ? p : p + "/registry.reg";
}
std::string RegistryLockPath() {
  std::string p = UsablePrefix();
  return p.empty() ? p : p + "/registry.lock";
}
}  // namespace detail

std::string GetWindowsDirectory() {
  std::string p = UsablePrefix();
  if (p.empty()) return "";
  std::string d = p + "/windows";
  MakeDirs(d);
  return FromNativePath(d);
}

std::string GetAppDataFolder() {
  std::string value;
  if (detail::IniLookupNative(detail::SystemIniPath(), "system", "appdata", &value) &&
      value == "0") {
    return "";
  }
  std::string p = UsablePrefix();
  if (p.empty()) return "";
  std::string d = p + "/appdata/roaming";
  MakeDirs(d);
  return FromNativePath(d);
}

namespace {
std::string RealExePath() {
  char buf[4096];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return "";
  // readlink writes no terminating zero, so the string is built from the returned length.
  return std::string(buf, static_cast<size_t>(n));
}

}  // namespace

HMODULE GetOwnModuleHandle() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&GetOwnModuleHandle), &info) == 0 || !info.dli_fname) {
    return nullptr;
  }
  // RTLD_NOLOAD finds the module only if it is already loaded, yet still adds a reference, which
  // the dlclose below gives back.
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

std::string GetModuleFileNameUtf8(HMODULE module) { return GetModuleFileName(module); }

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
