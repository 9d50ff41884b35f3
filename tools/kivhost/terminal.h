// kivhost's edge to its own process and terminal, the one part of the host
// besides the loader that differs between Linux and Windows
// (terminal_posix.cpp, terminal_win.cpp): whether a stream is a terminal,
// Ctrl-C and SIGTERM, binary standard output, the system's reason for a failed
// call, and text converted for the terminal's character set.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace kivhost {

bool IsTerminal(FILE* stream);

// From now on Ctrl-C (and SIGTERM, or the console's close) only sets a flag that
// StopRequested reports.
void CatchStopSignals();
bool StopRequested();

// Standard output writes bytes as they are (no CR added before LF on Windows).
void SetBinaryStdout();

// The system's text for the calling thread's last failed file call (errno, or
// GetLastError on Windows), e.g. "Permission denied".
std::string LastSystemError();
// The loader's message for the last library that failed to load.
std::string LoaderError();

// Converts text for the terminal: bytes in `codePage` (936 for the library's
// own texts, 65001 for UTF-8) become the character set of the locale (Linux)
// or of the console (Windows). Control characters are shown escaped ("\x1b",
// "\r", "\n", "\t"), so no text from a list can move the cursor or ring the
// bell; characters the terminal cannot show become '?'.
std::string ForTerminal(const std::string& text, uint32_t codePage);

// The character set ForTerminal converts to ("UTF-8", "GB18030", "CP1252"...).
std::string TerminalCharset();

// Tests: convert to this code page (65001 UTF-8, 20127 ASCII, 936 ...) instead
// of the terminal's; 0 goes back to the terminal's.
void SetTerminalCodePageForTesting(uint32_t codePage);

// Control bytes escaped; everything else as it is.
std::string EscapeControls(const std::string& text);

}  // namespace kivhost

namespace kivhost {
// True when a file can be created beside `path` (where --out's atomic
// replacement writes) and `path` is no folder; else false with the system's
// reason in *why.
bool ProbeWritable(const std::string& path, std::string* why);
}  // namespace kivhost
