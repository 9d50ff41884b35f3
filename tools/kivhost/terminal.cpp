/*
 * Escapes control bytes first and converts afterwards, so the escapes pass through the conversion
 * as plain ASCII.
 */
#include "tools/kivhost/terminal.h"

#include "platform/terminal.h"

namespace kivhost {

std::string EscapeControls(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  // Unsigned, because bytes from 0x80 up would be negative in a signed char and be escaped as
  // controls.
  for (unsigned char c : text) {
    if (c >= 0x20 && c != 0x7f) {
      out += static_cast<char>(c);
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else {
      static const char kHex[] = "0123456789abcdef";
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

std::string ForTerminal(const std::string& text, uint32_t codePage) {
  return plat::ToTerminalText(EscapeControls(text), codePage == 0 ? 65001 : codePage);
}

}  // namespace kivhost
