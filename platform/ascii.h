// ASCII case folding for the names the platform compares without case
// (registry keys and values, INI sections and keys, library names).
#pragma once

#include <string>
#include <string_view>

namespace plat {
inline std::string AsciiLower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}
}  // namespace plat
