// The text forms of a "Channel" element's numbers in the composed list.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// The channel's online number as published: "%f" below 1.0, otherwise "%d" of
// the value truncated toward zero (out-of-range values and NaN give
// -2147483648, as the 32-bit conversion does).
std::string OnlineNumberText(float online);

// The same text into `buf` of at least kOnlineNumberChars bytes (no zero);
// returns its length.
inline constexpr size_t kOnlineNumberChars = 64;
size_t OnlineNumberChars(float online, char* buf);

// "%d" of a value truncated toward zero, with the 32-bit conversion's answer
// for values it cannot represent.
int32_t TruncateToInt32(float value);
