// kiv_register_siblings: writes (or removes) the registry values that point the
// channel-list library at the stand-in sibling libraries, in the prefix of the
// environment (KIV_PREFIX, else the default prefix).
//
//   kiv_register_siblings [--vorl PATH] [--zmod PATH] [--source URL]
//                         [--connect-timeout S] [--low-speed-time S] [--total-timeout S]
//   kiv_register_siblings --unregister
//
// PATH defaults to the installed library; URL, when given, is stored as the
// "source" value of both keys (otherwise the libraries use their default).
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

#include "platform/paths.h"
#include "platform/registry.h"

namespace {

constexpr const char* kVorlKey = "Zelvo.VORL";
constexpr const char* kZmodKey = "zelvo\\XMLFactory";

int Usage() {
  std::fprintf(stderr,
               "usage: kiv_register_siblings [--vorl PATH] [--zmod PATH] [--source URL]\n"
               "                             [--connect-timeout S] [--low-speed-time S]\n"
               "                             [--total-timeout S]\n"
               "       kiv_register_siblings --unregister\n");
  return 2;
}

// Only the path and the settings values: the file-service key also holds the
// viewer's region values, which stay.
bool Unregister() {
  bool ok = true;
  for (const char* key : {kVorlKey, kZmodKey}) {
    plat::RegKey k;
    if (k.Open(key) != ERROR_SUCCESS) continue;
    for (const char* name : {"", "source", "connect_timeout", "low_speed_time", "total_timeout"}) {
      LONG rc = k.DeleteValue(name);
      if (rc != ERROR_SUCCESS && rc != ERROR_FILE_NOT_FOUND) ok = false;
    }
  }
  return ok;
}

// The optional settings, as given on the command line (empty: not given).
struct Timeouts {
  std::string connect, lowSpeed, total;
};

bool Register(const char* key, const std::string& path, const std::string& source,
              const Timeouts& t) {
  plat::RegKey k;
  if (k.Create(key) != ERROR_SUCCESS) return false;
  bool ok = k.SetString(nullptr, plat::FromNativePath(path)) == ERROR_SUCCESS;
  if (!source.empty()) ok = k.SetString("source", source) == ERROR_SUCCESS && ok;
  const std::pair<const char*, const std::string*> values[] = {{"connect_timeout", &t.connect},
                                                               {"low_speed_time", &t.lowSpeed},
                                                               {"total_timeout", &t.total}};
  for (const auto& [name, value] : values) {
    if (!value->empty()) ok = k.SetString(name, *value) == ERROR_SUCCESS && ok;
  }
  return ok;
}

// The installed library, or (when the build names none, as on Windows) the
// file of that name beside this program.
std::string DefaultPath(const char* installed, const char* windowsName) {
  if (*installed != '\0') return installed;
  std::string exe = plat::GetModuleFileName(nullptr);
  size_t cut = exe.find_last_of("\\/");
  return (cut == std::string::npos ? std::string() : exe.substr(0, cut + 1)) + windowsName;
}

}  // namespace

int main(int argc, char** argv) {
  std::string vorl = DefaultPath(KIV_INSTALLED_VORL, "vorl.dll");
  std::string zmod = DefaultPath(KIV_INSTALLED_ZMOD, "zmod.dll");
  std::string source;
  Timeouts timeouts;
  bool unregister = false;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto next = [&](std::string* out) {
      if (i + 1 >= argc) return false;
      *out = argv[++i];
      return true;
    };
    bool ok = true;
    if (a == "--vorl") {
      ok = next(&vorl);
    } else if (a == "--zmod") {
      ok = next(&zmod);
    } else if (a == "--source") {
      ok = next(&source);
    } else if (a == "--connect-timeout") {
      ok = next(&timeouts.connect);
    } else if (a == "--low-speed-time") {
      ok = next(&timeouts.lowSpeed);
    } else if (a == "--total-timeout") {
      ok = next(&timeouts.total);
    } else if (a == "--unregister") {
      unregister = true;
    } else {
      ok = false;
    }
    if (!ok) return Usage();
  }
  // The prefix whose registry this is; Windows has none but its own.
  std::string where = plat::PrefixDir();
  where = where.empty() ? std::string() : " in " + where;
  if (unregister) {
    if (!Unregister()) {
      std::fprintf(stderr, "kiv_register_siblings: cannot update the registry%s\n", where.c_str());
      return 1;
    }
    return 0;
  }
  if (!Register(kVorlKey, vorl, source, timeouts) || !Register(kZmodKey, zmod, source, timeouts)) {
    std::fprintf(stderr, "kiv_register_siblings: cannot write the registry%s\n", where.c_str());
    return 1;
  }
  std::printf("registered %s and %s%s\n", vorl.c_str(), zmod.c_str(), where.c_str());
  return 0;
}
