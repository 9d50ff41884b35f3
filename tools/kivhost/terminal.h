// What kivhost prints of the library's texts: control bytes shown escaped, so
// that no text from a list can move the cursor or ring the bell, then
// converted for the terminal by the platform (plat::ToTerminalText). The rest
// of kivhost's edge to its process and terminal is the platform's
// (platform/console.h, platform/terminal.h).
#pragma once

#include <cstdint>
#include <string>

namespace kivhost {

// Converts text for the terminal: bytes in `codePage` (936 for the library's
// own texts, 65001 for UTF-8, 0 taken as UTF-8) become the character set of
// the locale (Linux) or of the console (Windows). Control characters are
// shown escaped ("\x1b", "\r", "\n", "\t"); characters the terminal cannot
// show become '?', one for each.
std::string ForTerminal(const std::string& text, uint32_t codePage);

// Control bytes escaped; everything else as it is. A trail byte of a
// double-byte character is never taken for a control: none is below 0x40.
std::string EscapeControls(const std::string& text);

}  // namespace kivhost
