/*
 * Checks where the download module is looked for and what the fetcher over it hands back, using
 * real libraries copied into temporary folders and a loopback HTTP server. One fixture builds a
 * tree of candidate folders and tests which copy gets loaded; the other registers the test module
 * with the server's address and tests the texts, refusals, deadlines and stops. Both work inside a
 * temporary prefix that has to be in place before the registry is written, so its members are
 * declared first. Two tests add a second thread to overlap fetches.
 */
#include "fetch/module_fetcher.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "fetch/download_module.h"
#include "fetch/fetcher_test_support.h"
#include "fetch/test_http_server.h"
#include "platform/paths.h"
#include "platform/testing/path_overrides.h"
#include "platform/testing/temp_prefix.h"

namespace {

// "ZMOD模块加载失败!"
const char kBoxLine[] = "[ZMOD.DLL] ZMOD\xc4\xa3\xbf\xe9\xbc\xd3\xd4\xd8\xca\xa7\xb0\xdc!";

// Probes with the bare name, which dlopen looks up on the system's library path. A copy found
// there could satisfy a search that a test expects to fail.
bool ZmodOnSystemPath() {
  void* h = dlopen("libzmod.so", RTLD_NOW | RTLD_LOCAL);
  if (h != nullptr) dlclose(h);
  return h != nullptr;
}

// Folders for the search:  root/top/own (this library), root/exe (the host),
// root/reg (named in the registry), root/top (parent of this library's folder)
// and <prefix>/windows/system32 (found by name).
class DownloadModuleSearch : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip in SetUp leaves hint_ null and the test body unrun, but TearDown still runs.
    if (ZmodOnSystemPath()) GTEST_SKIP() << "a libzmod.so is on the system search path";
    // The order matters: mkdir makes one level at a time, so "/top" has to come before "/top/own".
    for (const char* d : {"/top", "/top/own", "/exe", "/reg"})
      mkdir((root_.path() + d).c_str(), 0700);
    // Nothing is created at exe/host. Its folder is what counts, because Place("exe") puts a copy
    // of the module there.
    plat::SetExePathForTesting(plat::FromNativePath(root_.path() + "/exe/host"));
    // The module that stands for this library: any library loaded from its folder.
    ASSERT_TRUE(kivtest::CopyNative(KIV_TEST_VORL, Own("libkivhint.so")));
    hint_ = plat::LoadLibrary(plat::FromNativePath(Own("libkivhint.so")).c_str());
    ASSERT_NE(hint_, nullptr);
  }
  // Also runs after a skip or a failed assertion in SetUp, hence the null check. The path override
  // is set through a free function and would outlive the fixture if it were not replaced here.
  void TearDown() override {
    if (hint_ != nullptr) plat::FreeLibrary(hint_);
    plat::SetExePathForTesting("");
  }

  std::string Own(const std::string& f) const { return root_.path() + "/top/own/" + f; }
  // Copies the test module as libzmod.so into the named folder. "system32" is resolved through the
  // prefix, any other name below root_: Place("reg") gives root/reg/libzmod.so. A failed copy is
  // reported with EXPECT, since ASSERT cannot be used in a function that returns a value.
  std::string Place(const std::string& where) const {
    std::string dir = where == "system32" ? prefix_.System32Dir() : root_.path() + "/" + where;
    std::string path = dir + "/libzmod.so";
    EXPECT_TRUE(kivtest::CopyNative(KIV_TEST_ZMOD, path));
    return path;
  }
  void RegisterAt(const std::string& nativeLib) {
    kivtest::RegisterSibling(CDownloadModule::kRegistryKey, nativeLib, "", "");
  }

  // env_ is built from this folder, so prefix_ must be declared before it; destruction then runs
  // the other way round.
  kivtest::TempPrefix prefix_;
  kivtest::PrefixEnv env_{prefix_.dir()};
  kivtest::TempDir root_;
  plat::HMODULE hint_ = nullptr;
};

