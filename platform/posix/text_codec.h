// Internal: conversions between the ANSI code pages, UTF-8 and wide text, as
// the system's MultiByteToWideChar and WideCharToMultiByte make them for the
// profile reads. A byte sequence the code page does not define becomes the
// character of the byte's own value; a character the code page cannot hold
// becomes '?'.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace plat::detail {

constexpr uint32_t kUtf8CodePage = 65001;

std::wstring ToWide(std::string_view text, uint32_t codePage);
std::string FromWide(std::wstring_view text, uint32_t codePage);

// Code-page text in the iconv character set `target` ("UTF-8", the locale's),
// for showing it: a character that does not convert or that the target lacks
// becomes one '?' (a double-byte one with its trail byte); without a known
// conversion ASCII stays and every other byte is '?'.
std::string ToCharset(const std::string& text, uint32_t codePage, const char* target);

}  // namespace plat::detail
