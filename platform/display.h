// Conversion of system text (ANSI code page bytes) to UTF-8, for showing it on
// a terminal only; the library itself never converts its text.
#pragma once

#include <cstdint>
#include <string>

namespace plat {
// Bytes that do not convert are shown as '?'.
std::string ToUtf8ForDisplay(const std::string& text, uint32_t codePage);
}  // namespace plat
