// The terminal's character set is the locale's, read without changing the
// process's own locale (the library's number conversions must stay "C").
#include "platform/terminal.h"

#include <errno.h>
#include <iconv.h>
#include <langinfo.h>
#include <locale.h>
#include <strings.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "platform/codepage.h"
#include "platform/posix/text_codec.h"
#include "platform/testing/terminal_override.h"

namespace plat {
namespace {

// Asks a separate locale object for its charset, so setlocale is not needed. Only when that gives
// nothing is the name taken apart from the environment.
std::string ReadLocaleCharset() {
  locale_t loc = newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(0));
  if (loc != static_cast<locale_t>(0)) {
    std::string name = nl_langinfo_l(CODESET, loc);
    freelocale(loc);
    if (!name.empty()) return name;
  }
  // A locale that is not installed: its name still says its charset
  // ("zh_CN.UTF-8"); "C", "POSIX" or none is ASCII.
  const char* name = nullptr;
  // The order is POSIX precedence: LC_ALL overrides LC_CTYPE, which overrides LANG. A variable set
  // to the empty string counts as unset.
  for (const char* var : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char* v = std::getenv(var);
    if (v != nullptr && *v != '\0') {
      name = v;
      break;
    }
  }
  if (name == nullptr) return "ANSI_X3.4-1968";
  const std::string n = name;
  const size_t dot = n.find('.');
  if (dot == std::string::npos) return n == "C" || n == "POSIX" ? "ANSI_X3.4-1968" : "ISO-8859-1";
  // Takes what lies between the dot and an optional modifier: "de_DE.ISO-8859-15@euro" gives
  // "ISO-8859-15". Without an '@', find returns npos and substr keeps the whole rest.
  const std::string set = n.substr(dot + 1);
  return set.substr(0, set.find('@'));
}

const char* CodePageCharset(uint32_t codePage);

// 0 means no override, so the real locale is used.
std::atomic<uint32_t> g_testCodePage{0};

// The environment does not change while a tool runs.
std::string LocaleCharset() {
  // Read before the cached charset on each call, so a test can set or clear the override even
  // after the locale has been read.
  const uint32_t test = g_testCodePage.load(std::memory_order_relaxed);
  if (test != 0) return CodePageCharset(test);
  static const std::string charset = ReadLocaleCharset();
  return charset;
}

// Names the iconv charset for a code page, both for text being converted and for the test
// override. A number not listed, 0 included, is treated as CP1252.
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
    case 20127:
      return "ANSI_X3.4-1968";
    default:
      return "CP1252";
  }
}

}  // namespace

bool StdoutIsTerminal() { return isatty(STDOUT_FILENO) == 1; }
bool StderrIsTerminal() { return isatty(STDERR_FILENO) == 1; }

void SetTerminalCodePageForTesting(uint32_t codePage) {
  g_testCodePage.store(codePage, std::memory_order_relaxed);
}

bool TerminalIsUtf8() {
  const std::string cs = LocaleCharset();
  // Both spellings occur: a name such as "en_US.utf8" taken from the environment yields "utf8".
  return strcasecmp(cs.c_str(), "UTF-8") == 0 || strcasecmp(cs.c_str(), "utf8") == 0;
}

std::string ToTerminalText(const std::string& text, uint32_t codePage) {
  return detail::ToCharset(text, codePage, LocaleCharset().c_str());
}

// Does not fail: what cannot be converted turns into '?'. FromTerminalText below is the strict
// counterpart.
std::string detail::ToCharset(const std::string& text, uint32_t codePage, const char* target) {
  if (text.empty()) return text;
  iconv_t cd = iconv_open(target, CodePageCharset(codePage));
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
  // Each pass converts at most one buffer full; iconv itself advances in and inLeft. E2BIG only
  // says that buf is full, so the next pass carries on from there.
  while (inLeft > 0) {
    char* o = buf;
    size_t oLeft = sizeof buf;
    const size_t r = iconv(cd, &in, &inLeft, &o, &oLeft);
    out.append(buf, static_cast<size_t>(o - buf));
    if (r == static_cast<size_t>(-1) && errno != E2BIG) {
      // A character that does not convert (or that the target lacks): one
      // '?', a double-byte one taking its trail byte along.
      out += '?';
      // EILSEQ with a lead byte and at least two bytes left skips both, so the trail byte is not
      // read as a character of its own. A sequence cut off at the end gives EINVAL and skips one
      // byte. The skip cannot exceed inLeft, which would otherwise wrap around.
      const size_t skip =
          errno == EILSEQ && inLeft >= 2 && IsDBCSLeadByteEx(codePage, static_cast<uint8_t>(*in))
              ? 2
              : 1;
      in += skip;
      inLeft -= skip;
      // Puts the descriptor back into its initial state before it goes on behind the skipped
      // bytes.
      iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
  }
  iconv_close(cd);
  return out;
}

// All or nothing: one sequence that is invalid, cut off or not in the code page makes it return
// false, and *out is then left untouched. Empty text succeeds with an empty result if the
// converter opens.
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

// POSIX output makes no difference between text and binary, so there is nothing to switch.
bool SetBinaryStdout() { return true; }

}  // namespace plat
