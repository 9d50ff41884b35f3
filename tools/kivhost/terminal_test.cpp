#include "tools/kivhost/terminal.h"

#include <gtest/gtest.h>

#include "platform/terminal.h"
#include "platform/testing/terminal_override.h"

namespace kivhost {
namespace {

// "频道" in code page 936, then in UTF-8.
constexpr char kGbk[] = "\xc6\xb5\xb5\xc0";
constexpr char kUtf8[] = "\xe9\xa2\x91\xe9\x81\x93";

class ForTerminalTest : public ::testing::Test {
 protected:
  ~ForTerminalTest() override { plat::SetTerminalCodePageForTesting(0); }
};

TEST_F(ForTerminalTest, ListTextIsConvertedToTheTerminalsCharacterSet) {
  struct Case {
    uint32_t terminal;
    std::string in, out;
  } cases[] = {
      {65001, std::string("a ") + kGbk, std::string("a ") + kUtf8},
      {936, std::string("a ") + kGbk, std::string("a ") + kGbk},
      {20127, std::string("a ") + kGbk + "!",
       "a ?"
       "?!"},  // not in ASCII: one '?' per character
  };
  for (const Case& c : cases) {
    plat::SetTerminalCodePageForTesting(c.terminal);
    EXPECT_EQ(ForTerminal(c.in, 936), c.out) << c.terminal;
  }
}

TEST_F(ForTerminalTest, ControlBytesAreShownEscaped) {
  plat::SetTerminalCodePageForTesting(65001);
  EXPECT_EQ(ForTerminal("x\x1b[2J\a\r\n2027\t\x7f", 936), "x\\x1b[2J\\x07\\r\\n2027\\t\\x7f");
  // A trail byte is never taken for a control: none is below 0x40.
  EXPECT_EQ(ForTerminal(std::string(kGbk) + "\\", 936), std::string(kUtf8) + "\\");
}

}  // namespace
}  // namespace kivhost
