// "%d" of a 32-bit number, written straight into the list's text: first the
// number of characters, then the characters.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace decimal_text {

// The digit pairs "00" to "99".
inline constexpr char kPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

inline uint32_t Magnitude(int32_t v) {
  return v < 0 ? 0u - static_cast<uint32_t>(v) : static_cast<uint32_t>(v);
}

inline size_t Digits(uint32_t u) {
  size_t n = 1;
  while (u >= 10000) {
    u /= 10000;
    n += 4;
  }
  if (u >= 1000) return n + 3;
  if (u >= 100) return n + 2;
  if (u >= 10) return n + 1;
  return n;
}

}  // namespace decimal_text

// Characters of "%d" of `v`.
inline size_t DecimalLength(int32_t v) {
  return (v < 0 ? 1 : 0) + decimal_text::Digits(decimal_text::Magnitude(v));
}

// Writes "%d" of `v` at `out` (DecimalLength bytes, no zero); returns its end.
inline char* WriteDecimal(char* out, int32_t v) {
  uint32_t u = decimal_text::Magnitude(v);
  if (v < 0) *out++ = '-';
  char* end = out + decimal_text::Digits(u);
  char* p = end;
  while (u >= 100) {
    const uint32_t pair = u % 100;
    u /= 100;
    p -= 2;
    std::memcpy(p, decimal_text::kPairs + 2 * pair, 2);
  }
  if (u >= 10) {
    p -= 2;
    std::memcpy(p, decimal_text::kPairs + 2 * u, 2);
  } else {
    *--p = static_cast<char>('0' + u);
  }
  return end;
}
