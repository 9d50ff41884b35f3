// System text to UTF-8 through the system's own conversion tables.
#include "platform/display.h"

#include <string>

#include "platform/win32_headers.h"

namespace plat {

// Converts in two steps through UTF-16, calling each system function first for the length and then
// for the data. If a length comes back as zero, the text is returned unconverted. In code page
// 936, 0xD6 0xD0 becomes one UTF-16 unit, then three UTF-8 bytes.
std::string ToUtf8ForDisplay(const std::string& text, uint32_t codePage) {
  if (text.empty()) return text;
  int n =
      ::MultiByteToWideChar(codePage, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  if (n <= 0) return text;
  std::wstring w(static_cast<size_t>(n), L'\0');
  ::MultiByteToWideChar(codePage, 0, text.data(), static_cast<int>(text.size()), w.data(), n);
  int m = ::WideCharToMultiByte(CP_UTF8, 0, w.data(), n, nullptr, 0, nullptr, nullptr);
  if (m <= 0) return text;
  std::string out(static_cast<size_t>(m), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, w.data(), n, out.data(), m, nullptr, nullptr);
  return out;
}

}  // namespace plat
