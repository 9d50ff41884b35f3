// The message of a log line: the format's own text as it is, every value
// formatted with the runtime's rules and shown with its control characters
// escaped, so that a value (a channel name from a list file, say) can never
// end the line or start one of its own.
#pragma once

#include <cstdarg>
#include <string>
#include <string_view>

// Appends `value` to `out` with every control character (bytes 0x00-0x1F and
// 0x7F) written as an escape: \r, \n, \t, or \xNN. Every other byte, "\"
// and the bytes of double-byte characters included, is kept.
void AppendEscaped(std::string* out, std::string_view value);

// Formats `format` (printf rules of the platform runtime, "%I64d" included)
// with the arguments `args`, escaping what each conversion writes.
std::string FormatLogMessage(const char* format, va_list args);
