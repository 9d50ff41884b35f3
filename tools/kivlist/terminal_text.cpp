/*
 * Makes code page bytes printable on a terminal by escaping in two passes around the conversion.
 * Control bytes are replaced while the text is still in its code page, where a trail byte can be
 * told from a character of its own. C1 controls are replaced after the conversion, because they
 * are recognised by their UTF-8 form.
 */
#include "tools/kivlist/terminal_text.h"

#include <cstdio>

#include "platform/codepage.h"
#include "platform/display.h"
#include "platform/terminal.h"

namespace kivlist {
namespace {

constexpr char kHex[] = "0123456789abcdef";

// U+0080..U+009F in UTF-8 are C2 80..C2 9F.
std::string EscapeC1(const std::string& utf8) {
  std::string out;
  out.reserve(utf8.size());
  for (size_t i = 0; i < utf8.size(); ++i) {
    const auto b = static_cast<unsigned char>(utf8[i]);
    if (b == 0xC2 && i + 1 < utf8.size()) {
      const auto n = static_cast<unsigned char>(utf8[i + 1]);
      if (n >= 0x80 && n <= 0x9F) {
        out += "\\u00";
        out += kHex[n >> 4];
        out += kHex[n & 15];
        ++i;
        continue;
      }
    }
    out.push_back(utf8[i]);
  }
  return out;
}

}  // namespace

std::string EscapeControls(const std::string& text, uint32_t codePage, bool backslash) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    const auto b = static_cast<unsigned char>(c);
    // A lead byte and its trail byte are one character, copied as they are.
    if (b >= 0x80 && plat::IsDBCSLeadByteEx(codePage, b) && i + 1 < text.size()) {
      // In a double-byte code page a trail byte can be 0x5C, the backslash, so it must not reach
      // the tests below. A lead byte that ends the text has no partner and is copied by the last
      // branch.
      out.push_back(c);
      out.push_back(text[++i]);
      continue;
    }
    if (c == '\\' && backslash) {
      out += "\\\\";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\t') {
      out += "\\t";
    } else if (b < 0x20 || b == 0x7F) {
      out += "\\x";
      out += kHex[b >> 4];
      out += kHex[b & 15];
    } else {
      out.push_back(c);
    }
  }
  return out;
}

std::string ConvertEscaped(const std::string& escaped, uint32_t codePage, bool utf8) {
  if (utf8) return EscapeC1(plat::ToUtf8ForDisplay(escaped, codePage));
  std::string out = plat::ToTerminalText(escaped, codePage);
  // In another character set C2 80 to C2 9F can be ordinary text, so those bytes stay.
  return plat::TerminalIsUtf8() ? EscapeC1(out) : out;
}

std::string ForTerminal(const std::string& text, uint32_t codePage, bool backslash) {
  return ConvertEscaped(EscapeControls(text, codePage, backslash), codePage);
}

void Print(const std::string& text) { std::fwrite(text.data(), 1, text.size(), stdout); }
void PrintError(const std::string& text) { std::fwrite(text.data(), 1, text.size(), stderr); }

}  // namespace kivlist
