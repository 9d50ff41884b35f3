// What kivlist prints for a person: texts from the lists and the module (code
// page bytes) with control characters shown escaped, so that a list cannot
// drive the terminal, and converted to the terminal's character set. The
// output of compose and decode is the raw bytes instead (see there).
#pragma once

#include <cstdint>
#include <string>

namespace kivlist {

// `text` (bytes of `codePage`) with every control byte (below 0x20, and 0x7F)
// written as an escape: \r, \n, \t, or \xNN (ESC is \x1b, BEL \x07). With
// `backslash` a backslash is written \\ too, so that an escape cannot be told
// apart from the text. A byte of a double-byte character is never escaped.
std::string EscapeControls(const std::string& text, uint32_t codePage, bool backslash = false);

// Already escaped text converted for the terminal (plat::ToTerminalText), or
// to UTF-8 with `utf8`; in a UTF-8 result the C1 controls U+0080 to U+009F are
// escaped as \u0080 to \u009f.
std::string ConvertEscaped(const std::string& escaped, uint32_t codePage, bool utf8 = false);

// EscapeControls, then converted for the terminal (ConvertEscaped).
std::string ForTerminal(const std::string& text, uint32_t codePage, bool backslash = false);

// Text made of kivlist's own ASCII and already converted parts, written to
// standard output or error as it is.
void Print(const std::string& text);
void PrintError(const std::string& text);

}  // namespace kivlist
