// The text forms of a channel element's numbers.
#include "compose/channel_element.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "compose/decimal_text.h"
#include "platform/crt.h"

// As a float, -2147483649 rounds to -2147483648, so exactly -2^31 also takes the early return,
// with the same result. The negated test catches NaN, for which both comparisons are false.
int32_t TruncateToInt32(float value) {
  // The x86 conversion yields the "integer indefinite" value for NaN and for
  // anything outside the 32-bit range.
  if (!(value > -2147483649.0f && value < 2147483648.0f)) return INT32_MIN;
  return static_cast<int32_t>(value);
}

size_t OnlineNumberChars(float online, char* buf) {
  // NaN needs its own test because it fails the comparison. 1234.7 becomes "1234", while the
  // largest float below 1.0 goes to "%f" and rounds to "1.000000".
  if (online >= 1.0f || std::isnan(online)) {
    return static_cast<size_t>(WriteDecimal(buf, TruncateToInt32(online)) - buf);
  }
  // Negative zero is kept out of the shortcut because "%f" gives it a sign: "-0.000000".
  if (online == 0.0f && !std::signbit(online)) {
    // The most common value, without the formatting machinery.
    std::memcpy(buf, "0.000000", 8);
    return 8;
  }
  // Below 1.0 the text is at most a sign, 39 digits, the point and six more.
  const int n = plat::Format(buf, kOnlineNumberChars, "%f", static_cast<double>(online));
  // A formatting failure yields an empty text, not a huge length from the cast.
  if (n < 0) return 0;
  return std::min(static_cast<size_t>(n), kOnlineNumberChars - 1);
}

std::string OnlineNumberText(float online) {
  char buf[kOnlineNumberChars];
  // The explicit length is required: the integer and zero branches leave no terminating zero in
  // the buffer.
  return std::string(buf, OnlineNumberChars(online, buf));
}
