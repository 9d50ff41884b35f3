// Log messages whose values cannot forge lines.
#include "diag/log_format.h"

#include <cstddef>
#include <cstring>
#include <cwchar>
#include <string>

#include "platform/crt.h"

void AppendEscaped(std::string* out, std::string_view value) {
  static const char kHex[] = "0123456789abcdef";
  for (char ch : value) {
    const unsigned char c = static_cast<unsigned char>(ch);
    if (c >= 0x20 && c != 0x7F) {
      *out += ch;
    } else if (c == '\r') {
      *out += "\\r";
    } else if (c == '\n') {
      *out += "\\n";
    } else if (c == '\t') {
      *out += "\\t";
    } else {
      *out += "\\x";
      *out += kHex[c >> 4];
      *out += kHex[c & 15];
    }
  }
}

namespace {

// A width or precision: digits copied into `spec`, or "*" taken from the
// arguments and written as its number. A negative "*" precision counts as
// none. False when "*" gave a precision to leave out.
bool CopyCount(const char*& p, va_list* ap, bool precision, std::string* spec) {
  if (*p == '*') {
    ++p;
    const int v = va_arg(*ap, int);
    if (precision && v < 0) return false;
    *spec += std::to_string(v);
    return true;
  }
  while (*p >= '0' && *p <= '9') *spec += *p++;
  return true;
}

// One conversion, its argument taken as the platform's formatter takes it
// for the same size prefix and conversion character.
std::string FormatOne(const std::string& spec, char size, char conv, va_list* ap) {
  switch (conv) {
    case 'd':
    case 'i':
      if (size == 'L') return plat::FormatString(spec.c_str(), va_arg(*ap, long long));
      if (size == 'l') return plat::FormatString(spec.c_str(), va_arg(*ap, long));
      if (size == 'z') return plat::FormatString(spec.c_str(), va_arg(*ap, ptrdiff_t));
      return plat::FormatString(spec.c_str(), va_arg(*ap, int));
    case 'o':
    case 'u':
    case 'x':
    case 'X':
      if (size == 'L') return plat::FormatString(spec.c_str(), va_arg(*ap, unsigned long long));
      if (size == 'l') return plat::FormatString(spec.c_str(), va_arg(*ap, unsigned long));
      if (size == 'z') return plat::FormatString(spec.c_str(), va_arg(*ap, size_t));
      return plat::FormatString(spec.c_str(), va_arg(*ap, unsigned));
    case 'c':
    case 'C':
      if (size == 'l' || conv == 'C')
        return plat::FormatString(spec.c_str(), va_arg(*ap, unsigned));
      return plat::FormatString(spec.c_str(), va_arg(*ap, int));
    case 's':
    case 'S':
      if (size == 'l' || conv == 'S') {
        return plat::FormatString(spec.c_str(), va_arg(*ap, const wchar_t*));
      }
      return plat::FormatString(spec.c_str(), va_arg(*ap, const char*));
    case 'p':
      return plat::FormatString(spec.c_str(), va_arg(*ap, void*));
    case 'n':
      (void)va_arg(*ap, int*);  // nothing is written back from a log line
      return std::string();
    case 'e':
    case 'E':
    case 'f':
    case 'g':
    case 'G':
      if (size == 'D') return plat::FormatString(spec.c_str(), va_arg(*ap, long double));
      return plat::FormatString(spec.c_str(), va_arg(*ap, double));
    case 'a':
    case 'A':
      return plat::FormatString(spec.c_str(), va_arg(*ap, double));
    default:
      return std::string(1, conv);  // printed as is, as the runtime does
  }
}

}  // namespace

std::string FormatLogMessage(const char* format, va_list args) {
  std::string out;
  if (format == nullptr) return out;
  va_list ap;
  va_copy(ap, args);
  for (const char* p = format; *p;) {
    if (*p != '%') {
      const char* q = std::strchr(p, '%');
      const size_t n = q ? static_cast<size_t>(q - p) : std::strlen(p);
      out.append(p, n);  // the format's own text
      p += n;
      continue;
    }
    // The conversion's text rebuilt with "*" counts written out: flags,
    // width, precision and size prefix as given.
    std::string spec = "%";
    ++p;
    while (*p && std::strchr("-+ #0", *p)) spec += *p++;
    CopyCount(p, &ap, false, &spec);
    if (*p == '.') {
      ++p;
      std::string precision = ".";
      if (CopyCount(p, &ap, true, &precision)) spec += precision;
    }
    char size = 0;
    const char* prefix = p;
    if (p[0] == 'I' && p[1] == '6' && p[2] == '4') {
      size = 'L', p += 3;
    } else if (p[0] == 'I' && p[1] == '3' && p[2] == '2') {
      p += 3;
    } else if (*p == 'I') {
      size = 'z', ++p;
    } else if (p[0] == 'l' && p[1] == 'l') {
      size = 'L', p += 2;
    } else if (*p == 'l' || *p == 'w') {
      size = 'l', ++p;
    } else if (*p == 'h') {
      size = 'h', p += p[1] == 'h' ? 2 : 1;
    } else if (*p == 'L') {
      size = 'D', ++p;
    } else if (*p == 'j' || *p == 'z' || *p == 't') {
      size = 'z', ++p;
    }
    spec.append(prefix, static_cast<size_t>(p - prefix));
    const char conv = *p;
    if (conv == '\0') break;
    ++p;
    if (conv == '%') {
      out += '%';
      continue;
    }
    spec += conv;
    AppendEscaped(&out, FormatOne(spec, size, conv, &ap));
  }
  va_end(ap);
  return out;
}