// Each row removes the previous winner: the first place in the order wins.
TEST_F(DownloadModuleSearch, FirstPlaceInTheOrderWins) {
  // paths[i] belongs to order[i], so paths[2] is the copy in "reg", the one the registry names.
  // All five copies exist at the start and each pass deletes its winner: pass 0 expects top/own,
  // pass 1 exe, pass 4 system32.
  std::vector<std::string> order = {"top/own", "exe", "reg", "top", "system32"};
  std::vector<std::string> paths;
  for (const std::string& w : order) paths.push_back(Place(w));
  RegisterAt(paths[2]);
  for (size_t i = 0; i < order.size(); ++i) {
    SCOPED_TRACE("winner " + order[i]);
    // A new object for each pass: one that is still loaded returns from Load at once and would not
    // look at the next place.
    CDownloadModule m;
    ASSERT_TRUE(m.Load(hint_));
    EXPECT_EQ(m.LoadedPath(), plat::FromNativePath(paths[i]));
    EXPECT_NE(m.Gx(), nullptr);
    EXPECT_NE(m.Fx(), nullptr);
    EXPECT_NE(m.Glm(), nullptr);
    EXPECT_TRUE(m.Load(hint_));  // loaded: returns at once
    EXPECT_EQ(m.LoadedPath(), plat::FromNativePath(paths[i]));
    m.Unload();
    EXPECT_FALSE(m.IsLoaded());
    EXPECT_EQ(m.Gx(), nullptr);
    // After pass 2 the registry still names the deleted copy in root/reg, so passes 3 and 4 also
    // show that a registered path without a file is passed over.
    std::remove(paths[i].c_str());
  }
  testing::internal::CaptureStderr();
  CDownloadModule m;
  EXPECT_FALSE(m.Load(hint_));
  EXPECT_NE(testing::internal::GetCapturedStderr().find(kBoxLine), std::string::npos);
}

// Without a hint (a fetch) the folder of this library is not searched, and the
// parent folder is the executable's.
TEST_F(DownloadModuleSearch, FetchSearchesWithoutTheHint) {
  // This copy is a decoy that only a search with the hint would find.
  Place("top/own");
  // The host is root/exe/host, so the parent of its folder is root itself. No copy is put in
  // root/exe, which comes earlier in the order.
  std::string parentOfExe = root_.path() + "/libzmod.so";
  ASSERT_TRUE(kivtest::CopyNative(KIV_TEST_ZMOD, parentOfExe));
  CModuleFetcher fetcher;
  // No source: no text, but the module loads.
  EXPECT_FALSE(fetcher.Fetch("x.xml.gz").owned());
  EXPECT_EQ(fetcher.LoadedPath(), plat::FromNativePath(parentOfExe));
  fetcher.Unload();
  EXPECT_FALSE(fetcher.IsLoaded());
}

// Stores the same bytes under two value types, so the type alone decides. The second Load is made
// on the same object, which shows that a failed one does not keep it from trying again.
TEST_F(DownloadModuleSearch, RegistryValueMustBeAString) {
  std::string reg = Place("reg");
  plat::RegKey k;
  ASSERT_EQ(k.Create(CDownloadModule::kRegistryKey), ERROR_SUCCESS);
  std::string value = plat::FromNativePath(reg);
  // The null name selects the key's default value, and the size counts the terminating zero.
  k.SetValue(nullptr, plat::REG_BINARY, value.c_str(), static_cast<uint32_t>(value.size() + 1));
  testing::internal::CaptureStderr();
  CDownloadModule m;
  EXPECT_FALSE(m.Load(hint_));
  EXPECT_NE(testing::internal::GetCapturedStderr().find(kBoxLine), std::string::npos);
  k.SetValue(nullptr, plat::REG_EXPAND_SZ, value.c_str(), static_cast<uint32_t>(value.size() + 1));
  EXPECT_TRUE(m.Load(hint_));
  EXPECT_EQ(m.LoadedPath(), value);
}

TEST_F(DownloadModuleSearch, NoneFoundShowsTheMessageBoxOnEveryTry) {
  CModuleFetcher fetcher;
  testing::internal::CaptureStderr();
  EXPECT_FALSE(fetcher.LoadModule(hint_));
  ListBuffer none = fetcher.Fetch("channels_fixed.xml.gz");
  EXPECT_EQ(none.data(), nullptr);
  EXPECT_FALSE(none.owned());
  std::string err = testing::internal::GetCapturedStderr();
  size_t first = err.find(kBoxLine);
  ASSERT_NE(first, std::string::npos);
  // Searching from first + 1 finds a second box, the one Fetch caused: a failed load is not
  // remembered, and the next call searches again.
  EXPECT_NE(err.find(kBoxLine, first + 1), std::string::npos);
  EXPECT_EQ(fetcher.StatusText(), "");
  // A null hint fails at once, without searching.
  testing::internal::CaptureStderr();
  EXPECT_FALSE(fetcher.LoadModule(nullptr));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  // Found later: the next fetch loads it.
  Place("exe");
  EXPECT_TRUE(fetcher.LoadModule(hint_));
  EXPECT_TRUE(fetcher.IsLoaded());
}

