#include "platform/crt.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <cwchar>
#include <string>
#include <vector>

#include "platform/crt_float.h"

namespace plat {
namespace {

bool IsSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// The wide runtime's iswspace also knows the Unicode spaces: no-break, Ogham,
// the typographic spaces, the line and paragraph separators, the narrow and
// medium mathematical spaces and the ideographic space.
bool IsSpace(wchar_t c) {
  const uint32_t u = static_cast<uint32_t>(c);
  return u == ' ' || (u >= '\t' && u <= '\r') || u == 0x00A0 || u == 0x1680 ||
         (u >= 0x2000 && u <= 0x200A) || u == 0x2028 || u == 0x2029 || u == 0x202F || u == 0x205F ||
         u == 0x3000;
}

// Wrapping accumulation, as the 32-bit runtime did on overflow.
template <typename Ch, typename U>
U ParseInteger(const Ch* s) {
  if (s == nullptr) return 0;
  while (IsSpace(*s)) ++s;
  bool neg = false;
  // One sign at most: in "--1" the digit loop meets the second '-' at once and the result is 0.
  if (*s == '-' || *s == '+') {
    neg = *s == '-';
    ++s;
  }
  U v = 0;
  while (*s >= '0' && *s <= '9') {
    // U must be unsigned so that wrapping is well defined. With uint32_t, "4294967295" gives
    // 0xFFFFFFFF, which Atol then returns as -1.
    v = static_cast<U>(v * 10u + static_cast<U>(*s - '0'));
    ++s;
  }
  // Negating while still unsigned avoids signed overflow: 5 becomes 2^32 - 5, which the caller's
  // cast turns into -5.
  return neg ? static_cast<U>(0u - v) : v;
}

// A thread that never calls Srand gets the sequence of seed 1, and seeding one thread leaves the
// others alone.
thread_local uint32_t t_seed = 1;

}  // namespace

int32_t Atol(const char* s) { return static_cast<int32_t>(ParseInteger<char, uint32_t>(s)); }
int32_t Atoi(const char* s) { return Atol(s); }
int64_t Atoi64(const char* s) { return static_cast<int64_t>(ParseInteger<char, uint64_t>(s)); }
int64_t Wtoi64(const wchar_t* s) {
  return static_cast<int64_t>(ParseInteger<wchar_t, uint64_t>(s));
}

double Atof(const char* s) {
  if (s == nullptr) return 0.0;
  // Only the decimal form is taken (no hex, inf or nan), as the old runtime did.
  const char* p = s;
  while (IsSpace(*p)) ++p;
  const char* start = p;
  if (*p == '+' || *p == '-') ++p;
  bool digits = false;
  while (*p >= '0' && *p <= '9') ++p, digits = true;
  if (*p == '.') {
    ++p;
    while (*p >= '0' && *p <= '9') ++p, digits = true;
  }
  // At least one digit is needed on either side of the point, so ".5" and "5." convert, while "."
  // or a lone sign gives 0.0.
  if (!digits) return 0.0;
  if (*p == 'e' || *p == 'E' || *p == 'd' || *p == 'D') {
    const char* q = p + 1;
    if (*q == '+' || *q == '-') ++q;
    // The exponent counts only if a digit follows it; otherwise p stays at the end of the mantissa
    // and "3e" reads as 3.0.
    if (*q >= '0' && *q <= '9') {
      while (*q >= '0' && *q <= '9') ++q;
      p = q;
    }
  }
  // Copying just the accepted characters keeps the rest from the converters: "0x10" becomes "0",
  // which strtod would otherwise read as 16.
  std::string num(start, p);
  for (char& c : num) {
    if (c == 'd' || c == 'D') c = 'e';
  }
  // from_chars is the C locale's conversion whatever the process locale is.
  double v = 0.0;
  const char* b = num.c_str();
  // from_chars takes a leading '-' but rejects '+'.
  if (*b == '+') ++b;
  auto r = std::from_chars(b, num.c_str() + num.size(), v);
  // Overflow and underflow: the runtime's answer (HUGE_VAL or the nearest
  // small value), whose digits do not depend on the locale.
  if (r.ec == std::errc::result_out_of_range) return std::strtod(num.c_str(), nullptr);
  return v;
}

void Srand(uint32_t seed) { t_seed = seed; }

int Rand() {
  // Unsigned arithmetic wraps modulo 2^32. From seed 1 the state becomes 2745024, and its bits 16
  // to 30 give 41.
  t_seed = t_seed * 214013u + 2531011u;
  return static_cast<int>((t_seed >> 16) & 0x7FFF);
}

namespace {

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
// spec must hold exactly one conversion whose length modifier fits T, since snprintf cannot check
// it. Text of up to 127 characters is done in one pass; longer text is printed again into a string
// of the measured size. On an snprintf error nothing is appended.
template <typename T>
void AppendOne(std::string* out, const std::string& spec, T value) {
  char small[128];
  int n = std::snprintf(small, sizeof small, spec.c_str(), value);
  if (n < 0) return;
  if (static_cast<size_t>(n) < sizeof small) {
    out->append(small, static_cast<size_t>(n));
  } else {
    std::string big(static_cast<size_t>(n) + 1, '\0');
    std::snprintf(big.data(), big.size(), spec.c_str(), value);
    out->append(big.data(), static_cast<size_t>(n));
  }
}
#pragma GCC diagnostic pop

// Reads a width or precision: digits, or '*' taken from the arguments.
int ReadCount(const char*& p, va_list* ap, bool* given) {
  *given = false;
  if (*p == '*') {
    ++p;
    *given = true;
    return va_arg(*ap, int);
  }
  int v = 0;
  while (*p >= '0' && *p <= '9') {
    *given = true;
    int d = *p++ - '0';
    v = v > (INT_MAX - d) / 10 ? INT_MAX : v * 10 + d;  // no overflow on absurd counts
  }
  return v;
}

// Formats with the platform runtime's rules: its size prefixes ("I64", "I32",
// "I"; "hh" is read as "h"), whatever flags, width and precision precede them,
// and its floating-point text (crt_float.h). Each conversion takes its argument
// here and is printed on its own, so arguments can never shift; what it prints
// goes to `emit` (the format's own text straight to `out`).
bool FormatTo(std::string* out, const char* fmt, va_list* ap, FormatValueSink emit) {
  std::string value;
  for (const char* p = fmt; *p;) {
    if (*p != '%') {
      const char* q = std::strchr(p, '%');
      size_t n = q ? static_cast<size_t>(q - p) : std::strlen(p);
      out->append(p, n);
      p += n;
      continue;
    }
    ++p;
    detail::FloatSpec fs;
    std::string flags;
    for (; *p && std::strchr("-+ #0", *p); ++p) {
      flags += *p;
      fs.left |= *p == '-';
      fs.plus |= *p == '+';
      fs.space |= *p == ' ';
      fs.alt |= *p == '#';
      fs.zero |= *p == '0';
    }
    bool hasWidth = false, unused = false;
    int width = ReadCount(p, ap, &hasWidth);
    if (width < 0) {
      fs.left = true;
      flags += '-';
      width = width == INT_MIN ? INT_MAX : -width;
    }
    int precision = -1;
    if (*p == '.') {
      ++p;
      precision = ReadCount(p, ap, &unused);
      if (precision < 0) precision = -1;  // a negative '*' precision counts as none
    }
    // Size prefix: 'L' long long (64-bit), 'l' long, 'h' short, 'z' size, 'w' wide.
    char size = 0;
    if (p[0] == 'I' && p[1] == '6' && p[2] == '4') {
      size = 'L', p += 3;
    } else if (p[0] == 'I' && p[1] == '3' && p[2] == '2') {
      size = 0, p += 3;
    } else if (*p == 'I') {
      size = 'z', ++p;
    } else if (p[0] == 'l' && p[1] == 'l') {
      size = 'L', p += 2;
    } else if (*p == 'l' || *p == 'w') {
      size = 'l', ++p;
    } else if (*p == 'h') {
      size = 'h', p += p[1] == 'h' ? 2 : 1;
    } else if (*p == 'L') {
      size = 'D', ++p;  // long double
    } else if (*p == 'j' || *p == 'z' || *p == 't') {
      size = 'z', ++p;
    }
    char conv = *p;
    if (conv == '\0') break;
    ++p;
    std::string spec = "%" + flags;
    if (hasWidth) spec += std::to_string(width);
    if (precision >= 0) spec += "." + std::to_string(precision);
    value.clear();
    switch (conv) {
      case '%':
        *out += '%';  // the format's own text
        continue;
      case 'd':
      case 'i':
        if (size == 'L') {
          AppendOne(&value, spec + "ll" + conv, va_arg(*ap, long long));
        } else if (size == 'l') {
          AppendOne(&value, spec + "l" + conv, va_arg(*ap, long));
        } else if (size == 'z') {
          AppendOne(&value, spec + "t" + conv, va_arg(*ap, ptrdiff_t));
        } else {
          AppendOne(&value, spec + (size == 'h' ? "h" : "") + conv, va_arg(*ap, int));
        }
        break;
      case 'o':
      case 'u':
      case 'x':
      case 'X':
        if (size == 'L') {
          AppendOne(&value, spec + "ll" + conv, va_arg(*ap, unsigned long long));
        } else if (size == 'l') {
          AppendOne(&value, spec + "l" + conv, va_arg(*ap, unsigned long));
        } else if (size == 'z') {
          AppendOne(&value, spec + "z" + conv, va_arg(*ap, size_t));
        } else {
          AppendOne(&value, spec + (size == 'h' ? "h" : "") + conv, va_arg(*ap, unsigned));
        }
        break;
      case 'c':
      case 'C':
        if (size == 'l' || conv == 'C') {
          AppendOne(&value, spec + "lc", static_cast<wint_t>(va_arg(*ap, unsigned)));  // promoted
        } else {
          AppendOne(&value, spec + "c", va_arg(*ap, int));
        }
        break;
      case 's':
      case 'S':
        if (size == 'l' || conv == 'S') {
          const wchar_t* w = va_arg(*ap, const wchar_t*);
          AppendOne(&value, spec + "ls", w ? w : L"(null)");
        } else {
          const char* t = va_arg(*ap, const char*);
          AppendOne(&value, spec + "s", t ? t : "(null)");
        }
        break;
      case 'p':
        AppendOne(&value, spec + "p", va_arg(*ap, void*));
        break;
      case 'n':
        if (int* count = va_arg(*ap, int*)) *count = static_cast<int>(out->size());
        continue;
      case 'e':
      case 'E':
      case 'f':
      case 'g':
      case 'G': {
        double v =
            size == 'D' ? static_cast<double>(va_arg(*ap, long double)) : va_arg(*ap, double);
        fs.width = width;
        fs.precision = precision;
        fs.conversion = conv;
        detail::AppendFloat(&value, v, fs);
        break;
      }
      case 'a':
      case 'A':
        AppendOne(&value, spec + conv, va_arg(*ap, double));
        break;
      default:
        value += conv;  // the runtime prints an unknown conversion character as is
        break;
    }
    emit(out, value);
  }
  return true;
}
}  // namespace

void AppendValue(std::string* out, std::string_view value) { out->append(value); }

std::string FormatEach(const char* fmt, va_list args, FormatValueSink emit) {
  std::string out;
  if (fmt == nullptr) return out;
  va_list ap;
  va_copy(ap, args);
  FormatTo(&out, fmt, &ap, emit);
  va_end(ap);
  return out;
}

int FormatV(char* buf, size_t size, const char* fmt, va_list args) {
  if (fmt == nullptr) return -1;
  std::string out;
  va_list ap;
  va_copy(ap, args);
  bool ok = FormatTo(&out, fmt, &ap, AppendValue);
  va_end(ap);
  if (!ok) return -1;
  if (buf != nullptr && size > 0) {
    size_t n = std::min(out.size(), size - 1);
    std::memcpy(buf, out.data(), n);
    buf[n] = '\0';
  }
  return static_cast<int>(out.size());
}

int Format(char* buf, size_t size, const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  int n = FormatV(buf, size, fmt, ap);
  va_end(ap);
  return n;
}

std::string FormatString(const char* fmt, ...) {
  char small[512];
  va_list ap;
  va_start(ap, fmt);
  va_list ap2;
  // Taken before the first pass so that the second can start again at the first argument; it has
  // to be ended on both return paths.
  va_copy(ap2, ap);
  int n = FormatV(small, sizeof small, fmt, ap);
  va_end(ap);
  std::string out;
  if (n < 0) {
    va_end(ap2);
    return out;
  }
  if (static_cast<size_t>(n) < sizeof small) {
    out.assign(small, static_cast<size_t>(n));
  } else {
    // The extra byte is room for the zero that FormatV writes, and the last resize drops it again.
    out.resize(static_cast<size_t>(n) + 1);
    FormatV(out.data(), out.size(), fmt, ap2);
    out.resize(static_cast<size_t>(n));
  }
  va_end(ap2);
  return out;
}

}  // namespace plat
