#include "diag/log.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "platform/file.h"
#include "platform/ini.h"
#include "platform/paths.h"
#include "platform/testing/path_overrides.h"
#include "platform/testing/temp_prefix.h"

namespace {

// Pretends the host executable lives in a temporary folder, so that the switch
// file and the log files are the test's own.
class LogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The trailing backslash matters: GetExeDirectory keeps everything up to the last one, so it
    // returns exactly exeDir_.
    exeDir_ = plat::FromNativePath(dir_.path()) + "\\";
    plat::SetExePathForTesting(exeDir_ + "host");
    g_logEnabled = 0;
  }
  void TearDown() override {
    // The path and the flag are process-wide and would otherwise carry over into later tests.
    plat::SetExePathForTesting("");
    g_logEnabled = 0;
  }
  void SetSwitch(const char* value) {
    ASSERT_TRUE(plat::WritePrivateProfileString("Debug", "open_channellist_log", value,
                                                (exeDir_ + "kivcdn_config.ini").c_str()));
  }
  std::string ReadLog(const char* category) {
    std::string text;
    plat::ReadWholeFile(exeDir_ + category + ".log", &text);
    return text;
  }

  kivtest::TempPrefix prefix_;
  kivtest::TempDir dir_;
  std::string exeDir_;
};

TEST_F(LogTest, NoSwitchFileMeansNoLogFile) {
  ReadLogSwitch();
  EXPECT_EQ(g_logEnabled.load(), 0);
  LogLine("channellist_dn", "%s", "x");
  EXPECT_FALSE(plat::PathExists(exeDir_ + "channellist_dn.log"));
}

TEST_F(LogTest, LineFormatAppendAndSwitchOff) {
  SetSwitch("1");
  ReadLogSwitch();
  ASSERT_NE(g_logEnabled.load(), 0);
  LogLine("channellist_dn", "%s_%s len=%u %I64d", "channels_fixed.xml.gz", "ok", 12u,
          static_cast<long long>(-3));
  LogLine("channellist_dn", "second");
  // Neither null call may leave a line: regex_match must cover the whole file, and the pattern has
  // room for just two lines.
  LogLine(nullptr, "dropped");
  LogLine("channellist_dn", nullptr);
  std::string text = ReadLog("channellist_dn");
  std::regex line(R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\tchannels_fixed\.xml\.gz_ok len=12 -3\r\n)"
                  R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\tsecond\r\n)");
  EXPECT_TRUE(std::regex_match(text, line)) << text;
  SetSwitch("0");
  ReadLogSwitch();
  LogLine("channellist_dn", "after");
  EXPECT_EQ(ReadLog("channellist_dn"), text);  // appended to, never truncated; now off
}

// A channel name holding CR LF cannot write a line of its own: the value is
// shown escaped, the line's own TAB and CR LF stay.
TEST_F(LogTest, ValueWithLineBreakWritesOneLine) {
  SetSwitch("1");
  ReadLogSwitch();
  LogLine("channellist_dn", "name=%s,ID=%u", "x\r\n2027-01-01 00:00:00\tforged", 3u);
  const std::string text = ReadLog("channellist_dn");
  std::regex line(R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\t)"
                  R"(name=x\\r\\n2027-01-01 00:00:00\\tforged,ID=3\r\n)");
  EXPECT_TRUE(std::regex_match(text, line)) << text;
}

// A symbolic link planted at a log's name is not followed: the line is
// dropped and the file the link points to keeps its bytes.
TEST_F(LogTest, PlantedLinkAtTheLogIsNotFollowed) {
  SetSwitch("1");
  ReadLogSwitch();
  kivtest::TempDir elsewhere;
  const std::string victim = elsewhere.path() + "/victim";
  ASSERT_TRUE(plat::WriteWholeFileAtomic(plat::FromNativePath(victim), "precious"));
  std::error_code ec;
  std::filesystem::create_symlink(victim, dir_.path() + "/channellist_dn.log", ec);
  if (ec) GTEST_SKIP() << "no symbolic links here: " << ec.message();
  LogLine("channellist_dn", "%s", "through the link?");
  std::string kept;
  ASSERT_TRUE(plat::ReadWholeFile(plat::FromNativePath(victim), &kept));
  EXPECT_EQ(kept, "precious");
  EXPECT_TRUE(std::filesystem::is_symlink(dir_.path() + "/channellist_dn.log"));
  // Other logs are written as before.
  LogLine("channellist_state", "%s", "here");
  EXPECT_NE(ReadLog("channellist_state").find("\there\r\n"), std::string::npos);
}

