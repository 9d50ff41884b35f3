// Log messages whose values cannot forge lines.
#include "diag/log_format.h"

#include <string>

#include "platform/crt.h"

// Escapes byte by byte; FormatLogMessage passes it to plat::FormatEach as the callback, so values
// go through it and the format's own text does not.
void AppendEscaped(std::string* out, std::string_view value) {
  static const char kHex[] = "0123456789abcdef";
  for (char ch : value) {
    // Unsigned, so bytes from 0x80 up pass the 0x20 test.
    const unsigned char c = static_cast<unsigned char>(ch);
    if (c >= 0x20 && c != 0x7F) {
      *out += ch;
    } else if (c == '\r') {
      *out += "\\r";
    } else if (c == '\n') {
      *out += "\\n";
    } else if (c == '\t') {
      *out += "\\t";
    } else {
      *out += "\\x";
      *out += kHex[c >> 4];
      *out += kHex[c & 15];
    }
  }
}

std::string FormatLogMessage(const char* format, va_list args) {
  return plat::FormatEach(format, args, AppendEscaped);
}
