// The libcurl transfer against servers on 127.0.0.1: which redirects an https
// source follows, the bound on response headers, and the low-speed rule on a
// body that trickles in steadily.
#include "standins/transfer.h"

#include <gtest/gtest.h>

#include <functional>

#include "fetch/test_http_server.h"
#include "platform/testing/temp_prefix.h"
#include "standins/tls_test_server.h"

namespace {

using kivtest::Reply;
using kivtest::Route;

// One connection at a time, each handed to `reply` once its request head is in.
class ScriptServer {
 public:
  explicit ScriptServer(std::function<void(int fd, const std::atomic<bool>& stop)> reply)
      : reply_(std::move(reply)) {
    listen_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(listen_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        listen(listen_, 8) != 0) {
      return;
    }
    socklen_t len = sizeof addr;
    getsockname(listen_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] {
      while (!stop_) {
        pollfd p{listen_, POLLIN, 0};
        if (poll(&p, 1, 20) <= 0) continue;
        int c = accept(listen_, nullptr, nullptr);
        if (c < 0) continue;
        std::string head;
        char buf[1024];
        while (head.find("\r\n\r\n") == std::string::npos && head.size() < 16384) {
          pollfd q{c, POLLIN, 0};
          if (poll(&q, 1, 5000) <= 0) break;
          ssize_t n = recv(c, buf, sizeof buf, 0);
          if (n <= 0) break;
          head.append(buf, static_cast<size_t>(n));
        }
        reply_(c, stop_);
        close(c);
      }
    });
  }
  ~ScriptServer() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (listen_ >= 0) close(listen_);
  }
  ScriptServer(const ScriptServer&) = delete;
  ScriptServer& operator=(const ScriptServer&) = delete;
  std::string Url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/x"; }

  // False once the client has gone.
  static bool Send(int fd, const std::string& data) {
    return send(fd, data.data(), data.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(data.size());
  }

 private:
  std::function<void(int, const std::atomic<bool>&)> reply_;
  int listen_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

sib::TransferRequest Request(const std::string& url, long lowSpeed = 30, long total = 60) {
  sib::TransferRequest req;
  req.url = url;
  req.settings.connectTimeoutSec = 5;
  req.settings.lowSpeedTimeSec = lowSpeed;
  req.settings.totalTimeoutSec = total;
  return req;
}

std::string Redirect(const std::string& to) {
  return "HTTP/1.1 302 Found\r\nLocation: " + to +
         "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
}

// An https source follows a redirect to another https URL, never one to http;
// an http source follows both.
TEST(SiblingTransfer, AnHttpsSourceIsRedirectedToHttpsOnly) {
  sib::GlobalInit();
  kivtest::TempDir dir;
  kivtest::LoopbackHttpsServer tls(dir.path() + "/cert.pem");
  kivtest::LoopbackHttpServer plain;
  ASSERT_TRUE(tls.ok() && plain.ok());
  tls.Set("/list", "HTTP/1.1 200 OK\r\nContent-Length: 10\r\nConnection: close\r\n\r\n<Channels/");
  tls.Set("/to-https", Redirect(tls.BaseUrl() + "/list"));
  tls.Set("/to-http", Redirect(plain.BaseUrl() + "/list"));
  plain.Set("/list", Route{Reply::kServe, "clear text", "", ""});
  plain.Set("/to-http", Route{Reply::kServe, "unused", "", ""});

  struct {
    std::string url;
    bool completed;
    std::string body;
  } cases[] = {
      {tls.BaseUrl() + "/list", true, "<Channels/"},
      {tls.BaseUrl() + "/to-https", true, "<Channels/"},
      {tls.BaseUrl() + "/to-http", false, ""},
  };
  for (const auto& c : cases) {
    sib::TransferRequest req = Request(c.url);
    req.caFile = tls.CertFile();
    sib::TransferResult res = sib::Transfer(req);
    EXPECT_EQ(res.completed, c.completed) << c.url << ": " << res.error;
    EXPECT_EQ(res.body, c.body) << c.url;
    if (!c.completed) {
      EXPECT_NE(res.error.find("redirected from https"), std::string::npos) << res.error;
    }
  }
  EXPECT_EQ(plain.Log("/list").requests, 0);  // the refused redirect was not even tried

  // Over http the redirect to https is followed as before.
  ScriptServer up([&](int fd, const std::atomic<bool>&) {
    ScriptServer::Send(fd, Redirect(tls.BaseUrl() + "/list"));
  });
  sib::TransferRequest req = Request(up.Url());
  req.caFile = tls.CertFile();
  sib::TransferResult res = sib::Transfer(req);
  EXPECT_TRUE(res.completed) << res.error;
  EXPECT_EQ(res.body, "<Channels/");
  sib::GlobalCleanup();
}

// Endless header lines end the transfer once the head passes its bound; a head
// just under the bound is read.
TEST(SiblingTransfer, ResponseHeadersAreBounded) {
  sib::GlobalInit();
  std::atomic<size_t> sent{0};
  ScriptServer flood([&](int fd, const std::atomic<bool>& stop) {
    ScriptServer::Send(fd, "HTTP/1.1 200 OK\r\n");
    const std::string line = "X-Flood: " + std::string(1000, 'f') + "\r\n";
    for (size_t i = 0; i < 100000 && !stop; ++i) {
      if (!ScriptServer::Send(fd, line)) return;
      sent += line.size();
    }
  });
  sib::TransferResult res = sib::Transfer(Request(flood.Url()));
  EXPECT_FALSE(res.completed);
  EXPECT_NE(res.error.find("response headers over 64 KiB"), std::string::npos) << res.error;
  EXPECT_LT(sent.load(), 8u << 20);

  ScriptServer fits([](int fd, const std::atomic<bool>&) {
    std::string head = "HTTP/1.1 200 OK\r\nContent-Length: 4\r\nConnection: close\r\n";
    while (head.size() < sib::kMaxHeaderBytes - 1200)
      head += "X-Pad: " + std::string(900, 'p') + "\r\n";
    ScriptServer::Send(fd, head + "\r\nbody");
  });
  res = sib::Transfer(Request(fits.Url()));
  EXPECT_TRUE(res.completed) << res.error;
  EXPECT_EQ(res.body, "body");
  sib::GlobalCleanup();
}

// A byte every second, or every 1.5 s, never trips a low-speed time of 3 s or
// 2 s: the rule is about time without a byte, not about a rate (libcurl's own
// rate check would end the slower one).
TEST(SiblingTransfer, ASteadyTrickleIsNoStall) {
  sib::GlobalInit();
  struct {
    int everyMs;
    long lowSpeed;
  } cases[] = {{1000, 3}, {1500, 2}};
  for (const auto& c : cases) {
    const int every = c.everyMs;
    ScriptServer trickle([every](int fd, const std::atomic<bool>& stop) {
      const std::string body = "<a/>";
      if (!ScriptServer::Send(fd,
                              "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) +
                                  "\r\nConnection: close\r\n\r\n"))
        return;
      for (char ch : body) {
        if (stop || !ScriptServer::Send(fd, std::string(1, ch))) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(every));
      }
    });
    sib::TransferResult res = sib::Transfer(Request(trickle.Url(), c.lowSpeed));
    EXPECT_TRUE(res.completed) << c.everyMs << " ms: " << res.error;
    EXPECT_EQ(res.body, "<a/>") << c.everyMs << " ms";
  }
  sib::GlobalCleanup();
}

}  // namespace