#ifndef _WIN32
// An installed executable's folder is not the user's to write: the switch
// file and the logs are then in the prefix's log folder.
TEST_F(LogTest, SwitchAndLogsInThePrefixWhenNoneBesideTheExecutable) {
  const std::string logDir = plat::PrefixDir() + "/log";
  EXPECT_EQ(PrefixLogFolder(), plat::FromNativePath(logDir) + "\\");
  ASSERT_TRUE(plat::CreateDirectories(plat::FromNativePath(logDir)));
  ASSERT_TRUE(
      plat::WritePrivateProfileString("Debug", "open_channellist_log", "1",
                                      plat::FromNativePath(logDir + "/kivcdn_config.ini").c_str()));
  ReadLogSwitch();
  ASSERT_NE(g_logEnabled.load(), 0);
  LogLine("channellist_dn", "%s", "in the prefix");
  std::string text;
  ASSERT_TRUE(plat::ReadWholeFile(plat::FromNativePath(logDir + "/channellist_dn.log"), &text));
  EXPECT_NE(text.find("\tin the prefix\r\n"), std::string::npos) << text;
  EXPECT_FALSE(plat::PathExists(exeDir_ + "channellist_dn.log"));
  // A switch file beside the executable wins, and the logs are beside it again.
  SetSwitch("1");
  ReadLogSwitch();
  LogLine("channellist_dn", "%s", "beside");
  EXPECT_NE(ReadLog("channellist_dn").find("\tbeside\r\n"), std::string::npos);
}

// The switch is beside the executable but its folder cannot take a log
// file: the line goes into the prefix's log folder.
TEST_F(LogTest, LogThatTheExecutableFolderCannotTakeGoesToThePrefix) {
  SetSwitch("1");
  ReadLogSwitch();
  const std::string logDir = plat::PrefixDir() + "/log";
  struct Case {
    const char* name;
    std::function<bool()> refuse;  // false: the case cannot be made here
    std::function<void()> undo;
  } cases[] = {
      {"a folder where the log would be",
       [&] { return std::filesystem::create_directory(dir_.path() + "/channel_group.log"); },
       [] {}},
      {"a folder the user cannot write",
       [&] {
         std::filesystem::permissions(
             dir_.path(), std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
         plat::File probe;  // the superuser writes anyway
         if (!probe.Open(exeDir_ + "probe", plat::GENERIC_WRITE, 0, plat::CREATE_NEW)) return true;
         probe.Close();
         plat::DeleteFile(exeDir_ + "probe");
         return false;
       },
       [&] { std::filesystem::permissions(dir_.path(), std::filesystem::perms::owner_all); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(logDir);
    if (!c.refuse()) {
      c.undo();
      continue;
    }
    LogLine("channel_group", "%s", c.name);
    c.undo();
    std::string text;
    ASSERT_TRUE(plat::ReadWholeFile(plat::FromNativePath(logDir + "/channel_group.log"), &text));
    EXPECT_NE(text.find(std::string("\t") + c.name + "\r\n"), std::string::npos) << text;
  }
}
#endif

TEST_F(LogTest, LongMessageIsCutToTheLineBufferOnACharacterBoundary) {
  SetSwitch("1");
  ReadLogSwitch();
  // GBK characters (two bytes each) after one ASCII byte, longer than the buffer.
  std::string msg = "a";
  while (msg.size() < 5000) msg += "\xd6\xd0";
  LogLine("channel_group", "%s", msg.c_str());
  std::string text = ReadLog("channel_group");
  ASSERT_LE(text.size(), 4095u);  // the line and its NUL fit 4096 bytes
  ASSERT_GE(text.size(), 4090u);
  EXPECT_EQ(text.substr(text.size() - 2), "\r\n");
  // The time (19 bytes) and the TAB make 20 bytes in front, and CR LF adds 2 at the end, hence 22.
  std::string body = text.substr(20, text.size() - 22);
  // One ASCII byte plus whole pairs is always odd; the full 4073 bytes of room hold 1 + 2 * 2036.
  // An even length would mean half a character.
  EXPECT_EQ(body.size() % 2, 1u) << "a double-byte character was split";
}

// A writer that finds the file open in the other thread loses its line, so the number of lines is
// only bounded, by 2 * 200. What must hold is that each line present is whole and from a single
// writer.
TEST_F(LogTest, ConcurrentWritersNeverMixLines) {
  SetSwitch("1");
  ReadLogSwitch();
  auto writer = [](char c) {
    std::string payload(200, c);
    for (int i = 0; i < 200; ++i) LogLine("channellist_state", "%s", payload.c_str());
  };
  std::thread a(writer, 'A'), b(writer, 'B');
  a.join();
  b.join();
  std::string text = ReadLog("channellist_state");
  size_t lines = 0;
  for (size_t pos = 0; pos < text.size();) {
    size_t end = text.find("\r\n", pos);
    ASSERT_NE(end, std::string::npos);
    // Skips the 20 bytes of time and TAB, leaving the payload.
    std::string body = text.substr(pos + 20, end - pos - 20);
    EXPECT_TRUE(body == std::string(200, 'A') || body == std::string(200, 'B')) << body;
    pos = end + 2;
    ++lines;
  }
  EXPECT_GT(lines, 0u);
  EXPECT_LE(lines, 400u);
}

TEST_F(LogTest, ExeDirectoryWithoutBackslash) {
  plat::SetExePathForTesting("host");
  std::string dir = "unchanged";
  EXPECT_FALSE(GetExeDirectory(&dir));
  EXPECT_EQ(dir, "unchanged");
  plat::SetExePathForTesting(exeDir_ + "host");
  EXPECT_TRUE(GetExeDirectory(&dir));
  EXPECT_EQ(dir, exeDir_);
}

}  // namespace
