// vorl.dll and zmod.dll as the channel-list library loads them, against a
// small HTTP server of the test's own on 127.0.0.1 (and file URLs): complete
// downloads only, conditional requests, bare names only, list text under .gz
// names, and the low-speed time, the total deadline and a stop request, each
// within a bound. The settings are the stand-ins' registry values, written to
// HKEY_CLASSES_ROOT of the test prefix and removed afterwards.
#include <gtest/gtest.h>
#include <winsock2.h>
#include <zlib.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "fetch/file_service_sink.h"
#include "platform/win32_headers.h"
#include "standins/vorl.h"
#include "standins/zmod.h"

namespace {

using Clock = std::chrono::steady_clock;

std::string Gz(const std::string& text) {
  z_stream zs{};
  // 16 added to MAX_WBITS makes zlib write a gzip wrapper instead of a zlib one. Tests call this
  // function again to get the expected bytes, so equal text must give equal output; it does, as
  // zlib's default gzip header carries no time stamp.
  deflateInit2(&zs, 9, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  // The buffer holds the worst case plus some spare, so the single deflate call with Z_FINISH can
  // complete. The string is cut to the bytes really produced afterwards.
  std::string out(deflateBound(&zs, text.size()) + 64, '\0');
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  zs.avail_in = static_cast<uInt>(text.size());
  zs.next_out = reinterpret_cast<Bytef*>(out.data());
  zs.avail_out = static_cast<uInt>(out.size());
  deflate(&zs, Z_FINISH);
  out.resize(zs.total_out);
  deflateEnd(&zs);
  return out;
}

// One connection at a time: reads the request head, hands it to the reply
// function, closes. The reply function gets a stop check for long replies.
class TestServer {
 public:
  using Reply =
      std::function<void(SOCKET s, const std::string& head, const std::function<bool()>& stopping)>;
  // The address is zeroed, so bind gets port 0 and the system picks a free port, which getsockname
  // then reads back for Url. The socket listens before the constructor returns, so a client may
  // connect at once, even before the thread reaches accept.
  explicit TestServer(Reply reply) : reply_(std::move(reply)) {
    WSADATA wsa;
    WSAStartup(MAKEWORD(2, 2), &wsa);
    listen_ = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(listen_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    int len = sizeof a;
    getsockname(listen_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    ::listen(listen_, 8);
    // Started last, when the port is known and the members that Serve uses are constructed.
    thread_ = std::thread([this] { Serve(); });
  }
  // The order matters: the flag ends replies that loop until told to stop, closing the listening
  // socket wakes a blocked accept, and only then can the join return. Winsock is released after
  // the thread has made its last call.
  ~TestServer() {
    stop_ = true;
    closesocket(listen_);
    thread_.join();
    WSACleanup();
  }
  TestServer(const TestServer&) = delete;
  TestServer& operator=(const TestServer&) = delete;

  std::string Url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  // Returns a copy made under the lock, because the server thread may still be appending.
  std::vector<std::string> Heads() {
    std::lock_guard<std::mutex> lk(mu_);
    return heads_;
  }

  static void Send(SOCKET s, const std::string& data) {
    send(s, data.data(), static_cast<int>(data.size()), 0);
  }

 private:
  void Serve() {
    while (!stop_) {
      SOCKET c = accept(listen_, nullptr, nullptr);
      if (c == INVALID_SOCKET) return;
      std::string head;
      char buf[1024];
      // A request head may arrive in several pieces, so reading goes on until the blank line. If
      // the client closes early, the partial head is still recorded and passed to the reply
      // function.
      while (head.find("\r\n\r\n") == std::string::npos) {
        int n = recv(c, buf, sizeof buf, 0);
        if (n <= 0) break;
        head.append(buf, n);
      }
      {
        std::lock_guard<std::mutex> lk(mu_);
        // Recorded before the reply is sent, so once a client has its answer, Heads already
        // contains that request.
        heads_.push_back(head);
      }
      reply_(c, head, [this] { return stop_.load(); });
      shutdown(c, SD_BOTH);
      closesocket(c);
    }
  }

  Reply reply_;
  SOCKET listen_ = INVALID_SOCKET;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
  std::mutex mu_;
  std::vector<std::string> heads_;
};

std::string Response(const std::string& status, const std::string& body,
                     const std::string& extra = "") {
  // Content-Length is taken from the body, so this helper makes complete replies only; a test that
  // wants a cut-short one writes its head by hand. Text in `extra` must end each header line with
  // its own CRLF.
  return "HTTP/1.1 " + status + "\r\nContent-Length: " + std::to_string(body.size()) +
         "\r\nConnection: close\r\n" + extra + "\r\n" + body;
}

// Serves fixed files by name; "ETag" answers If-None-Match with 304.
TestServer::Reply Files(std::vector<std::pair<std::string, std::string>> files) {
  // The list is captured by value because the reply function outlives this call and runs on the
  // server thread.
  return [files](SOCKET s, const std::string& head, const std::function<bool()>&) {
    for (const auto& [name, body] : files) {
      // The space after the name makes the match exact: a request for "a.gz2" does not match the
      // entry "a.gz".
      if (head.rfind("GET /" + name + " ", 0) != 0) continue;
      // The files share one tag, so a client that sends it back for a listed name gets a 304
      // without a body and must rely on its stored copy.
      if (head.find("If-None-Match: \"v1\"") != std::string::npos) {
        TestServer::Send(s,
                         "HTTP/1.1 304 Not Modified\r\nETag: \"v1\"\r\nConnection: close\r\n\r\n");
      } else {
        TestServer::Send(s, Response("200 OK", body, "ETag: \"v1\"\r\n"));
      }
      return;
    }
    TestServer::Send(s, Response("404 Not Found", "no"));
  };
}

// Records the sink calls; answers false to messages once `stopAfter` messages came.
class Sink : public IFileServiceSink {
 public:
  bool OnFetchMessage(uint32_t, int state, const char* info) override {
    std::lock_guard<std::mutex> lk(mu);
    states.push_back(state);
    infos.push_back(info != nullptr ? info : "");
    // The current message is already counted here. With stopAfter 2 the first message gives 1 < 2
    // and goes on, and the second gives 2 < 2 and stops. A negative value lets the download run.
    return stopAfter < 0 || static_cast<int>(states.size()) < stopAfter;
  }
  bool OnFetchProgress(const char*, uint32_t total, uint32_t done) override {
    std::lock_guard<std::mutex> lk(mu);
    lastTotal = total;
    lastDone = done;
    ++progress;
    return true;
  }
  std::mutex mu;
  std::vector<int> states;
  std::vector<std::string> infos;
  uint32_t lastTotal = 0, lastDone = 0;
  int progress = 0;
  int stopAfter = -1;
};

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void WriteFile(const std::string& path, const std::string& data) {
  std::ofstream(path, std::ios::binary) << data;
}

bool Exists(const std::string& path) { return static_cast<bool>(std::ifstream(path)); }

// Files in the folder whose names start with `prefix`.
int CountFiles(const std::string& dir, const std::string& prefix) {
  // Counts matching directory entries, folders included; a search that finds nothing fails at once
  // and gives 0.
  WIN32_FIND_DATAA fd;
  HANDLE h = FindFirstFileA((dir + "\\" + prefix + "*").c_str(), &fd);
  if (h == INVALID_HANDLE_VALUE) return 0;
  int n = 0;
  do {
    ++n;
  } while (FindNextFileA(h, &fd));
  FindClose(h);
  return n;
}

void SetString(HKEY k, const char* name, const std::string& v) {
  // The stored size includes the terminating null, as registry strings require: "5" is written as
  // 2 bytes.
  RegSetValueExA(k, name, 0, 1 /* REG_SZ */, reinterpret_cast<const BYTE*>(v.c_str()),
                 static_cast<DWORD>(v.size() + 1));
}

class StandIns : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmp[MAX_PATH];
    GetTempPathA(MAX_PATH, tmp);
    // The process ID keeps test programs running at the same time out of each other's folder.
    // Tests within one process share the name, so TearDown has to empty it.
    dir_ = std::string(tmp) + "kiv_standins_" + std::to_string(GetCurrentProcessId());
    CreateDirectoryA(dir_.c_str(), nullptr);
    vorl_ = LoadLibraryA(KIV_TEST_VORL);
    zmod_ = LoadLibraryA(KIV_TEST_ZMOD);
    ASSERT_NE(vorl_, nullptr);
    ASSERT_NE(zmod_, nullptr);
    getfile_ = reinterpret_cast<decltype(&getfile)>(
        reinterpret_cast<void*>(GetProcAddress(vorl_, "getfile")));
    gx_ = reinterpret_cast<decltype(&GX)>(reinterpret_cast<void*>(GetProcAddress(zmod_, "GX")));
    stopGx_ = reinterpret_cast<decltype(&StopGX)>(
        reinterpret_cast<void*>(GetProcAddress(zmod_, "StopGX")));
    auto init = reinterpret_cast<decltype(&Initialize)>(
        reinterpret_cast<void*>(GetProcAddress(vorl_, "Initialize")));
    ASSERT_TRUE(getfile_ && gx_ && stopGx_ && init);
    init();
  }
  // Runs even after a failed assertion in SetUp, hence the null checks. Uninitialize balances
  // Initialize and must be called while the library is still loaded.
  void TearDown() override {
    if (vorl_ != nullptr) {
      auto uninit = reinterpret_cast<decltype(&Uninitialize)>(
          reinterpret_cast<void*>(GetProcAddress(vorl_, "Uninitialize")));
      if (uninit != nullptr) uninit();
      FreeLibrary(vorl_);
    }
    if (zmod_ != nullptr) FreeLibrary(zmod_);
    // Settings are stored outside the test folder, so they are removed here to keep one test's
    // source and limits from reaching the next.
    RegDeleteTreeA(HKEY_CLASSES_ROOT, "Zelvo.VORL");
    RegDeleteKeyA(HKEY_CLASSES_ROOT, "Zelvo.VORL");
    RegDeleteTreeA(HKEY_CLASSES_ROOT, "zelvo\\XMLFactory");
    RegDeleteKeyA(HKEY_CLASSES_ROOT, "zelvo\\XMLFactory");
    std::string pattern = dir_ + "\\*";
    WIN32_FIND_DATAA fd;
    HANDLE h = FindFirstFileA(pattern.c_str(), &fd);
    if (h != INVALID_HANDLE_VALUE) {
      do {
        // This also tries the entries "." and "..", where the delete simply fails. Subfolders are
        // not removed either, so a test that creates one has to clean it up itself, or
        // RemoveDirectoryA finds the folder not empty.
        DeleteFileA((dir_ + "\\" + fd.cFileName).c_str());
      } while (FindNextFileA(h, &fd));
      FindClose(h);
    }
    RemoveDirectoryA(dir_.c_str());
  }

  // The stand-ins' settings: source and the three time limits (seconds).
  void Settings(const std::string& source, int lowSpeed = 30, int total = 300) {
    // Both keys get equal values, so getfile and GX calls in one test meet the same source and
    // limits. A failed ASSERT leaves only this helper; the calling test continues.
    for (const char* key : {"Zelvo.VORL", "zelvo\\XMLFactory"}) {
      HKEY k = nullptr;
      ASSERT_EQ(RegCreateKeyExA(HKEY_CLASSES_ROOT, key, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k,
                                nullptr),
                ERROR_SUCCESS);
      SetString(k, "source", source);
      SetString(k, "connect_timeout", "5");
      SetString(k, "low_speed_time", std::to_string(lowSpeed));
      SetString(k, "total_timeout", std::to_string(total));
      RegCloseKey(k);
    }
  }

  std::string Local(const char* name) const { return dir_ + "\\" + name; }

  std::string dir_;
  HMODULE vorl_ = nullptr;
  HMODULE zmod_ = nullptr;
  decltype(&getfile) getfile_ = nullptr;
  decltype(&GX) gx_ = nullptr;
  decltype(&StopGX) stopGx_ = nullptr;
};

// The root element matters: under a .gz name, text with another root such as "<x/>" is expected to
// be rejected.
const std::string kList = "<?xml version=\"1.0\" encoding=\"GB18030\"?>\n<Channels/>\n";

TEST_F(StandIns, DownloadThenConditionalRequestKeepsTheCopy) {
  TestServer server(Files({{"channels_fixed.xml.gz", Gz(kList)}}));
  Settings(server.Url());
  Sink sink;
  std::string local = Local("channels_fixed.xml.gz");
  ASSERT_EQ(getfile_("channels_fixed.xml.gz", local.c_str(), &sink), kVorlResultOk);
  EXPECT_EQ(ReadFile(local), Gz(kList));
  EXPECT_EQ(sink.states.front(), kVorlStart);
  EXPECT_EQ(sink.states.back(), kVorlDone);
  // The last progress call reports the full compressed size as both done and total, since the sink
  // counts bytes of the file as sent, not of the text inside.
  EXPECT_EQ(sink.lastDone, Gz(kList).size());
  EXPECT_EQ(sink.lastTotal, Gz(kList).size());

  Sink again;
  // The second call finds the copy and the stored tag from the first, so the server can answer
  // 304. That ends in kVorlUnchanged with the same bytes still on disk.
  ASSERT_EQ(getfile_("channels_fixed.xml.gz", local.c_str(), &again), kVorlResultOk);
  EXPECT_EQ(again.states.back(), kVorlUnchanged);
  EXPECT_EQ(ReadFile(local), Gz(kList));
  auto heads = server.Heads();
  ASSERT_EQ(heads.size(), 2u);
  EXPECT_EQ(heads[0].find("If-None-Match"), std::string::npos);
  EXPECT_NE(heads[1].find("If-None-Match: \"v1\""), std::string::npos);

  // The download module hands over the decompressed text.
  const char* text = gx_("channels_fixed.xml.gz", 0);
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(std::string(text), kList);
  EXPECT_EQ(gx_("missing.xml.gz", 0), nullptr);
}

TEST_F(StandIns, BadBodiesNeverReplaceTheLastGoodCopy) {
  // The damaged case below overwrites the last 6 of the 8 trailer bytes: two of the CRC-32 and all
  // four of the length. The cut-short case promises 5000 bytes but sends only the small gzip body
  // before the connection closes, so it counts as a transfer error, not a bad body.
  std::string gz = Gz(kList);
  struct {
    const char* what;
    std::string reply;
    int result;
  } cases[] = {
      {"an HTML page under a .gz name",
       Response("200 OK", "<html><body>Please log in</body></html>"), kVorlResultBadBody},
      {"damaged gzip", Response("200 OK", gz.substr(0, gz.size() - 6) + "xxxxxx"),
       kVorlResultBadBody},
      {"cut short", "HTTP/1.1 200 OK\r\nContent-Length: 5000\r\nConnection: close\r\n\r\n" + gz,
       kVorlResultTransfer},
      {"empty", Response("200 OK", ""), kVorlResultBadBody},
      {"another root", Response("200 OK", "<x/>"), kVorlResultBadBody},
      {"an error document in gzip",
       Response("200 OK", Gz("<?xml version=\"1.0\"?><Error><Code>NoSuchKey</Code></Error>")),
       kVorlResultBadBody},
      {"server error", Response("500 Internal Server Error", gz), kVorlResultStatus},
  };
  std::string local = Local("channels_timevary.xml.gz");
  for (const auto& c : cases) {
    // Written anew for each case, so a case that wrongly replaces the copy cannot affect the next
    // one's check.
    WriteFile(local, "last good copy");
    std::string reply = c.reply;
    TestServer server([reply](SOCKET s, const std::string&, const std::function<bool()>&) {
      TestServer::Send(s, reply);
    });
    Settings(server.Url());
    Sink sink;
    EXPECT_EQ(getfile_("channels_timevary.xml.gz", local.c_str(), &sink), c.result) << c.what;
    EXPECT_EQ(ReadFile(local), "last good copy") << c.what;
    // A rejected download must also delete its own temporary piece, not just leave the target
    // alone.
    EXPECT_EQ(CountFiles(dir_, "channels_timevary.xml.gz.part"), 0) << c.what;
    EXPECT_EQ(sink.states.back(), kVorlFailed) << c.what;
  }
}

TEST_F(StandIns, NamesThatAreNotBareAreRefused) {
  TestServer server(Files({}));
  Settings(server.Url());
  std::string local = Local("x.xml.gz");
  // The list covers both kinds of separator, a lone "..", the empty name, and "x..gz", where the
  // two dots sit inside an otherwise bare name.
  for (const char* name : {"../x.xml.gz", "a/x.xml.gz", "a\\x.xml.gz", "..", "", "x..gz"}) {
    Sink sink;
    EXPECT_EQ(getfile_(name, local.c_str(), &sink), kVorlResultBadArgs) << name;
    EXPECT_TRUE(sink.states.empty()) << name;
    EXPECT_EQ(gx_(name, 0), nullptr) << name;
  }
  EXPECT_EQ(getfile_(nullptr, local.c_str(), nullptr), kVorlResultBadArgs);
  EXPECT_EQ(gx_(nullptr, 0), nullptr);
  // No request reached the server, which shows that the names were refused before a connection was
  // made.
  EXPECT_TRUE(server.Heads().empty());
}

TEST_F(StandIns, FileUrlsAreReadDirectly) {
  std::string src = dir_ + "\\src";
  CreateDirectoryA(src.c_str(), nullptr);
  WriteFile(src + "\\channels_frequentvary.xml.gz", Gz(kList));
  std::string url = "file:///" + src;
  for (char& c : url) {
    if (c == '\\') c = '/';
  }
  Settings(url);
  Sink sink;
  std::string local = Local("channels_frequentvary.xml.gz");
  ASSERT_EQ(getfile_("channels_frequentvary.xml.gz", local.c_str(), &sink), kVorlResultOk);
  EXPECT_EQ(ReadFile(local), Gz(kList));
  const char* text = gx_("channels_frequentvary.xml.gz", 0);
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(std::string(text), kList);
  // A missing file behind a file URL is a transfer failure, unlike an HTTP error answer, which
  // gives kVorlResultStatus.
  EXPECT_EQ(getfile_("missing.xml.gz", Local("missing.xml.gz").c_str(), &sink),
            kVorlResultTransfer);
  // TearDown deletes only files directly in the test folder, so this subfolder and its file are
  // removed here.
  DeleteFileA((src + "\\channels_frequentvary.xml.gz").c_str());
  RemoveDirectoryA(src.c_str());
}

// Headers, then nothing: the low-speed time ends the download.
void Stall(SOCKET s, const std::string&, const std::function<bool()>& stopping) {
  // Two body bytes arrive and then silence, so the transfer has begun when it stalls. The function
  // holds the connection until the server is destroyed.
  TestServer::Send(s, "HTTP/1.1 200 OK\r\nContent-Length: 100000\r\nConnection: close\r\n\r\nab");
  while (!stopping()) Sleep(20);
}

// One byte every 200 ms: never stalls, never ends.
void Drip(SOCKET s, const std::string&, const std::function<bool()>& stopping) {
  TestServer::Send(s, "HTTP/1.1 200 OK\r\nContent-Length: 100000\r\nConnection: close\r\n\r\n");
  while (!stopping()) {
    // A failed send means the client has gone. Returning then lets the server, which handles one
    // connection at a time, accept the next one: the GX call that follows getfile against the same
    // server.
    if (send(s, "<", 1, 0) != 1) return;
    Sleep(200);
  }
}

// "<a/>", one byte every `everyMs`.
TestServer::Reply Trickle(int everyMs) {
  return [everyMs](SOCKET s, const std::string&, const std::function<bool()>& stopping) {
    // Without a .gz ending in the requested name, the four bytes "<a/>" are accepted as a complete
    // file.
    TestServer::Send(s, "HTTP/1.1 200 OK\r\nContent-Length: 4\r\nConnection: close\r\n\r\n");
    for (char c : std::string("<a/>")) {
      if (stopping() || send(s, &c, 1, 0) != 1) return;
      Sleep(everyMs);
    }
  };
}

double Seconds(Clock::time_point since) {
  return std::chrono::duration<double>(Clock::now() - since).count();
}

TEST_F(StandIns, TimeLimitsAndStopEndADownloadWithinBounds) {
  std::string local = Local("channels_fixed.xml.gz");
  {
    TestServer server(Stall);
    Settings(server.Url(), /*lowSpeed=*/1);
    // Written once for this test: the later blocks expect the same text, so none of the abandoned
    // downloads in between may touch it.
    WriteFile(local, "last good copy");
    Sink sink;
    auto t0 = Clock::now();
    EXPECT_EQ(getfile_("channels_fixed.xml.gz", local.c_str(), &sink), kVorlResultTransfer);
    EXPECT_LT(Seconds(t0), 5.0);
    EXPECT_NE(sink.infos.back().find("no data for 1 s"), std::string::npos) << sink.infos.back();
    EXPECT_EQ(ReadFile(local), "last good copy");
  }
  {
    TestServer server(Drip);
    // Bytes keep coming every 200 ms, so the 30 s low-speed limit cannot fire; only the 2 s total
    // can end this download.
    Settings(server.Url(), /*lowSpeed=*/30, /*total=*/2);
    Sink sink;
    auto t0 = Clock::now();
    EXPECT_EQ(getfile_("channels_fixed.xml.gz", local.c_str(), &sink), kVorlResultTransfer);
    double took = Seconds(t0);
    // The lower bound shows that the deadline ended the transfer, not an early connection error.
    // The upper one leaves room for slow machines.
    EXPECT_GE(took, 1.5);
    EXPECT_LT(took, 6.0);
    EXPECT_NE(sink.infos.back().find("not done within 2 s"), std::string::npos)
        << sink.infos.back();
    EXPECT_EQ(ReadFile(local), "last good copy");
    auto g0 = Clock::now();
    EXPECT_EQ(gx_("channels_fixed.xml.gz", 0), nullptr);
    EXPECT_LT(Seconds(g0), 6.0);
  }
  {
    TestServer server(Stall);
    // The default limits are 30 s and 300 s, so an end within 3 s can only come from the sink's
    // answer.
    Settings(server.Url());
    Sink sink;
    sink.stopAfter = 2;  // the start message, then the first heartbeat says stop
    auto t0 = Clock::now();
    EXPECT_EQ(getfile_("channels_fixed.xml.gz", local.c_str(), &sink), kVorlResultStopped);
    EXPECT_LT(Seconds(t0), 3.0);
    EXPECT_EQ(sink.states.back(), kVorlStopped);
    EXPECT_EQ(ReadFile(local), "last good copy");
  }
  {
    TestServer server(Stall);
    Settings(server.Url());
    // GX blocks its caller, so the stop request has to come from another thread. The 500 ms delay
    // gives the download time to begin, so that a running transfer is interrupted.
    std::thread stopper([this] {
      Sleep(500);
      stopGx_(1);
    });
    auto t0 = Clock::now();
    EXPECT_EQ(gx_("channels_fixed.xml.gz", 0), nullptr);
    EXPECT_LT(Seconds(t0), 3.0);
    // Joined before the next GX call, so the stop request has certainly been made by then.
    stopper.join();
    EXPECT_EQ(gx_("channels_fixed.xml.gz", 0), nullptr);  // refused while the request stands
    stopGx_(0);
  }
}

// A steady trickle is no stall: the low-speed time is time without a byte, on
// every platform (a byte every second with 3 s, every 1.5 s with 2 s).
TEST_F(StandIns, ASteadyTrickleIsNoStall) {
  // Each gap is shorter than its limit, but in the second case the last byte comes about 4.5 s
  // after the first, well past 2 s. A limit counted from the start of the download, instead of
  // from the last byte, would fail it.
  struct {
    int everyMs;
    int lowSpeed;
  } cases[] = {{1000, 3}, {1500, 2}};
  for (const auto& c : cases) {
    TestServer server(Trickle(c.everyMs));
    Settings(server.Url(), c.lowSpeed);
    Sink sink;
    std::string local = Local("slow.xml");
    EXPECT_EQ(getfile_("slow.xml", local.c_str(), &sink), kVorlResultOk)
        << c.everyMs << " ms: " << sink.infos.back();
    EXPECT_EQ(ReadFile(local), "<a/>");
  }
  TestServer server(Trickle(1000));
  Settings(server.Url(), 3);
  const char* text = gx_("slow.xml", 0);
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(std::string(text), "<a/>");
}

// Pieces whose writer process has ended are removed by the next download into
// that cache; a live writer's piece (this process's) is kept.
TEST_F(StandIns, PiecesOfEndedWritersAreRemoved) {
  TestServer server(Files({{"channels_fixed.xml.gz", Gz(kList)}}));
  Settings(server.Url());
  const std::string local = Local("channels_fixed.xml.gz");
  // The names follow the pattern of process ID, then counter, that the Windows writer uses, since
  // the cleanup judges a piece by the ID in its name and not by its age.
  const std::string dead = local + ".part-2147483644-0";  // no such process
  const std::string deadMeta = local + ".meta.part-2147483644-3";
  const std::string live = local + ".part-" + std::to_string(GetCurrentProcessId()) + "-99";
  const std::string other = Local("channels_timevary.xml.gz.part-2147483644-0");
  // Has the marker and the ID of an ended process but no counter, so it is not taken for a piece.
  const std::string noPiece = Local("notes.part-2147483644");
  for (const std::string& p : {dead, deadMeta, live, other, noPiece}) WriteFile(p, "piece");
  Sink sink;
  ASSERT_EQ(getfile_("channels_fixed.xml.gz", local.c_str(), &sink), kVorlResultOk);
  EXPECT_FALSE(Exists(dead));
  EXPECT_FALSE(Exists(deadMeta));
  EXPECT_TRUE(Exists(live));
  EXPECT_FALSE(Exists(other));   // another list's piece in the same cache
  EXPECT_TRUE(Exists(noPiece));  // not a name a writer makes
}

// A source setting the stand-ins cannot read fails the download with its
// reason; the file-URL samples beside the library are not fetched instead.
TEST_F(StandIns, AnUnreadableSourceFails) {
  TestServer server(Files({{"channels_fixed.xml.gz", Gz(kList)}}));
  // The 2100 letters alone exceed the 2047-byte limit, whatever the length of the server's
  // address.
  Settings(server.Url() + "/" + std::string(2100, 'p'));
  Sink sink;
  const std::string local = Local("channels_fixed.xml.gz");
  EXPECT_EQ(getfile_("channels_fixed.xml.gz", local.c_str(), &sink), kVorlResultSettings);
  EXPECT_NE(sink.infos.back().find("longer than 2047 bytes"), std::string::npos)
      << sink.infos.back();
  EXPECT_EQ(gx_("channels_fixed.xml.gz", 0), nullptr);
  EXPECT_FALSE(Exists(local));
  // An empty log shows that the long URL was not cut to fit and requested anyway.
  EXPECT_TRUE(server.Heads().empty());
}

bool UnderWine() {
  // Wine's ntdll exports wine_get_version and the one in Windows does not, so the export tells
  // them apart.
  HMODULE ntdll = GetModuleHandleA("ntdll.dll");
  return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

// Header lines without end: the download fails once the head passes its bound
// (64 KiB), long before the flood ends, and the last good copy stays.
TEST_F(StandIns, ResponseHeadersAreBounded) {
  // Wine's WinHTTP (8.0) ignores WINHTTP_OPTION_MAX_RESPONSE_HEADER_SIZE and
  // reads a head of any length inside WinHttpReceiveResponse, where nothing of
  // ours can count or end it.
  if (UnderWine()) GTEST_SKIP() << "Wine's WinHTTP does not bound the response head";
  // Declared before the server so that it is destroyed after it: the server thread adds to this
  // counter until its join.
  std::atomic<size_t> sent{0};
  TestServer server([&sent](SOCKET s, const std::string&, const std::function<bool()>& stopping) {
    TestServer::Send(s, "HTTP/1.1 200 OK\r\n");
    const std::string line = "X-Flood: " + std::string(1000, 'f') + "\r\n";
    // Each line is 9 + 1000 + 2 = 1011 bytes, so the full flood would be about 202 MB. The blank
    // line that ends a head is never sent, and a failed or short send ends the loop once the
    // client hangs up.
    for (int i = 0; i < 200000 && !stopping(); ++i) {
      if (send(s, line.data(), static_cast<int>(line.size()), 0) != static_cast<int>(line.size()))
        return;
      sent += line.size();
    }
  });
  Settings(server.Url());
  std::string local = Local("channels_fixed.xml.gz");
  WriteFile(local, "last good copy");
  Sink sink;
  EXPECT_EQ(getfile_("channels_fixed.xml.gz", local.c_str(), &sink), kVorlResultTransfer);
  // The counter holds what the server handed to its socket, which can run ahead of what the client
  // read because of buffering. The bound is therefore 16 MiB, far above 64 KiB yet far below the
  // whole flood.
  EXPECT_LT(sent.load(), size_t{16} << 20);
  EXPECT_EQ(ReadFile(local), "last good copy");
}

}  // namespace
