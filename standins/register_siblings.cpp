// kiv_register_siblings: writes (or removes) the registry values that point the
// channel-list library at the stand-in sibling libraries, in the prefix of the
// environment (KIV_PREFIX, else the default prefix; on Windows the system's
// registry). Run with --help for the options.
//
// The stand-ins default to the ones this program was built or installed with:
// beside the program (the build tree, Windows), then the folder given at build
// time relative to the program's own folder (KIV_STANDIN_RELDIR, so an
// installed tree may be moved), then that folder's absolute path
// (KIV_STANDIN_DIR). Nothing is written that a reader could not hold: a
// library path must exist and fit the library's 260-byte read, a source URL
// the stand-ins' 2,047 bytes.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/file.h"
#include "platform/paths.h"
#include "platform/registry.h"
#include "standins/settings.h"

namespace {

constexpr const char* kVorlKey = "Zelvo.VORL";
constexpr const char* kZmodKey = "zelvo\\XMLFactory";
// The library reads a sibling's path into 260 bytes, its terminating zero included.
constexpr size_t kMaxLibraryPath = 259;

#ifdef _WIN32
constexpr const char* kVorlName = "vorl.dll";
constexpr const char* kZmodName = "zmod.dll";
#else
constexpr const char* kVorlName = "libvorl.so";
constexpr const char* kZmodName = "libzmod.so";
#endif

// Why a registry change failed, for a person.
std::string RegistryError(LONG rc) {
  // ERROR_BADDB: the platform layer does not write back a registry file it
  // could not read whole (a line it cannot read, a file it cannot open), since
  // that would lose every value it skipped; it says which lines.
  if (rc == ERROR_BADDB) {
    std::string text =
        "the registry could not be read whole, so it is not rewritten; mend or remove it first:";
    for (const std::string& problem : plat::RegistryProblems()) text += "\n  " + problem;
    return text;
  }
  if (rc == ERROR_ACCESS_DENIED) return "access denied";
  return "error " + std::to_string(rc);
}

void Error(const std::string& text) {
  std::fprintf(stderr, "kiv_register_siblings: %s\n", text.c_str());
}

std::string ExeDir() {
  std::string exe = plat::ToNativePath(plat::GetModuleFileName(nullptr));
  size_t cut = exe.find_last_of("\\/");
  return cut == std::string::npos ? std::string() : exe.substr(0, cut);
}

bool IsFile(const std::string& native) {
  const std::string p = plat::FromNativePath(native);
  return plat::PathExists(p) && !plat::IsDirectory(p);
}

// The first place that holds the stand-in `name` (empty when none does), and
// every place looked at.
std::string FindStandIn(const char* name, std::vector<std::string>* looked) {
  const std::string exeDir = ExeDir();
  std::vector<std::string> dirs = {exeDir};
  if (*KIV_STANDIN_RELDIR != '\0') dirs.push_back(exeDir + "/" + KIV_STANDIN_RELDIR);
  if (*KIV_STANDIN_DIR != '\0') dirs.push_back(KIV_STANDIN_DIR);
  for (const std::string& dir : dirs) {
#ifdef _WIN32
    std::string path = dir + "\\" + name;
#else
    std::string path = dir + "/" + name;
#endif
    looked->push_back(path);
    if (IsFile(path)) return path;
  }
  return std::string();
}

// Only the path and the settings values: the file-service key also holds the
// viewer's region values, which stay.
bool Unregister(std::string* why) {
  for (const char* key : {kVorlKey, kZmodKey}) {
    plat::RegKey k;
    if (k.Open(key) != ERROR_SUCCESS) continue;
    for (const char* name : {"", "source", "connect_timeout", "low_speed_time", "total_timeout"}) {
      LONG rc = k.DeleteValue(name);
      if (rc != ERROR_SUCCESS && rc != ERROR_FILE_NOT_FOUND) {
        *why = "cannot remove a value of " + std::string(key) + ": " + RegistryError(rc);
        return false;
      }
    }
  }
  return true;
}

struct Values {
  std::string source;
  std::optional<int> connect, lowSpeed, total;
};

bool Register(const char* key, const std::string& libraryPath, const Values& v, std::string* why) {
  plat::RegKey k;
  LONG rc = k.Create(key);
  if (rc == ERROR_SUCCESS) rc = k.SetString(nullptr, libraryPath);
  if (rc == ERROR_SUCCESS && !v.source.empty()) rc = k.SetString("source", v.source);
  const std::pair<const char*, const std::optional<int>*> numbers[] = {
      {"connect_timeout", &v.connect},
      {"low_speed_time", &v.lowSpeed},
      {"total_timeout", &v.total}};
  for (const auto& [name, value] : numbers) {
    if (rc == ERROR_SUCCESS && value->has_value()) {
      rc = k.SetString(name, std::to_string(**value));
    }
  }
  if (rc != ERROR_SUCCESS) {
    *why = "cannot write " + std::string(key) + ": " + RegistryError(rc);
    return false;
  }
  return true;
}

// The path as the library will read it, or empty with *why set.
std::string CheckLibrary(const std::string& what, const std::string& native, std::string* why) {
  if (!IsFile(native)) {
    *why = what + " " + native + ": no such file";
    return std::string();
  }
  std::string stored = plat::FromNativePath(native);
  if (stored.size() > kMaxLibraryPath) {
    *why = what + " " + native + ": the path is " + std::to_string(stored.size()) +
           " bytes; the library reads at most " + std::to_string(kMaxLibraryPath);
    return std::string();
  }
  return stored;
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{
      "Points the channel-list library at its sibling libraries (the file service and the "
      "download module) by writing their registry values, and sets the stand-ins' download "
      "settings.",
      "kiv_register_siblings"};
  std::string places = "beside this program";
  if (*KIV_STANDIN_RELDIR != '\0')
    places += std::string(", then in ") + KIV_STANDIN_RELDIR + " relative to it, then in " +
              KIV_STANDIN_DIR;
  app.footer(
      "Writes under HKEY_CLASSES_ROOT\\Zelvo.VORL (file service) and "
      "HKEY_CLASSES_ROOT\\zelvo\\XMLFactory (download module): the default value is the library "
      "path, the named values the settings. On Linux the registry is the file registry.reg of the "
      "prefix (KIV_PREFIX, else the default prefix). Without --vorl or --zmod the stand-in is "
      "looked for " +
      places + ". Exit status: 0 done, 1 refused or not written, 2 bad usage.");
  app.set_version_flag("--version", std::string("kiv_register_siblings ") + KIV_VERSION);
  std::string vorl;
  std::string zmod;
  Values values;
  bool unregister = false;
  app.add_option("--vorl", vorl,
                 "the file-service library to register (default: the stand-in this program was "
                 "built or installed with)");
  app.add_option("--zmod", zmod,
                 "the download module to register (default: the stand-in this program was built "
                 "or installed with)");
  app.add_option("--source", values.source,
                 "base URL of the list files (http://, https:// or file://, at most 2047 bytes), "
                 "stored for both stand-ins; when not given they keep theirs (default: the "
                 "shipped samples)");
  app.add_option("--connect-timeout", values.connect,
                 "seconds to establish a connection (1-3600; the stand-ins' default is 15)")
      ->check(CLI::Range(1, 3600));
  app.add_option("--low-speed-time", values.lowSpeed,
                 "seconds without a single byte before a download is abandoned (1-3600; "
                 "default 30)")
      ->check(CLI::Range(1, 3600));
  app.add_option("--total-timeout", values.total,
                 "seconds a whole download may take, name resolution included (1-3600; "
                 "default 300)")
      ->check(CLI::Range(1, 3600));
  auto* unreg = app.add_flag("--unregister", unregister,
                             "remove the library paths and the settings values (the viewer's "
                             "region values stay)");
  for (const char* name : {"--vorl", "--zmod", "--source", "--connect-timeout", "--low-speed-time",
                           "--total-timeout"}) {
    unreg->excludes(app.get_option(name));
  }
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    const int rc = app.exit(e);
    return rc == 0 ? 0 : 2;
  }

