/*
 * Checks, before the library is started, what it will need, and words the answers for the user.
 * The Check functions return an empty string when there is nothing to report, else a text ready to
 * print. They look at the registry through ReadValue and at the disk or the loader for the sibling
 * libraries. ChooseLists works out the code page, the family and the file names once, and the
 * ListChoice it returns builds its messages from those stored results.
 */
#include "tools/kivhost/preflight.h"

#include <cstdlib>

#include "platform/codepage.h"
#include "platform/file.h"
#include "platform/ini.h"
#include "platform/library.h"
#include "platform/paths.h"
#include "platform/registry.h"
#include "tools/kivhost/terminal.h"

namespace kivhost {
namespace {

constexpr char kFix[] =
    "register the stand-ins with 'kiv_register_siblings' (see README, \"Running a host\"), or "
    "try 'kivhost --demo'";

// A string value of a key, whatever its length; false when there is none.
bool ReadValue(const char* key, const char* name, std::string* value) {
  plat::RegKey k;
  if (k.Open(key) != ERROR_SUCCESS) return false;
  uint32_t type = 0, size = 0;
  // The first query passes no buffer and learns only type and size; the second fetches the bytes.
  if (k.QueryValue(name, &type, nullptr, &size) != ERROR_SUCCESS) return false;
  if (type != plat::REG_SZ && type != plat::REG_EXPAND_SZ) return false;
  // One byte more than the value, so the buffer is never empty, even for a value of size 0.
  std::string buf(size + 1, '\0');
  uint32_t got = size;
  if (k.QueryValue(name, &type, buf.data(), &got) != ERROR_SUCCESS) return false;
  buf.resize(got);
  // The stored size may count the terminating zero. Cutting there makes size() the length of the
  // text, which CheckSettingLengths compares with its limits: "abc" stored as 4 bytes comes back
  // as 3.
  size_t nul = buf.find('\0');
  if (nul != std::string::npos) buf.resize(nul);
  *value = buf;
  return true;
}

// The default value of a key, when it names an existing file.
bool RegisteredFile(const char* key) {
  std::string path;
  return ReadValue(key, nullptr, &path) && !path.empty() &&
         plat::PathExists(plat::ToNativePath(path));
}

// Really loads the library, then releases it at once: only whether the loader can find and load it
// matters here.
bool LoadsByName(const char* name) {
  plat::HMODULE h = plat::LoadLibrary(name);
  if (h == nullptr) return false;
  plat::FreeLibrary(h);
  return true;
}

// Takes either separator. "/a/b.so" gives "/a", a bare file name gives ".", and "/b.so" gives "",
// which Join turns back into a path under the root.
std::string Dir(const std::string& path) {
  size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? "." : path.substr(0, slash);
}

std::string Join(const std::string& dir, const std::string& file) {
#ifdef _WIN32
  return dir + "\\" + file;
#else
  return dir + "/" + file;
#endif
}

std::string Where() {
#ifdef _WIN32
  return "the system's registry";
#else
  return plat::PrefixDir();
#endif
}

// Where the system's ANSI code page comes from.
std::string SystemCodePageSource() {
#ifdef _WIN32
  return "the system's ANSI code page";
#else
  const std::string ini = plat::PrefixDir() + "/system.ini";
  // 0 stands for a missing acp as well, and then the locale decides.
  if (plat::GetPrivateProfileInt("system", "acp", 0, ini.c_str()) != 0) {
    return "[system] acp of " + ini;
  }
  // The POSIX order of precedence: LC_ALL overrides LC_CTYPE, which overrides LANG. An empty
  // variable counts as unset. This only names the source; ChooseLists takes the number from
  // plat::GetACP.
  for (const char* var : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char* v = std::getenv(var);
    if (v != nullptr && *v != '\0') {
      return std::string("the locale ") + var + "=" + v +
             ", whose language and territory give the ANSI code page: zh_CN, zh_SG 936; zh_TW, "
             "zh_HK, zh_MO 950; any other is not Chinese";
    }
  }
  return "the C locale, which gives code page 1252";
#endif
}

}  // namespace

std::string CheckPrefix() {
  const std::string problem = plat::PrefixProblem();
  if (problem.empty()) return "";
  return "kivhost: the prefix cannot be used: " + problem +
         "; nothing is read from it or registered in it until then. Mend it, point KIV_PREFIX "
         "at a folder of your own that only you may write to, or try 'kivhost --demo' (it "
         "makes its own)";
}

std::string CheckRegistryFile() {
  const std::vector<std::string> problems = plat::RegistryProblems();
  if (problems.empty()) return "";
  std::string text =
      "warning: the registry file could not be read whole; the rest is used, but "
      "nothing can be registered until the lines named are mended or removed:";
  for (const std::string& p : problems) text += "\n  " + EscapeControls(p);
  return text;
}

std::string CheckFileService() {
  // The load by name is tried only when the registry names no existing file. A registered file is
  // checked for existence, not loaded.
  if (RegisteredFile("Zelvo.VORL") || LoadsByName("vorl.dll")) return "";
  return "kivhost: no file service: HKEY_CLASSES_ROOT\\Zelvo.VORL names no library in " + Where() +
         "; " + kFix + " (or use --module)";
}

std::string CheckDownloadModule(const std::string& libraryPath) {
  const std::string file = plat::PlatformLibraryName("zmod.dll");
  const std::string exe = plat::ToNativePath(plat::GetModuleFileName(nullptr));
  // For a library /opt/k/lib/x.so this looks in /opt/k/lib, then in kivhost's own folder, then in
  // /opt/k. The registry and the loader are asked only after all three.
  for (const std::string& dir : {Dir(libraryPath), Dir(exe), Dir(Dir(libraryPath))}) {
    if (plat::PathExists(Join(dir, file))) return "";
  }
  if (RegisteredFile("zelvo\\XMLFactory") || LoadsByName("zmod.dll")) return "";
  return "kivhost: no download module: HKEY_CLASSES_ROOT\\zelvo\\XMLFactory names no library in " +
         Where() + " and none lies beside the library; " + kFix + " (or use --p2p)";
}

std::string CheckSettingLengths(const char* key, const char* what) {
  std::string problems;
  std::string path, source;
  // A value that is missing or not a string is no problem here, as ReadValue then returns false.
  // 259 bytes pass, 260 are reported.
  if (ReadValue(key, nullptr, &path) && path.size() > kMaxSiblingPath) {
    problems += "the " + std::string(what) + " path in HKEY_CLASSES_ROOT\\" + key + " is " +
                std::to_string(path.size()) + " bytes, but the library reads at most " +
                std::to_string(kMaxSiblingPath) + " (260 with the terminating zero)";
  }
  // Checked whatever the path gave, so one message can name both settings, joined by "; ".
  if (ReadValue(key, "source", &source) && source.size() > kMaxSourceUrl) {
    problems += std::string(problems.empty() ? "" : "; ") +
                "the source URL in HKEY_CLASSES_ROOT\\" + key + " is " +
                std::to_string(source.size()) + " bytes, but the stand-ins read at most " +
                std::to_string(kMaxSourceUrl);
  }
  if (problems.empty()) return "";
  return "kivhost: settings the readers cannot hold: " + problems +
         "; register shorter ones with 'kiv_register_siblings'";
}

// The order is part of the contract: CountReceivedVerdicts and NotFoundHint pick files by index.
// ListFiles(true, false)[0] is "vodchannels_frequentvary_en.xml.gz".
std::vector<std::string> ListFiles(bool vod, bool chinese) {
  const std::string family = vod ? "vodchannels_" : "channels_";
  const std::string lang = chinese ? "" : "_en";
  std::vector<std::string> names;
  for (const char* kind : {"frequentvary", "timevary", "fixed"}) {
    names.push_back(family + kind + lang + ".xml.gz");
  }
  return names;
}

ListChoice ChooseLists(long startFlags) {
  ListChoice c;
  // The full path serves only the message. The read below passes the bare name, which the profile
  // functions look up in the Windows folder.
  const std::string ini = plat::ToNativePath(plat::GetWindowsDirectory() + "\\Tesmora.ini");
  const int32_t acp = plat::GetPrivateProfileInt("lang", "ACP", 0, "Tesmora.ini");
  // A missing ACP and ACP=0 both read as 0 and leave the choice to the system's code page.
  if (acp != 0) {
    c.codePage = static_cast<uint32_t>(acp);
    c.why = "[lang] ACP=" + std::to_string(acp) + " in " + ini + " (it overrides the system's)";
  } else {
    c.codePage = plat::GetACP();
    c.why = SystemCodePageSource() + "; no [lang] ACP in " + ini;
  }
  c.chinese = c.codePage == 936 || c.codePage == 950;
  // Live wins when both bits are set: flags 13 (1 + 4 + 8) ask for the live lists. With neither
  // bit, files stays empty, which Describe and NotFoundHint take as "no family", though the code
  // page is already filled in.
  if ((startFlags & 4) != 0) {
    c.vod = false;
  } else if ((startFlags & 8) != 0) {
    c.vod = true;
  } else {
    return c;  // no family: the library asks for no files
  }
  c.files = ListFiles(c.vod, c.chinese);
  return c;
}

std::string ListChoice::Describe() const {
  if (files.empty()) {
    return "kivhost: the Start flags name no family (bit 2 live, bit 3 on demand): the library "
           "asks for no list files";
  }
  std::string names;
  for (const std::string& f : files) names += (names.empty() ? "" : ", ") + f;
  return "kivhost: asks for the " + std::string(vod ? "on-demand" : "live") + " lists " + names +
         ": the " + (chinese ? "Chinese names" : "_en names") + ", because the code page is " +
         std::to_string(codePage) + " (" + why + ")";
}

std::string ListChoice::NotFoundHint() const {
  if (files.empty()) return "";
  // The same family in the other language, since only the code page rule is being explained.
  const std::vector<std::string> other = ListFiles(vod, !chinese);
  const std::string family = vod ? "vodchannels_" : "channels_";
  return std::string("This run asks for the ") + (chinese ? "Chinese" : "_en") + " names (" +
         family + "*" + (chinese ? "" : "_en") + ".xml.gz) because the code page is " +
         std::to_string(codePage) + "; the other set is " + other[0] + ", " + other[1] + ", " +
         other[2] +
         ". The rule: code page 936 or 950 asks for the Chinese names, any other code page for the "
         "_en names; [lang] ACP in Tesmora.ini of the Windows folder overrides the system's code "
         "page (ACP=936 for the Chinese names, ACP=1252 for the _en names).";
}

}  // namespace kivhost
