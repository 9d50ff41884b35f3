// A tool's output to a person: system text (code page bytes) converted to the
// character set of the terminal, and standard output switched to binary for
// output that must stay byte for byte what the library made.
// For the tools (kivlist, kivhost); the library never uses it.
#pragma once

#include <cstdint>
#include <string>

namespace plat {

// `text` (bytes of `codePage`) in the character set a person's terminal shows:
// on POSIX the charset of the environment's locale (LC_ALL, LC_CTYPE, LANG),
// on Windows the console's output code page, or UTF-8 when standard output is
// not a console. Characters the target cannot show become '?' (one for a
// double-byte character). Bytes below
// 0x80 pass unchanged, so ASCII escapes made beforehand stay as they are.
std::string ToTerminalText(const std::string& text, uint32_t codePage);

// Text typed at the terminal (a command-line argument) in bytes of `codePage`:
// on POSIX from the locale's charset, true only when all of it converts (so
// that bytes already in the code page, which are rarely valid text in the
// locale's charset, can be told apart and kept). On Windows the arguments
// arrive in the ANSI code page already: false, nothing to convert.
bool FromTerminalText(const std::string& text, uint32_t codePage, std::string* out);

// True when standard output (standard error) is a terminal (a console on
// Windows).
bool StdoutIsTerminal();
bool StderrIsTerminal();

// True when ToTerminalText writes UTF-8.
bool TerminalIsUtf8();

// Standard output in binary mode (Windows writes no CR before LF); nothing to
// do on POSIX. False when the mode cannot be set.
bool SetBinaryStdout();

}  // namespace plat
