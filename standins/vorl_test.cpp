// The file-service stand-in as a host loads it (libvorl.so, from the build
// tree), against the loopback HTTP server: the side file of validators never
// serves another body, two writers on one cache, pieces of killed writers, and
// a source setting it cannot read.
#include "standins/vorl.h"

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "fetch/file_service_sink.h"
#include "fetch/gzip_test_support.h"
#include "fetch/test_http_server.h"
#include "platform/registry.h"
#include "platform/testing/temp_prefix.h"
#include "standins/local_store.h"

namespace {

using kivtest::Reply;
using kivtest::Route;

std::string Read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void Write(const std::string& path, const std::string& data) {
  std::ofstream(path, std::ios::binary) << data;
}

bool Exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

void MakeOld(const std::string& path) {
  struct timeval times[2] = {{time(nullptr) - 3600, 0}, {time(nullptr) - 3600, 0}};
  utimes(path.c_str(), times);
}

class VorlStandIn : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("KIV_PREFIX", prefix_.dir().c_str(), 1);
    lib_ = dlopen(KIV_TEST_VORL, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib_, nullptr) << dlerror();
    getfile_ = reinterpret_cast<decltype(&getfile)>(dlsym(lib_, "getfile"));
    init_ = reinterpret_cast<decltype(&Initialize)>(dlsym(lib_, "Initialize"));
    uninit_ = reinterpret_cast<decltype(&Uninitialize)>(dlsym(lib_, "Uninitialize"));
    ASSERT_TRUE(getfile_ && init_ && uninit_);
    init_();
    ASSERT_TRUE(server_.ok());
    Source(server_.BaseUrl());
  }
  void TearDown() override {
    if (uninit_ != nullptr) uninit_();
    if (lib_ != nullptr) dlclose(lib_);
    ::unsetenv("KIV_PREFIX");
  }
  void Source(const std::string& url) {
    plat::RegKey k;
    ASSERT_EQ(k.Create("Zelvo.VORL"), ERROR_SUCCESS);
    k.SetString("source", url);
    k.SetString("connect_timeout", "5");
  }
  std::string Local(const std::string& name) const { return dir_.path() + "/" + name; }
  int Get(const std::string& name) { return getfile_(name.c_str(), Local(name).c_str(), nullptr); }

  kivtest::TempPrefix prefix_;
  kivtest::TempDir dir_;
  kivtest::LoopbackHttpServer server_;
  void* lib_ = nullptr;
  decltype(&getfile) getfile_ = nullptr;
  decltype(&Initialize) init_ = nullptr;
  decltype(&Uninitialize) uninit_ = nullptr;
};

std::string List(const std::string& tag) {
  return kivtest::Gzip("<?xml version=\"1.0\"?><Channels v=\"" + tag + "\"/>");
}

// Another process replaced the copy after this one had written the side file:
// the side file describes a body that is no longer there and is not used, so
// the server's 304 cannot keep the other body.
TEST_F(VorlStandIn, ASideFileOfAnotherBodyIsIgnored) {
  const std::string a = List("a");
  const std::string b = List("b");
  server_.Set("/channels_fixed.xml.gz", Route{Reply::kServe, a, "\"a\"", ""});
  ASSERT_EQ(Get("channels_fixed.xml.gz"), kVorlResultOk);
  ASSERT_EQ(Read(Local("channels_fixed.xml.gz")), a);
  ASSERT_EQ(Get("channels_fixed.xml.gz"), kVorlResultOk);  // unchanged: a 304
  EXPECT_EQ(server_.Log("/channels_fixed.xml.gz").ifNoneMatch, "\"a\"");
  EXPECT_EQ(server_.Log("/channels_fixed.xml.gz").notModified, 1);

  Write(Local("channels_fixed.xml.gz"), b);  // the other writer's body, A's side file
  ASSERT_EQ(Get("channels_fixed.xml.gz"), kVorlResultOk);
  EXPECT_EQ(server_.Log("/channels_fixed.xml.gz").ifNoneMatch, "");
  EXPECT_EQ(Read(Local("channels_fixed.xml.gz")), a);
  ASSERT_EQ(Get("channels_fixed.xml.gz"), kVorlResultOk);
  EXPECT_EQ(server_.Log("/channels_fixed.xml.gz").ifNoneMatch, "\"a\"");
}

// Two writers on one cache while the list changes under them: after every
// round a further download ends with the server's current list, never with a
// stale copy that a wrong validator keeps.
TEST_F(VorlStandIn, TwoWritersKeepCopyAndValidatorTogether) {
  const std::string bodies[] = {List("a"), List("b")};
  const std::string etags[] = {"\"a\"", "\"b\""};
  const std::string name = "channels_frequentvary.xml.gz";
  for (int round = 0; round < 40; ++round) {
    const int now = round % 2;
    server_.Set("/" + name, Route{Reply::kServe, bodies[1 - now], etags[1 - now], ""});
    std::thread other([&] { Get(name); });
    std::this_thread::sleep_for(std::chrono::microseconds(200 * (round % 7)));
    server_.Set("/" + name, Route{Reply::kServe, bodies[now], etags[now], ""});
    Get(name);
    other.join();
    ASSERT_EQ(Get(name), kVorlResultOk);
    ASSERT_EQ(Read(Local(name)), bodies[now]) << "round " << round;
  }
}

