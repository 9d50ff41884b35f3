#include "platform/crt_float.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace plat::detail {
namespace {

// A decimal digit string d0 d1 d2 ... with the value d0.d1d2... x 10^exp. Digits
// past the end are zeros. For infinities and NaNs the "digits" are the runtime's
// text ("1#INF"), which the runtime rounds like digits.
struct Digits {
  std::string d;
  int exp = 0;
  char At(size_t i) const { return i < d.size() ? d[i] : '0'; }
};

// The exact decimal expansion of any double has at most 767 significant digits.
constexpr int kExactDigits = 780;

// |a| (finite, nonzero) to n significant digits, rounded by the C library.
Digits Rounded(double a, int n) {
  char text[kExactDigits + 32];
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
  std::snprintf(text, sizeof text, "%.*e", n - 1, a);
#pragma GCC diagnostic pop
  Digits r;
  const char* p = text;
  for (; *p && *p != 'e'; ++p) {
    if (*p >= '0' && *p <= '9') r.d += *p;
  }
  if (*p == 'e') r.exp = std::atoi(p + 1);
  return r;
}

// Significant digits of the exact decimal expansion of |a| (finite, nonzero),
// given the decimal exponent x of its first digit: a = m * 2^e with m odd has its
// last nonzero digit at 10^e when e < 0 and is an integer of x + 1 digits otherwise.
int ExactLength(double a, int x) {
  int e2 = 0;
  double f = std::frexp(a, &e2);
  uint64_t m = static_cast<uint64_t>(std::ldexp(f, 64 - 11));
  int e = e2 - (64 - 11);
  while ((m & 1) == 0) {
    m >>= 1;
    ++e;
  }
  return e >= 0 ? x + 1 : x - e + 1;
}

// The first `need` significant digits of |a|, truncated (not rounded), and the
// exact exponent. The library's rounding at a later digit can only have changed
// them when every digit after them came out zero; then either the expansion
// already ended within the digits asked for, or it is fetched whole.
Digits Truncated(double a, int need) {
  if (a == 0.0) return Digits{std::string(), 0};
  int n = need + 20 < kExactDigits ? need + 20 : kExactDigits;
  Digits r = Rounded(a, n);
  if (n < kExactDigits &&
      r.d.find_first_not_of('0', static_cast<size_t>(need)) == std::string::npos) {
    int exact = ExactLength(a, r.exp);
    if (exact > n) r = Rounded(a, exact < kExactDigits ? exact : kExactDigits);
  }
  return r;
}

// Keeps `keep` significant digits, rounding half away from zero on the digit
// after them. A carry out of the first digit moves the exponent up.
Digits RoundTo(const Digits& in, int keep) {
  Digits r;
  r.exp = in.exp;
  if (keep < 0) return r;  // zero
  r.d.reserve(static_cast<size_t>(keep) + 1);
  for (int i = 0; i < keep; ++i) r.d += in.At(static_cast<size_t>(i));
  if (in.At(static_cast<size_t>(keep)) >= '5') {
    int i = keep - 1;
    while (i >= 0 && r.d[static_cast<size_t>(i)] == '9') r.d[static_cast<size_t>(i--)] = '0';
    if (i >= 0) {
      ++r.d[static_cast<size_t>(i)];
    } else {
      r.d.insert(r.d.begin(), '1');
      ++r.exp;
    }
  }
  return r;
}

bool IsZero(const Digits& d) { return d.d.find_first_not_of('0') == std::string::npos; }

std::string FixedText(const Digits& d, int precision, bool alt) {
  std::string s;
  if (d.exp >= 0 && !IsZero(d)) {
    for (int i = 0; i <= d.exp; ++i) s += d.At(static_cast<size_t>(i));
  } else {
    s += '0';
  }
  if (precision > 0 || alt) s += '.';
  for (int j = 1; j <= precision; ++j) {
    int idx = d.exp + j;
    s += idx < 0 ? '0' : d.At(static_cast<size_t>(idx));
  }
  return s;
}

std::string ExpText(const Digits& d, int precision, bool alt, char e) {
  std::string s(1, d.At(0));
  if (precision > 0 || alt) s += '.';
  for (int j = 1; j <= precision; ++j) s += d.At(static_cast<size_t>(j));
  int x = IsZero(d) ? 0 : d.exp;
  char exp[16];
  std::snprintf(exp, sizeof exp, "%c%c%03d", e, x < 0 ? '-' : '+', x < 0 ? -x : x);
  return s + exp;
}

// The unsigned body of the conversion from the digits.
std::string Body(const Digits& src, bool exact, const FloatSpec& spec, double a) {
  int p = spec.precision < 0 ? 6 : spec.precision;
  char c = spec.conversion;
  // Finite values: fetch as many exact digits as the conversion looks at.
  auto digits = [&](int keep) {
    if (!exact || keep + 1 <= static_cast<int>(src.d.size())) return src;
    return Truncated(a, keep + 1);
  };
  if (c == 'f') {
    int keep = src.exp + 1 + p;
    return FixedText(RoundTo(digits(keep), keep), p, spec.alt);
  }
  if (c == 'e' || c == 'E') return ExpText(RoundTo(digits(p + 1), p + 1), p, spec.alt, c);
  // %g: the shorter of the two, chosen by the exponent after rounding.
  int sig = p == 0 ? 1 : p;
  Digits r = RoundTo(digits(sig), sig);
  if (IsZero(r)) r.exp = 0;
  std::string s;
  if (r.exp < -4 || r.exp >= sig) {
    s = ExpText(r, sig - 1, spec.alt, c == 'G' ? 'E' : 'e');
  } else {
    s = FixedText(r, sig - 1 - r.exp, spec.alt);
  }
  if (!spec.alt) {
    size_t dot = s.find('.');
    if (dot != std::string::npos) {
      size_t e = s.find_first_of("eE", dot);
      size_t end = e == std::string::npos ? s.size() : e;
      size_t last = end;
      while (last > dot + 1 && s[last - 1] == '0') --last;
      if (last == dot + 1) last = dot;
      s.erase(last, end - last);
    }
  }
  return s;
}

// The runtime's text for an infinity or NaN, as digits.
const char* SpecialDigits(double v) {
  if (std::isinf(v)) return "1#INF";
  uint64_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  const uint64_t quiet = 0x0008000000000000ull;
  if ((bits & quiet) == 0) return "1#SNAN";
  if (bits == 0xFFF8000000000000ull) return "1#IND";  // the indefinite (default) NaN
  return "1#QNAN";
}

}  // namespace

void AppendFloat(std::string* out, double value, const FloatSpec& spec) {
  bool neg = std::signbit(value);
  double a = std::fabs(value);
  std::string body;
  if (std::isfinite(value)) {
    body = Body(Truncated(a, 17), true, spec, a);
  } else {
    body = Body(Digits{SpecialDigits(value), 0}, false, spec, a);
  }
  std::string sign = neg ? "-" : spec.plus ? "+" : spec.space ? " " : "";
  size_t len = sign.size() + body.size();
  size_t width = spec.width > 0 ? static_cast<size_t>(spec.width) : 0;
  size_t pad = width > len ? width - len : 0;
  if (spec.left) {
    *out += sign + body + std::string(pad, ' ');
  } else if (spec.zero) {
    *out += sign + std::string(pad, '0') + body;
  } else {
    *out += std::string(pad, ' ') + sign + body;
  }
}

}  // namespace plat::detail
