/*
 * Converts text between a code page's bytes and wide characters with iconv. ToWide and FromWide
 * take the same path: pure ASCII is copied unit by unit, and other text goes through a Converter
 * opened for that one call, or through a plain per-unit fallback when iconv does not know the
 * charset. Neither reports a failure: input that iconv rejects is replaced on the spot and the
 * loop goes on behind it. No state is kept between calls.
 */
#include "platform/posix/text_codec.h"

#include <errno.h>
#include <iconv.h>

#include <string>

namespace plat::detail {
namespace {

std::string CharsetOf(uint32_t codePage) {
  if (codePage == kUtf8CodePage) return "UTF-8";
  return "CP" + std::to_string(codePage);
}

// One iconv descriptor for the call; (iconv_t)-1 when the charset is unknown.
struct Converter {
  iconv_t cd;
  Converter(const char* to, const char* from) : cd(iconv_open(to, from)) {}
  // Only a descriptor that opened may be closed. Copying is deleted because two owners would close
  // it twice.
  ~Converter() {
    if (ok()) iconv_close(cd);
  }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;
  bool ok() const { return cd != reinterpret_cast<iconv_t>(-1); }
};

// Every code page here keeps ASCII as it is: plain text needs no converter.
bool Ascii(std::string_view s) {
  for (unsigned char c : s) {
    if (c >= 0x80) return false;
  }
  return true;
}
bool Ascii(std::wstring_view s) {
  for (wchar_t c : s) {
    // wchar_t may be signed; the cast keeps a negative value from passing as ASCII.
    if (static_cast<uint32_t>(c) >= 0x80) return false;
  }
  return true;
}

}  // namespace

std::wstring ToWide(std::string_view text, uint32_t codePage) {
  std::wstring out;
  if (Ascii(text)) return std::wstring(text.begin(), text.end());
  Converter c("WCHAR_T", CharsetOf(codePage).c_str());
  if (!c.ok()) {
    for (unsigned char b : text) out += static_cast<wchar_t>(b);
    return out;
  }
  char* in = const_cast<char*>(text.data());
  size_t inLeft = text.size();
  wchar_t buf[256];
  while (inLeft > 0) {
    char* o = reinterpret_cast<char*>(buf);
    size_t oLeft = sizeof buf;
    size_t r = iconv(c.cd, &in, &inLeft, &o, &oLeft);
    // iconv moves o in bytes; the cast back makes the distance a count of wide characters.
    out.append(buf, static_cast<size_t>(reinterpret_cast<wchar_t*>(o) - buf));
    if (r == static_cast<size_t>(-1) && errno != E2BIG) {
      // An undefined or cut sequence: its first byte stands for itself.
      out += static_cast<wchar_t>(static_cast<unsigned char>(*in));
      ++in;
      --inLeft;
      iconv(c.cd, nullptr, nullptr, nullptr, nullptr);
    }
  }
  return out;
}

std::string FromWide(std::wstring_view text, uint32_t codePage) {
  std::string out;
  if (Ascii(text)) {
    for (wchar_t c : text) out += static_cast<char>(c);
    return out;
  }
  Converter c(CharsetOf(codePage).c_str(), "WCHAR_T");
  if (!c.ok()) {
    for (wchar_t w : text) out += static_cast<uint32_t>(w) < 0x100 ? static_cast<char>(w) : '?';
    return out;
  }
  char* in = reinterpret_cast<char*>(const_cast<wchar_t*>(text.data()));
  // iconv counts its input in bytes, not characters.
  size_t inLeft = text.size() * sizeof(wchar_t);
  char buf[512];
  while (inLeft > 0) {
    char* o = buf;
    size_t oLeft = sizeof buf;
    size_t r = iconv(c.cd, &in, &inLeft, &o, &oLeft);
    out.append(buf, static_cast<size_t>(o - buf));
    if (r == static_cast<size_t>(-1) && errno != E2BIG) {
      out += '?';
      in += sizeof(wchar_t);
      // Clamped so that inLeft ends at zero instead of wrapping around.
      inLeft -= inLeft < sizeof(wchar_t) ? inLeft : sizeof(wchar_t);
      iconv(c.cd, nullptr, nullptr, nullptr, nullptr);
    }
  }
  return out;
}

}  // namespace plat::detail
