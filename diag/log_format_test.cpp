#include "diag/log_format.h"

#include <gtest/gtest.h>

#include <cstdarg>
#include <string>

#include "platform/crt.h"

namespace {

std::string Fmt(const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  std::string s = FormatLogMessage(format, ap);
  va_end(ap);
  return s;
}

TEST(FormatLogMessage, ValuesShowControlCharactersEscaped) {
  // The forged line of a list server: CR LF, a time stamp and a TAB in a name.
  EXPECT_EQ(Fmt("name=%s,ID=%u", "x\r\n2027-01-01 00:00:00\tforged", 7u),
            "name=x\\r\\n2027-01-01 00:00:00\\tforged,ID=7");
  struct Case {
    const char* value;
    const char* shown;
  } cases[] = {
      {"\x1b[31mred", "\\x1b[31mred"},
      {"bell\a", "bell\\x07"},
      {"del\x7f", "del\\x7f"},
      {"\x01\x1f", "\\x01\\x1f"},
      {"C:\\path\\x", "C:\\path\\x"},                    // a backslash is kept
      {"\xd6\xd0\x5c\xb1\xb1", "\xd6\xd0\x5c\xb1\xb1"},  // GBK bytes, a 0x5C trail byte too
      {"\x80\x9f\xff", "\x80\x9f\xff"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(Fmt("[%s]", c.value), std::string("[") + c.shown + "]");
  EXPECT_EQ(Fmt("%c%c", '\n', 'B'), "\\nB");
  EXPECT_EQ(Fmt("%5s|%-4s|%.2s", "\t", "a", "\r\rz"), "    \\t|a   |\\r\\r");
}

TEST(FormatLogMessage, FormatTextAndNumbersAsTheRuntimeWritesThem) {
  // The format's own text is kept, control characters included.
  EXPECT_EQ(Fmt("a\tb %d%%", 5), "a\tb 5%");
  EXPECT_EQ(Fmt("%I64d,%lld,%u,%x,%05d", -5000000000LL, 7LL, 4294967295u, 255u, 42),
            "-5000000000,7,4294967295,ff,00042");
  EXPECT_EQ(Fmt("%*d|%-*d|%.*s|%.*d", 4, 1, 3, 2, 2, "abc", -1, 9), "   1|2  |ab|9");
  // Floating point as the platform's formatter writes it.
  EXPECT_EQ(Fmt("%f %.1f %e %g", 0.5, 2.25, 1.0, 1e300),
            plat::FormatString("%f %.1f %e %g", 0.5, 2.25, 1.0, 1e300));
  EXPECT_EQ(Fmt("%s", static_cast<const char*>(nullptr)), "(null)");
  EXPECT_EQ(Fmt("end %"), "end ");
  EXPECT_EQ(Fmt("%y"), "y");
}

}  // namespace
