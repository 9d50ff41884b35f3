// The runtime library's conversions, formatting, random numbers, local time and
// the message box, with the behaviour the library's callers rely on.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <string>
#include <string_view>

namespace plat {

// Leading white space, optional sign, decimal digits up to the first other
// character; 0 when there are none. Overflow wraps (two's complement), as the
// original 32-bit runtime did.
int32_t Atol(const char* s);
int32_t Atoi(const char* s);
int64_t Atoi64(const char* s);
int64_t Wtoi64(const wchar_t* s);
// Decimal floating point in the C locale; 0.0 when nothing converts.
double Atof(const char* s);

// Per-thread generator of the platform's runtime: seed * 214013 + 2531011,
// results 0..32767.
void Srand(uint32_t seed);
int Rand();
constexpr int RAND_MAX_ = 0x7FFF;

struct LocalTime {
  int year, month, day, hour, minute, second, milliseconds, dayOfWeek;
};
LocalTime GetLocalTime();
int64_t Time();  // seconds since 1970

// printf formatting as the platform's runtime does it: its size prefixes ("I64",
// "I32", "I") whatever flags and width precede them ("%-10I64d"), and its
// floating-point text (crt_float.h: "0.007813", "1.000000e+000", "1.#INF00").
// The output is cut to `size` bytes including the zero; returns the length of the
// full text (as vsnprintf does), or -1 on a format error.
int FormatV(char* buf, size_t size, const char* fmt, va_list args);
int Format(char* buf, size_t size, const char* fmt, ...);
std::string FormatString(const char* fmt, ...);
// The same formatting with what each conversion prints handed to `emit`, which
// appends it to `out` as it sees fit (the format's own text goes to `out` as it
// is): a log escapes the values it formats this way. AppendValue appends as is.
using FormatValueSink = void (*)(std::string* out, std::string_view value);
void AppendValue(std::string* out, std::string_view value);
std::string FormatEach(const char* fmt, va_list args, FormatValueSink emit);

// Sets an environment variable of this process (tools that prepare a prefix for
// a library loaded afterwards).
bool SetEnv(const char* name, const char* value);

constexpr uint32_t MB_OK = 0;
constexpr uint32_t MB_ICONERROR = 0x10;
// Modal message box stand-in: writes caption and text to standard error and
// returns at once (never blocks a headless process).
int MessageBox(const char* text, const char* caption, uint32_t type);

}  // namespace plat