// Pieces of writers that were killed are removed by the next download into
// that cache; a piece its live writer holds is kept, however old it looks.
TEST_F(VorlStandIn, PiecesOfKilledWritersAreRemoved) {
  const std::string name = "channels_timevary.xml.gz";
  const std::string stored = Local(name);
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    sib::PendingFile piece(stored);
    char ok = piece.Write(std::string(1000, 'x')) ? 1 : 0;
    (void)!write(ready[1], &ok, 1);
    pause();
    _exit(0);
  }
  // The writer ends with the test, whatever the test's outcome.
  struct Reaper {
    pid_t pid;
    ~Reaper() {
      if (pid > 0) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
      }
    }
  } reaper{child};
  close(ready[1]);  // a writer that dies before its answer ends the read
  char ok = 0;
  const ssize_t got = read(ready[0], &ok, 1);
  close(ready[0]);
  ASSERT_EQ(got, 1);
  ASSERT_EQ(ok, 1);

  std::vector<std::string> pieces;
  for (DIR* d = opendir(dir_.path().c_str()); d != nullptr;) {
    dirent* e = readdir(d);
    if (e == nullptr) {
      closedir(d);
      break;
    }
    if (std::string(e->d_name).find(".part-") != std::string::npos) {
      pieces.push_back(Local(e->d_name));
    }
  }
  ASSERT_EQ(pieces.size(), 1u);
  const std::string live = pieces[0];
  MakeOld(live);
  const std::string dead = stored + ".part-Ab12Cd";
  const std::string deadMeta = stored + ".meta.part-Zz99Yy";
  const std::string fresh = stored + ".part-New123";
  const std::string otherName = Local("channels_fixed.xml.gz.part-Old123");
  const std::string noPiece = Local("notes.part-1");
  for (const std::string& p : {dead, deadMeta, fresh, otherName, noPiece}) Write(p, "piece");
  for (const std::string& p : {dead, deadMeta, otherName, noPiece}) MakeOld(p);

  server_.Set("/" + name, Route{Reply::kServe, List("t"), "", ""});
  ASSERT_EQ(Get(name), kVorlResultOk);
  EXPECT_FALSE(Exists(dead));
  EXPECT_FALSE(Exists(deadMeta));
  EXPECT_TRUE(Exists(live));        // its writer lives
  EXPECT_TRUE(Exists(fresh));       // may have a writer that just began
  EXPECT_FALSE(Exists(otherName));  // another list's piece in the same cache
  EXPECT_TRUE(Exists(noPiece));     // not a name a writer makes

  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  reaper.pid = 0;
  ASSERT_EQ(Get(name), kVorlResultOk);
  EXPECT_FALSE(Exists(live));
  EXPECT_EQ(Read(stored), List("t"));
}

// A source setting the stand-in cannot read fails every download with a
// reason, instead of fetching the shipped samples; the longest it reads works.
TEST_F(VorlStandIn, AnUnreadableSourceFailsInsteadOfServingSamples) {
  struct Messages : IFileServiceSink {
    bool OnFetchMessage(uint32_t, int state, const char* info) override {
      if (state == kVorlFailed) failed = info;
      return true;
    }
    bool OnFetchProgress(const char*, uint32_t, uint32_t) override { return true; }
    std::string failed;
  };
  const std::string base = server_.BaseUrl() + "/";
  const std::string name = "channels_fixed.xml.gz";
  std::string longest = base + std::string(2047 - base.size() - 1, 'p') + "/";
  ASSERT_EQ(longest.size(), 2047u);
  Source(longest);
  server_.Set(longest.substr(longest.find('/', 8)) + name, Route{Reply::kServe, List("l"), "", ""});
  EXPECT_EQ(Get(name), kVorlResultOk);
  EXPECT_EQ(Read(Local(name)), List("l"));

  Source(longest + "x");
  Messages sink;
  EXPECT_EQ(getfile_(name.c_str(), Local(name).c_str(), &sink), kVorlResultSettings);
  EXPECT_NE(sink.failed.find("longer than 2047 bytes"), std::string::npos) << sink.failed;
  EXPECT_EQ(Read(Local(name)), List("l"));

  plat::RegKey k;
  ASSERT_EQ(k.Create("Zelvo.VORL"), ERROR_SUCCESS);
  uint32_t number = 7;
  k.SetValue("source", plat::REG_DWORD, &number, sizeof number);
  EXPECT_EQ(getfile_(name.c_str(), Local("other.xml.gz").c_str(), &sink), kVorlResultSettings);
  EXPECT_NE(sink.failed.find("not a string"), std::string::npos) << sink.failed;
  EXPECT_FALSE(Exists(Local("other.xml.gz")));
}

}  // namespace
