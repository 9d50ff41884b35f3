// The switchable diagnostic line log.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

// Process-wide log switch: 0 = off, anything else = on. Written only by
// ReadLogSwitch; callers may test it to skip work that only a log line needs.
extern std::atomic<int32_t> g_logEnabled;

inline bool LogEnabled() { return g_logEnabled.load(std::memory_order_relaxed) != 0; }

// Reads [Debug] open_channellist_log of "kivcdn_config.ini" beside the host
// executable into g_logEnabled (0 when the file, section or key is missing).
// On Linux, when there is no such file beside the executable, the one in the
// prefix's log folder (PrefixLogFolder) is read instead, and the logs then go
// there too.
void ReadLogSwitch();

// Appends "YYYY-MM-DD hh:mm:ss<TAB>message<CR><LF>" to "<exe dir><category>.log"
// when the log is on. printf-style format ("%I64d" accepted); the values show
// their control characters escaped. Never fails its caller; a line that cannot
// be written is dropped. On Linux a file the executable's folder cannot take
// (a folder the user cannot write) goes into the prefix's log folder instead.
void LogLine(const char* category, const char* format, ...);

// "<prefix>\log\" (system form) on Linux: where the switch file and the logs
// are when the executable's folder cannot hold them. "" on Windows, where
// both stay beside the executable.
std::string PrefixLogFolder();

// The host executable's path up to and including its last backslash. False (and
// `dir` unchanged) when the path has no backslash.
bool GetExeDirectory(std::string* dir);
