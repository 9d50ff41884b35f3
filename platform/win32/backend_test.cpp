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

// A library in the host's current directory never runs in the host: by name
// only the executable's folder, the system folders and PATH are searched.
TEST(Win32Library, ALibraryInTheCurrentDirectoryIsNotLoadedByName) {
  std::string probe;
  ASSERT_TRUE(ReadWholeFile(KIV_TEST_PROBE_LIBRARY, &probe));
  kivtest::TempPrefix p;
  kivtest::TempDir cwd;
  char old[MAX_PATH + 1];
  DWORD n = ::GetCurrentDirectoryA(sizeof old, old);
  ASSERT_TRUE(n > 0 && n < sizeof old);
  ASSERT_TRUE(::SetCurrentDirectoryA(cwd.path().c_str()));
  for (const char* name : {"vorl.dll", "zmod.dll", "kivprobe.dll"}) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(WriteWholeFileAtomic(cwd.path() + "\\" + name, probe));
    EXPECT_EQ(LoadLibrary(name), nullptr);
    // The same library in the prefix's system32 is found by name.
    ASSERT_TRUE(WriteWholeFileAtomic(p.System32Dir() + "\\" + name, probe));
    HMODULE h = LoadLibrary(name);
    ASSERT_NE(h, nullptr);
    EXPECT_NE(GetModuleFileName(h).find(p.System32Dir()), std::string::npos)
        << GetModuleFileName(h);
    EXPECT_NE(GetProcAddress(h, "KivProbe"), nullptr);
    EXPECT_TRUE(FreeLibrary(h));
  }
  // By path the named file loads, from any folder.
  HMODULE h = LoadLibrary((cwd.path() + "\\kivprobe.dll").c_str());
  EXPECT_NE(h, nullptr);
  if (h) FreeLibrary(h);
  // The system's libraries are still found by name.
  HMODULE k = LoadLibrary("shfolder.dll");
  EXPECT_NE(k, nullptr);
  if (k) FreeLibrary(k);
  ASSERT_TRUE(::SetCurrentDirectoryA(old));
}

// The runtime's own _wtoi64 is the reference for every character before the digits.
TEST(Win32Crt, WideIntegerSkipsTheRuntimesWhiteSpace) {
  std::string apart;
  for (unsigned c = 1; c <= 0xFFFF; ++c) {
    const wchar_t text[] = {static_cast<wchar_t>(c), L'4', L'2', L'\0'};
    if (Wtoi64(text) != ::_wtoi64(text)) apart += FormatString(" U+%04X", c);
  }
  EXPECT_EQ(apart, "");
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
