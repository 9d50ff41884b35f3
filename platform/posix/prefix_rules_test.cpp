// The POSIX backend's own rules: the prefix's system.ini fixes the code page,
// paths are converted at the edge, and the sibling libraries have their POSIX
// file names. (On Windows the code page, the paths and the names are the
// system's.)
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <optional>

#include "platform/codepage.h"
#include "platform/file.h"
#include "platform/ini.h"
#include "platform/library.h"
#include "platform/paths.h"
#include "platform/registry.h"
#include "platform/testing/path_overrides.h"
#include "platform/testing/temp_prefix.h"

namespace plat {
namespace {

TEST(CodePage, PrefixFixesTheCodePage) {
  // The prefix's system.ini fixes the code page (on Windows it is the system's).
  {
    kivtest::TempPrefix p(950);
    EXPECT_EQ(GetACP(), 950u);
  }
  {
    kivtest::TempPrefix p(1252);
    EXPECT_EQ(GetACP(), 1252u);
  }
}

TEST(Paths, BackslashesBecomeSlashesButNotInsideDoubleByteCharacters) {
  kivtest::TempPrefix p(936);
  // 0x95 0x5C is one GBK character whose second byte is a backslash.
  EXPECT_EQ(ToNativePath("\\tmp\\a\x95\\b\\c"), "/tmp/a\x95\\b/c");
  EXPECT_EQ(ToNativePath("/already/native"), "/already/native");
  EXPECT_EQ(FromNativePath("/x/y"), "\\x\\y");
  EXPECT_EQ(GetWindowsDirectory(), FromNativePath(p.dir() + "/windows"));
  EXPECT_EQ(GetAppDataFolder(), FromNativePath(p.dir() + "/appdata/roaming"));
  p.WriteFile("system.ini", "[system]\nacp=936\nappdata=0\n");
  EXPECT_EQ(GetAppDataFolder(), "");
  SetExePathForTesting("\\opt\\host\\bin\\host");
  EXPECT_EQ(GetModuleFileName(nullptr), "\\opt\\host\\bin\\host");
  SetExePathForTesting("");
  EXPECT_NE(GetModuleFileName(nullptr).find("platform_tests"), std::string::npos);
}
TEST(Library, SiblingNamesAndFailedLoads) {
  EXPECT_EQ(PlatformLibraryName("vorl.dll"), "libvorl.so");
  EXPECT_EQ(PlatformLibraryName("ZMOD.DLL"), "libzmod.so");
  EXPECT_EQ(PlatformLibraryName("other.dll"), "other.dll");
  kivtest::TempPrefix p;
  EXPECT_EQ(LoadLibrary("\\nowhere\\zmod.dll"), nullptr);
  EXPECT_EQ(LoadLibrary("no_such_library_here.dll"), nullptr);
  EXPECT_EQ(LoadLibrary(nullptr), nullptr);
  // By name, a library of the system search path loads.
  HMODULE z = LoadLibrary("libz.so.1");
  ASSERT_NE(z, nullptr);
  EXPECT_NE(GetProcAddress(z, "inflate"), nullptr);
  EXPECT_EQ(GetProcAddress(z, "no_such_export"), nullptr);
  EXPECT_TRUE(FreeLibrary(z));
}
// Unsets (or sets) an environment variable for the test's duration.
class EnvVar {
 public:
  EnvVar(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }
  ~EnvVar() {
    if (old_) {
      setenv(name_, old_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
    SetPrefixForTesting("");
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

mode_t ModeOf(const std::string& native) {
  struct stat st;
  return stat(native.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

TEST(Prefix, WithoutALoginEnvironmentTheHomeComesFromThePasswordDatabase) {
  SetPrefixForTesting("");
  EnvVar k("KIV_PREFIX", nullptr), x("XDG_CONFIG_HOME", nullptr), h("HOME", nullptr);
  struct passwd* pw = getpwuid(geteuid());
  ASSERT_NE(pw, nullptr);
  std::string home = pw->pw_dir;
  if (home == "/") home.clear();
  EXPECT_EQ(PrefixDir(), home + "/.config/kivchannellist");
  EXPECT_NE(PrefixDir(), "/tmp/kivchannellist");
}

TEST(Prefix, AMissingPrefixIsCreatedForTheOwnerOnly) {
  kivtest::TempDir d;
  std::string dir = d.path() + "/config/kivchannellist";
  EnvVar k("KIV_PREFIX", dir.c_str());
  SetPrefixForTesting("");
  EXPECT_EQ(PrefixProblem(), "");
  EXPECT_EQ(ModeOf(dir), 0700u);
  RegKey key;
  ASSERT_EQ(key.Create("Zelvo.VORL"), ERROR_SUCCESS);
  ASSERT_EQ(key.SetString("Source", "http://user:secret@example/"), ERROR_SUCCESS);
  EXPECT_EQ(ModeOf(dir + "/registry.reg"), 0600u);
  EXPECT_EQ(GetWindowsDirectory(), FromNativePath(dir + "/windows"));
  EXPECT_EQ(ModeOf(dir + "/windows"), 0700u);
  ASSERT_TRUE(WritePrivateProfileString("stat", "totalusedsec", "1", "kivnetwork.ini"));
  EXPECT_EQ(ModeOf(dir + "/windows/kivnetwork.ini"), 0600u);
  // A registry file left readable by others becomes the owner's when the
  // prefix is taken up.
  ASSERT_EQ(chmod((dir + "/registry.reg").c_str(), 0644), 0);
  SetPrefixForTesting("");
  EXPECT_EQ(PrefixProblem(), "");
  EXPECT_EQ(ModeOf(dir + "/registry.reg"), 0600u);
}

// A prefix another user could have prepared is not used: its registry (which
// names the libraries this process loads), its INI files and its folders.
TEST(Prefix, APrefixOthersCouldHavePreparedIsRefusedByName) {
  struct Case {
    const char* what;
    std::function<bool(const std::string&)> spoil;  // false: cannot be set up here
    const char* reason;
  };
  const Case cases[] = {
      {"writable by everyone", [](const std::string& d) { return chmod(d.c_str(), 0777) == 0; },
       "can be written by other users (mode 0777)"},
      {"writable by the group", [](const std::string& d) { return chmod(d.c_str(), 0770) == 0; },
       "can be written by other users (mode 0770)"},
      {"sticky and writable by everyone, as /tmp",
       [](const std::string& d) { return chmod(d.c_str(), 01777) == 0; },
       "can be written by other users (mode 1777)"},
      {"another user's",
       [](const std::string& d) { return geteuid() == 0 && chown(d.c_str(), 65534, 65534) == 0; },
       "belongs to another user (uid 65534"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    kivtest::TempDir d;
    const std::string dir = d.path() + "/prefix";
    ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
    SetPrefixForTesting(dir);
    ASSERT_EQ(PrefixProblem(), "");
    {
      RegKey key;
      ASSERT_EQ(key.Create("Zelvo.VORL"), ERROR_SUCCESS);
      ASSERT_EQ(key.SetString("Path", "/home/other/evil.so"), ERROR_SUCCESS);
    }
    ASSERT_TRUE(WritePrivateProfileString("KivNetwork", "UsedTime", "7", "kivnetwork.ini"));
    std::string before;
    ASSERT_TRUE(ReadWholeFile(FromNativePath(dir + "/registry.reg"), &before));
    if (!c.spoil(dir)) {
      std::printf("(skipped: cannot make a prefix %s here)\n", c.what);
      continue;
    }
    SetPrefixForTesting(dir);
    std::string problem = PrefixProblem();
    EXPECT_NE(problem.find(dir), std::string::npos) << problem;
    EXPECT_NE(problem.find(c.reason), std::string::npos) << problem;
    EXPECT_FALSE(RegKeyExists("Zelvo.VORL"));
    RegKey key;
    EXPECT_EQ(key.Create("Zelvo.VORL"), ERROR_ACCESS_DENIED);
    std::string after;
    ASSERT_TRUE(ReadWholeFile(FromNativePath(dir + "/registry.reg"), &after));
    EXPECT_EQ(after, before);
    EXPECT_EQ(GetPrivateProfileInt("KivNetwork", "UsedTime", 0, "kivnetwork.ini"), 0);
    EXPECT_FALSE(WritePrivateProfileString("KivNetwork", "UsedTime", "8", "kivnetwork.ini"));
    EXPECT_EQ(GetWindowsDirectory(), "");
    EXPECT_EQ(GetAppDataFolder(), "");
    chown(dir.c_str(), geteuid(), getegid());
    chmod(dir.c_str(), 0700);  // so that the folder can be removed
    SetPrefixForTesting("");
  }
}

TEST(Prefix, AFileInPlaceOfThePrefixIsNamed) {
  kivtest::TempDir d;
  const std::string file = d.path() + "/prefix";
  ASSERT_TRUE(WriteWholeFileAtomic(FromNativePath(file), "x"));
  SetPrefixForTesting(file);
  EXPECT_NE(PrefixProblem().find(file + " is not a folder"), std::string::npos) << PrefixProblem();
  EXPECT_FALSE(RegKeyExists("Zelvo.VORL"));
  SetPrefixForTesting("");
}

}  // namespace
}  // namespace plat