  const std::string prefix = plat::PrefixDir();
  const std::string where =
      prefix.empty() ? std::string("the Windows registry")
                     : "the registry of the prefix " + prefix + " (" + prefix + "/registry.reg)";
  std::string why;
  // A prefix that another user owns or can write to is never used: say so,
  // naming the folder, instead of a bare "access denied" from the write.
  if (const std::string problem = plat::PrefixProblem(); !problem.empty()) {
    Error("nothing written: " + problem);
    return 1;
  }
  // A registry that was not read whole is never written (its unread lines
  // would be lost): say why before anything is tried.
  if (!plat::RegistryProblems().empty()) {
    Error("nothing written to " + where + ": " + RegistryError(ERROR_BADDB));
    return 1;
  }
  if (unregister) {
    if (!Unregister(&why)) {
      Error(why + " in " + where);
      return 1;
    }
    std::printf("removed the sibling libraries' paths and settings from %s\n", where.c_str());
    return 0;
  }

  const std::pair<const char*, std::string*> libraries[] = {{kVorlName, &vorl}, {kZmodName, &zmod}};
  for (const auto& [name, path] : libraries) {
    if (!path->empty()) continue;
    std::vector<std::string> looked;
    *path = FindStandIn(name, &looked);
    if (path->empty()) {
      std::string list;
      for (const std::string& l : looked) list += "\n  " + l;
      Error(std::string("cannot find the stand-in ") + name + "; looked at:" + list +
            "\ngive its path with --" + (name == kVorlName ? "vorl" : "zmod"));
      return 1;
    }
  }
  const std::string vorlStored = CheckLibrary("file service", vorl, &why);
  const std::string zmodStored =
      vorlStored.empty() ? std::string() : CheckLibrary("download module", zmod, &why);
  if (vorlStored.empty() || zmodStored.empty()) {
    Error(why + "; nothing written");
    return 1;
  }
  if (values.source.size() > sib::kMaxSourceBytes) {
    Error("the source URL is " + std::to_string(values.source.size()) +
          " bytes; the stand-ins read at most " + std::to_string(sib::kMaxSourceBytes) +
          "; nothing written");
    return 1;
  }

  if (!Register(kVorlKey, vorlStored, values, &why) ||
      !Register(kZmodKey, zmodStored, values, &why)) {
    Error(why + " in " + where);
    return 1;
  }
  std::printf("wrote to %s:\n", where.c_str());
  for (const auto& [key, path] : {std::pair{kVorlKey, vorl}, std::pair{kZmodKey, zmod}}) {
    std::printf("  HKEY_CLASSES_ROOT\\%s = %s\n", key, path.c_str());
  }
  if (!values.source.empty()) {
    std::printf("  source = %s (both keys)\n", sib::RedactUrl(values.source).c_str());
  }
  const std::pair<const char*, const std::optional<int>*> numbers[] = {
      {"connect_timeout", &values.connect},
      {"low_speed_time", &values.lowSpeed},
      {"total_timeout", &values.total}};
  for (const auto& [name, value] : numbers) {
    if (value->has_value()) std::printf("  %s = %d s (both keys)\n", name, **value);
  }
  std::printf("registered\n");
  return 0;
}