// ---- Texts from the module ------------------------------------------------

class ModuleFetcherTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server_.ok());
    // Nothing is loaded here. The first Fetch finds the module through the registry, so a test can
    // look at the state before that. The short time-out keeps the stalled download brief.
    kivtest::RegisterSibling(CDownloadModule::kRegistryKey, KIV_TEST_ZMOD, server_.BaseUrl(), "1");
  }
  // Copies the borrowed text at once, since it lasts only until this thread's next Fetch. present
  // tells a missing text from an empty one, as both come back as an empty string.
  std::string FetchText(const char* name, bool* present) {
    ListBuffer t = fetcher_.Fetch(name);
    EXPECT_FALSE(t.owned());
    *present = static_cast<bool>(t);
    return t ? std::string(t.data()) : std::string();
  }

  kivtest::TempPrefix prefix_;
  kivtest::PrefixEnv env_{prefix_.dir()};
  kivtest::LoopbackHttpServer server_;
  // Declared last and so destroyed first: the module is unloaded while the server and the prefix
  // still exist.
  CModuleFetcher fetcher_;
};

TEST_F(ModuleFetcherTest, HandsOnTheModulesText) {
  using kivtest::Reply;
  using kivtest::Route;
  const std::string text = kivtest::ListText("module", 30000);
  const std::string gz = kivtest::Gzip(text);
  server_.Set("/gz.xml.gz", Route{Reply::kServe, gz, "", ""});
  server_.Set("/plain.xml.gz", Route{Reply::kServe, "<plain/>", "", ""});
  server_.Set("/cut.xml.gz", Route{Reply::kServe, gz.substr(0, gz.size() / 2), "", ""});
  server_.Set("/reset.xml.gz", Route{Reply::kResetMidBody, gz, "", ""});
  server_.Set("/stall.xml.gz", Route{Reply::kStall, gz, "", ""});
  // The module unpacks gzip and passes plain text through. Half a gzip stream, a reset, a stall
  // and a name without a route all give no text, as there is no older copy to fall back on.
  struct Case {
    const char* name;
    bool present;
    std::string text;
  } cases[] = {
      {"gz.xml.gz", true, text},   {"plain.xml.gz", true, "<plain/>"},
      {"cut.xml.gz", false, ""},   {"reset.xml.gz", false, ""},
      {"stall.xml.gz", false, ""}, {"missing.xml.gz", false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    bool present = false;
    std::string got = FetchText(c.name, &present);
    EXPECT_EQ(present, c.present);
    EXPECT_EQ(got, c.text);
    EXPECT_EQ(fetcher_.StatusText(), "");
  }
  bool present = true;
  FetchText(nullptr, &present);
  EXPECT_FALSE(present);
  EXPECT_TRUE(fetcher_.SetMode(1));  // ignored: still asks the module
  FetchText("gz.xml.gz", &present);
  EXPECT_TRUE(present);
  // One request came from the table and one after SetMode(1). A mode that suppressed downloads
  // would leave the count at 1.
  EXPECT_EQ(server_.Log("/gz.xml.gz").requests, 2);
}

TEST_F(ModuleFetcherTest, RefusesNamesThatAreNoBareFileName) {
  using kivtest::Reply;
  using kivtest::Route;
  // The second column is the request path the name would turn into. A body is served there, so a
  // name let through would give a text and show up in the log. "a..xml" has no separator and is
  // refused for its two dots.
  const std::pair<const char*, const char*> names[] = {
      {"../secret.xml", "/..%2Fsecret.xml"},
      {"..\\secret.xml", "/..%5Csecret.xml"},
      {"sub/a.xml", "/sub%2Fa.xml"},
      {"sub\\a.xml", "/sub%5Ca.xml"},
      {"a..xml", "/a..xml"},
  };
  for (const auto& [name, path] : names) {
    SCOPED_TRACE(name);
    server_.Set(path, Route{Reply::kServe, "<secret/>", "", ""});
    bool present = true;
    FetchText(name, &present);
    EXPECT_FALSE(present);
    EXPECT_EQ(server_.Log(path).requests, 0);
  }
}

TEST_F(ModuleFetcherTest, TotalDeadlineEndsATricklingDownload) {
  using kivtest::Reply;
  using kivtest::Route;
  // Raises the low-speed time-out so that it cannot be what ends the download. The test relies on
  // the module path and address from SetUp staying registered when both are passed empty.
  kivtest::RegisterSibling(CDownloadModule::kRegistryKey, "", "", "60");
  plat::RegKey k;
  ASSERT_EQ(k.Create(CDownloadModule::kRegistryKey), ERROR_SUCCESS);
  k.SetString("total_timeout", "1");
  server_.Set("/slow.xml", Route{Reply::kTrickle, kivtest::ListText("slow", 3000), "", ""});
  auto t0 = std::chrono::steady_clock::now();
  bool present = true;
  FetchText("slow.xml", &present);
  auto elapsed = std::chrono::steady_clock::now() - t0;
  EXPECT_FALSE(present);
  // The lower bound rules out a fetch that failed at once; the upper one lies far below the 60 set
  // above.
  EXPECT_GE(elapsed, std::chrono::milliseconds(900));
  EXPECT_LT(elapsed, std::chrono::seconds(5));
}

// A stopped fetcher ends a running "GX" (the stand-in has "StopGX") and asks
// the module for nothing more until the flag is cleared.
TEST_F(ModuleFetcherTest, StopFlagEndsARunningGx) {
  using kivtest::Reply;
  using kivtest::Route;
  kivtest::RegisterSibling(CDownloadModule::kRegistryKey, "", "", "60");  // only Stop ends it
  server_.Set("/slow.xml", Route{Reply::kTrickle, kivtest::ListText("slow", 3000), "", ""});
  server_.Set("/a.xml", Route{Reply::kServe, "<a/>", "", ""});
  bool present = true;
  std::thread worker([&] { present = static_cast<bool>(fetcher_.Fetch("slow.xml")); });
  auto waitStart = std::chrono::steady_clock::now();
  // The stop has to meet a "GX" in the middle of a body, so wait until the server reports one, for
  // ten seconds at most.
  while (!server_.Stalling() &&
         std::chrono::steady_clock::now() - waitStart < std::chrono::seconds(10)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(server_.Stalling());
  auto t0 = std::chrono::steady_clock::now();
  fetcher_.SetStopFlag(true);
  worker.join();
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(2));
  EXPECT_FALSE(present);
  EXPECT_TRUE(fetcher_.StopFlag());

  bool got = true;
  FetchText("a.xml", &got);
  EXPECT_FALSE(got);
  EXPECT_EQ(server_.Log("/a.xml").requests, 0);
  fetcher_.SetStopFlag(false);  // a second Start
  EXPECT_EQ(FetchText("a.xml", &got), "<a/>");

  // The stop request goes with the unload: another user of the same module
  // fetches as before.
  CModuleFetcher other;
  // Loaded before the stop, so the module stays in memory through fetcher_'s Unload, and a stop
  // request left standing would still block the fetch below.
  ASSERT_TRUE(other.Fetch("a.xml"));
  fetcher_.SetStopFlag(true);
  fetcher_.Unload();
  ListBuffer again = other.Fetch("a.xml");
  ASSERT_TRUE(again);
  EXPECT_STREQ(again.data(), "<a/>");
}

// Stopped while the module is not loaded yet: the fetch does not load it.
TEST_F(ModuleFetcherTest, StopFlagBeforeTheFirstFetch) {
  // No route is set for a.xml, so the absent text proves little by itself. IsLoaded shows that the
  // flag was looked at before the module.
  fetcher_.SetStopFlag(true);
  bool present = true;
  FetchText("a.xml", &present);
  EXPECT_FALSE(present);
  EXPECT_FALSE(fetcher_.IsLoaded());
}

// The text of one thread stays valid while another thread fetches.
TEST_F(ModuleFetcherTest, TextStaysValidUntilTheThreadsNextFetch) {
  using kivtest::Reply;
  using kivtest::Route;
  server_.Set("/a.xml", Route{Reply::kServe, "<a>first</a>", "", ""});
  server_.Set("/b.xml", Route{Reply::kServe, "<b>second</b>", "", ""});
  // Held as a borrowed buffer and read after the other thread has fetched; a buffer shared by both
  // threads would hold the second text by then.
  ListBuffer a = fetcher_.Fetch("a.xml");
  ASSERT_NE(a.data(), nullptr);
  std::string other;
  std::thread t([&] {
    ListBuffer b = fetcher_.Fetch("b.xml");
    other = b ? b.data() : "";
  });
  t.join();
  EXPECT_STREQ(a.data(), "<a>first</a>");
  EXPECT_EQ(other, "<b>second</b>");
}

}  // namespace
