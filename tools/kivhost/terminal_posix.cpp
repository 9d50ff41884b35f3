// The Linux side: the locale's character set from the environment (LC_ALL,
// LC_CTYPE, LANG) without changing the process's own locale, which the library
// shares; iconv for the conversion.
#include <dlfcn.h>
#include <errno.h>
#include <iconv.h>
#include <langinfo.h>
#include <locale.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "platform/console.h"
#include "tools/kivhost/terminal.h"

namespace kivhost {
namespace {

const char* IconvName(uint32_t codePage) {
  switch (codePage) {
    case 936:
      return "GB18030";
    case 950:
      return "BIG5";
    case 932:
      return "SHIFT_JIS";
    case 949:
      return "CP949";
    case 65001:
      return "UTF-8";
    case 20127:
      return "ANSI_X3.4-1968";
    default:
      return "CP1252";
  }
}

std::string FindCharset() {
  locale_t l = newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(nullptr));
  if (l != static_cast<locale_t>(nullptr)) {
    std::string set = nl_langinfo_l(CODESET, l);
    freelocale(l);
    if (!set.empty()) return set;
  }
  // A locale that is not installed: its name still says its character set.
  const char* name = nullptr;
  for (const char* var : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char* v = std::getenv(var);
    if (v != nullptr && *v != '\0') {
      name = v;
      break;
    }
  }
  if (name == nullptr) return "ANSI_X3.4-1968";
  std::string n = name;
  size_t dot = n.find('.');
  if (dot == std::string::npos) return n == "C" || n == "POSIX" ? "ANSI_X3.4-1968" : "ISO-8859-1";
  std::string set = n.substr(dot + 1);
  return set.substr(0, set.find('@'));
}

}  // namespace

bool IsTerminal(FILE* stream) { return plat::IsTerminal(stream); }
void CatchStopSignals() { plat::CatchStopSignals(); }
bool StopRequested() { return plat::StopRequested(); }
void SetBinaryStdout() {}  // no text mode here

std::string LastSystemError() { return std::strerror(errno); }

std::string LoaderError() {
  const char* e = dlerror();
  return e != nullptr ? e : "no reason given";
}

static uint32_t g_testCodePage = 0;

std::string TerminalCharset() {
  if (g_testCodePage != 0) return IconvName(g_testCodePage);
  static const std::string charset = FindCharset();
  return charset;
}

void SetTerminalCodePageForTesting(uint32_t codePage) { g_testCodePage = codePage; }

std::string ForTerminal(const std::string& raw, uint32_t codePage) {
  const std::string text = EscapeControls(raw);
  if (codePage == 0) codePage = 65001;
  iconv_t cd = iconv_open(TerminalCharset().c_str(), IconvName(codePage));
  if (cd == reinterpret_cast<iconv_t>(-1)) return text;
  std::string out;
  out.reserve(text.size() * 3 / 2 + 4);
  char* in = const_cast<char*>(text.data());
  size_t inLeft = text.size();
  char buf[4096];
  while (inLeft > 0) {
    char* o = buf;
    size_t oLeft = sizeof buf;
    size_t r = iconv(cd, &in, &inLeft, &o, &oLeft);
    out.append(buf, static_cast<size_t>(o - buf));
    if (r == static_cast<size_t>(-1) && errno != E2BIG) {
      // Not in the source's code page, or not in the terminal's set: one '?'
      // for the character (a double-byte one takes its trail byte along).
      out += '?';
      size_t skip = 1;
      if (errno == EILSEQ && inLeft >= 2 && (codePage == 936 || codePage == 950) &&
          static_cast<unsigned char>(*in) >= 0x81) {
        skip = 2;
      }
      in += skip;
      inLeft -= skip;
      iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
  }
  iconv_close(cd);
  return out;
}

}  // namespace kivhost

#include <fcntl.h>
#include <sys/stat.h>

namespace kivhost {

bool ProbeWritable(const std::string& path, std::string* why) {
  struct stat st {};
  if (stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
    *why = "it is a folder";
    return false;
  }
  const std::string probe = path + ".kivhost-probe-" + std::to_string(getpid());
  int fd = open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    *why = std::strerror(errno);
    return false;
  }
  close(fd);
  unlink(probe.c_str());
  return true;
}

}  // namespace kivhost
