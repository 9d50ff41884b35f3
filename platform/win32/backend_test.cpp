// What the Win32 backend adds to the shared platform tests: the test prefix as
// a private stand-in for the machine's Windows state, the system's loader and
// message queue, and the manual clock over real waits.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "platform/clock.h"
#include "platform/crt.h"
#include "platform/file.h"
#include "platform/library.h"
#include "platform/paths.h"
#include "platform/registry.h"
#include "platform/testing/manual_clock.h"
#include "platform/testing/temp_prefix.h"
#include "platform/thread.h"
#include "platform/win32_headers.h"

namespace plat {
namespace {

std::string RealWindowsDirectory() {
  char buf[MAX_PATH + 1];
  UINT n = ::GetWindowsDirectoryA(buf, sizeof buf);
  return std::string(buf, n);
}

TEST(Win32Prefix, StandsInForTheWindowsDirectoryAndAppData) {
  {
    kivtest::TempPrefix p;
    EXPECT_EQ(GetWindowsDirectory(), p.dir() + "\\windows");
    EXPECT_EQ(GetAppDataFolder(), p.dir() + "\\appdata\\roaming");
    EXPECT_TRUE(IsDirectory(GetAppDataFolder()));
    p.WriteFile("system.ini", "[system]\nappdata=0\n");
    EXPECT_EQ(GetAppDataFolder(), "");
  }
  // Without a test prefix the system's own folders are used.
  EXPECT_EQ(GetWindowsDirectory(), RealWindowsDirectory());
  EXPECT_FALSE(GetAppDataFolder().empty());
}

TEST(Win32Prefix, RegistryOfATestIsPrivateAndDroppedAfterwards) {
  const char* key = "KivChannelListGet.TestOnly\\Sub";
  {
    kivtest::TempPrefix p;
    RegKey k;
    ASSERT_EQ(k.Create(key), ERROR_SUCCESS);
    ASSERT_EQ(k.SetString("country", "cn"), ERROR_SUCCESS);
    EXPECT_TRUE(RegKeyExists(key));
    // The machine's own HKEY_CLASSES_ROOT never sees it.
    HKEY h = nullptr;
    EXPECT_NE(::RegOpenKeyExA(HKEY_CLASSES_ROOT, key, 0, KEY_READ, &h), ERROR_SUCCESS);
  }
  kivtest::TempPrefix next;
  EXPECT_FALSE(RegKeyExists(key));
}

TEST(Win32Paths, SystemFormKeepsDoubleByteTrailBytes) {
  EXPECT_EQ(FromNativePath("C:/a/b\\c"), "C:\\a\\b\\c");
  // 0x95 0x5C is one GBK character whose second byte is a backslash.
  EXPECT_EQ(ToNativePath("C:\\a\x95\\b"), "C:\\a\x95\\b");
  EXPECT_EQ(FromNativePath("C:\\a\x95\\b"), "C:\\a\x95\\b");
}

TEST(Win32Library, TheSystemLoaderFindsLibrariesAndExports) {
  EXPECT_EQ(PlatformLibraryName("vorl.dll"), "vorl.dll");
  kivtest::TempPrefix p;
  EXPECT_EQ(LoadLibrary("\\nowhere\\zmod.dll"), nullptr);
  EXPECT_EQ(LoadLibrary("no_such_library_here.dll"), nullptr);
  HMODULE k = LoadLibrary("kernel32.dll");
  ASSERT_NE(k, nullptr);
  EXPECT_NE(GetProcAddress(k, "GetTickCount"), nullptr);
  EXPECT_EQ(GetProcAddress(k, "no_such_export"), nullptr);
  EXPECT_NE(GetModuleFileName(k).find("kernel32"), std::string::npos);
  EXPECT_TRUE(FreeLibrary(k));
  std::string own = GetModuleFileName(GetOwnModuleHandle());
  EXPECT_NE(own.find("platform_tests.exe"), std::string::npos) << own;
}

TEST(Win32Crt, MessageBoxOfATestDoesNotWaitForAButton) {
  kivtest::TempPrefix p;
  EXPECT_EQ(MessageBox("text", "caption", MB_OK | MB_ICONERROR), IDOK);
}

TEST(Win32Messages, WindowSystemMessagesComeThroughPeekAndWakeWaits) {
  ASSERT_TRUE(::PostThreadMessageA(GetCurrentThreadId(), WM_USER + 5, 7, 9));
  EXPECT_EQ(MsgWaitForMultipleObjects(0, nullptr, false, 1000, QS_ALLINPUT), WAIT_OBJECT_0);
  Message m;
  ASSERT_TRUE(PeekMessage(&m, true));
  EXPECT_EQ(m.id, static_cast<uint32_t>(WM_USER + 5));
  DispatchMessage(m);  // a thread message without a window: nothing to run
  EXPECT_FALSE(PeekMessage(&m, true));
}

TEST(Win32ManualClock, MessageWaitTimesOutOnTheManualClockAndWakesForMessages) {
  UseManualClock(5000);
  const uint32_t owner = GetCurrentThreadId();
  std::atomic<bool> posted{false};
  std::thread poster([&]() {
    while (TimedWaiterCount() == 0) std::this_thread::yield();
    Message m;
    m.id = 3;
    posted = PostThreadMessage(owner, m);
  });
  EXPECT_EQ(MsgWaitForMultipleObjects(0, nullptr, false, 60000, QS_ALLINPUT), WAIT_OBJECT_0);
  poster.join();
  EXPECT_TRUE(posted.load());
  Message got;
  ASSERT_TRUE(PeekMessage(&got, true));
  EXPECT_EQ(got.id, 3u);

  Handle ev = CreateEvent(true, false);
  std::atomic<uint32_t> result{0xDEAD};
  std::thread waiter([&]() { result = MsgWaitForMultipleObjects(1, &ev, false, 1000, 0); });
  while (TimedWaiterCount() == 0) std::this_thread::yield();
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_EQ(result.load(), 0xDEADu);  // real time passes, the manual clock does not
  AdvanceManualClock(1000);
  waiter.join();
  EXPECT_EQ(result.load(), WAIT_TIMEOUT);
  UseRealClock();
}

}  // namespace
}  // namespace plat
