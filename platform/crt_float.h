// Floating-point conversions (%e %E %f %g %G) as the system's C runtime prints
// them. Printed digits are rounded half away from zero on the exact binary value
// (%f of 0.0078125 is "0.007813"), exponents have at least three digits
// ("1.000000e+000"), and infinities and NaNs are printed as the runtime's digit
// strings "1#INF", "1#IND" (the negative default NaN), "1#QNAN" and "1#SNAN",
// which then take precision and rounding like digits ("1.#INF00", "%.2f" of an
// infinity is "1.#J").
#pragma once

#include <string>

namespace plat::detail {

struct FloatSpec {
  bool left = false;   // '-'
  bool plus = false;   // '+'
  bool space = false;  // ' '
  bool alt = false;    // '#'
  bool zero = false;   // '0'
  int width = 0;
  int precision = -1;  // -1: the default of 6
  char conversion = 'f';
};

// Appends the converted value to out.
void AppendFloat(std::string* out, double value, const FloatSpec& spec);

}  // namespace plat::detail
