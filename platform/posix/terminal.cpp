// The terminal's character set is the locale's, read without changing the
// process's own locale (the library's number conversions must stay "C").
#include "platform/terminal.h"

#include <errno.h>
#include <iconv.h>
#include <langinfo.h>
#include <locale.h>
#include <strings.h>
#include <unistd.h>

#include <cstring>

namespace plat {
namespace {

std::string ReadLocaleCharset() {
  locale_t loc = newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(0));
  if (loc == static_cast<locale_t>(0)) return "ANSI_X3.4-1968";
  std::string name = nl_langinfo_l(CODESET, loc);
  freelocale(loc);
  return name.empty() ? "ANSI_X3.4-1968" : name;
}

// The environment does not change while a tool runs.
const std::string& LocaleCharset() {
  static const std::string charset = ReadLocaleCharset();
  return charset;
}

const char* CodePageCharset(uint32_t codePage) {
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
    default:
      return "CP1252";
  }
}

}  // namespace

bool StdoutIsTerminal() { return isatty(STDOUT_FILENO) == 1; }
bool StderrIsTerminal() { return isatty(STDERR_FILENO) == 1; }

bool TerminalIsUtf8() {
  const std::string& cs = LocaleCharset();
  return strcasecmp(cs.c_str(), "UTF-8") == 0 || strcasecmp(cs.c_str(), "utf8") == 0;
}

std::string ToTerminalText(const std::string& text, uint32_t codePage) {
  if (text.empty()) return text;
  const std::string& target = LocaleCharset();
  iconv_t cd = iconv_open(target.c_str(), CodePageCharset(codePage));
  if (cd == reinterpret_cast<iconv_t>(-1)) {
    // No conversion known: ASCII stays, everything else is shown as '?'.
    std::string out = text;
    for (char& c : out) {
      if (static_cast<unsigned char>(c) >= 0x80) c = '?';
    }
    return out;
  }
  std::string out;
  out.reserve(text.size() * 3 / 2 + 4);
  char* in = const_cast<char*>(text.data());
  size_t inLeft = text.size();
  char buf[4096];
  while (inLeft > 0) {
    char* o = buf;
    size_t oLeft = sizeof buf;
    const size_t r = iconv(cd, &in, &inLeft, &o, &oLeft);
    out.append(buf, static_cast<size_t>(o - buf));
    if (r == static_cast<size_t>(-1) && errno != E2BIG) {
      // A byte that does not convert (or a character the target lacks).
      out += '?';
      ++in;
      --inLeft;
      iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
  }
  iconv_close(cd);
  return out;
}

bool FromTerminalText(const std::string& text, uint32_t codePage, std::string* out) {
  iconv_t cd = iconv_open(CodePageCharset(codePage), LocaleCharset().c_str());
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  std::string result;
  char* in = const_cast<char*>(text.data());
  size_t inLeft = text.size();
  char buf[1024];
  bool ok = true;
  while (ok && inLeft > 0) {
    char* o = buf;
    size_t oLeft = sizeof buf;
    const size_t r = iconv(cd, &in, &inLeft, &o, &oLeft);
    result.append(buf, static_cast<size_t>(o - buf));
    if (r == static_cast<size_t>(-1) && errno != E2BIG) ok = false;
  }
  iconv_close(cd);
  if (ok) *out = std::move(result);
  return ok;
}

bool SetBinaryStdout() { return true; }

}  // namespace plat
