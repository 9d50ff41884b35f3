// The file sharing rules and the registry store seen from another process (a
// forked child). On Windows both are the system's own.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "platform/file.h"
#include "platform/paths.h"
#include "platform/registry.h"
#include "platform/testing/temp_prefix.h"

namespace plat {
namespace {

std::string PathIn(const kivtest::TempDir& d, const char* name) {
  return FromNativePath(d.path()) + "\\" + name;
}

TEST(FileSharing, RefusedAcrossProcesses) {
  kivtest::TempDir d;
  std::string p = PathIn(d, "log.txt");
  File mine;
  ASSERT_TRUE(mine.Open(p, GENERIC_WRITE, 0, OPEN_ALWAYS));
  pid_t pid = fork();
  if (pid == 0) {
    File other;
    bool opened = other.Open(p, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING);
    _exit(opened ? 1 : 0);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the other process opened a file held without sharing";
  mine.Close();
  pid = fork();
  if (pid == 0) {
    File other;
    _exit(other.Open(p, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING) ? 0 : 1);
  }
  waitpid(pid, &status, 0);
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

// A reader in another process sees either the old or the new store, never a
// torn one, while this process rewrites it many times.
TEST(Registry, WritesReplaceTheStoreAtomically) {
  kivtest::TempPrefix prefix;
  RegKey k;
  ASSERT_EQ(k.Create("Zelvo.VORL"), ERROR_SUCCESS);
  std::string big(3000, 'x');
  ASSERT_EQ(k.SetString("v", big + "0"), ERROR_SUCCESS);
  pid_t pid = fork();
  if (pid == 0) {
    int bad = 0;
    for (int i = 0; i < 400; ++i) {
      RegKey r;
      if (r.Open("Zelvo.VORL") != ERROR_SUCCESS) {
        ++bad;
        continue;
      }
      char buf[4096];
      uint32_t type, size = sizeof buf;
      if (r.QueryValue("v", &type, buf, &size) != ERROR_SUCCESS || size != 3002 ||
          std::string(buf, 3000) != std::string(3000, 'x'))
        ++bad;
    }
    _exit(bad == 0 ? 0 : 1);
  }
  for (int i = 1; i < 60; ++i) k.SetString("v", big + std::to_string(i % 10));
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace plat
