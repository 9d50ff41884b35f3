#include "platform/crt.h"

#include <locale.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

namespace plat {
namespace {

template <typename Ch>
bool IsSpace(Ch c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Wrapping accumulation, as the 32-bit runtime did on overflow.
template <typename Ch, typename U>
U ParseInteger(const Ch* s) {
  if (s == nullptr) return 0;
  while (IsSpace(*s)) ++s;
  bool neg = false;
  if (*s == '-' || *s == '+') {
    neg = *s == '-';
    ++s;
  }
  U v = 0;
  while (*s >= '0' && *s <= '9') {
    v = static_cast<U>(v * 10u + static_cast<U>(*s - '0'));
    ++s;
  }
  return neg ? static_cast<U>(0u - v) : v;
}

locale_t CLocale() {
  static locale_t loc = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  return loc;
}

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
  if (!digits) return 0.0;
  if (*p == 'e' || *p == 'E' || *p == 'd' || *p == 'D') {
    const char* q = p + 1;
    if (*q == '+' || *q == '-') ++q;
    if (*q >= '0' && *q <= '9') {
      while (*q >= '0' && *q <= '9') ++q;
      p = q;
    }
  }
  std::string num(start, p);
  for (char& c : num) {
    if (c == 'd' || c == 'D') c = 'e';
  }
  return strtod_l(num.c_str(), nullptr, CLocale());
}

void Srand(uint32_t seed) { t_seed = seed; }

int Rand() {
  t_seed = t_seed * 214013u + 2531011u;
  return static_cast<int>((t_seed >> 16) & 0x7FFF);
}

LocalTime GetLocalTime() {
  struct timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  struct tm tmv;
  localtime_r(&ts.tv_sec, &tmv);
  LocalTime t;
  t.year = tmv.tm_year + 1900;
  t.month = tmv.tm_mon + 1;
  t.day = tmv.tm_mday;
  t.hour = tmv.tm_hour;
  t.minute = tmv.tm_min;
  t.second = tmv.tm_sec;
  t.milliseconds = static_cast<int>(ts.tv_nsec / 1000000);
  t.dayOfWeek = tmv.tm_wday;
  return t;
}

int64_t Time() { return static_cast<int64_t>(std::time(nullptr)); }

namespace {
// Rewrites the runtime's "%I64" length prefix to "ll".
std::string TranslateFormat(const char* fmt) {
  std::string out;
  out.reserve(std::strlen(fmt) + 8);
  for (const char* p = fmt; *p;) {
    if (*p != '%') {
      out += *p++;
      continue;
    }
    out += *p++;
    if (*p == '%') {
      out += *p++;
      continue;
    }
    while (*p && std::strchr("-+ #0123456789.*", *p)) out += *p++;
    if (p[0] == 'I' && p[1] == '6' && p[2] == '4') {
      out += "ll";
      p += 3;
    } else if (p[0] == 'I' && p[1] == '3' && p[2] == '2') {
      p += 3;
    }
  }
  return out;
}
}  // namespace

int FormatV(char* buf, size_t size, const char* fmt, va_list args) {
  if (fmt == nullptr) return -1;
  std::string f = std::strstr(fmt, "%I") ? TranslateFormat(fmt) : std::string(fmt);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
  return std::vsnprintf(buf, size, f.c_str(), args);
#pragma GCC diagnostic pop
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
    out.resize(static_cast<size_t>(n) + 1);
    FormatV(out.data(), out.size(), fmt, ap2);
    out.resize(static_cast<size_t>(n));
  }
  va_end(ap2);
  return out;
}

bool SetEnv(const char* name, const char* value) {
  return name && value && setenv(name, value, 1) == 0;
}

int MessageBox(const char* text, const char* caption, uint32_t /*type*/) {
  std::fprintf(stderr, "[%s] %s\n", caption ? caption : "", text ? text : "");
  std::fflush(stderr);
  return 1;  // IDOK
}

}  // namespace plat
