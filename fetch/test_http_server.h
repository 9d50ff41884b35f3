// Test support: a tiny HTTP/1.1 server on 127.0.0.1 (ephemeral port) that the
// fetcher tests point the stand-in libraries at. Per path it can serve a body
// (answering 304 to a matching If-None-Match / If-Modified-Since), answer 404,
// reset the connection in the middle of the body, stall after half the body, or
// trickle the body one byte every half second (never slow enough for a
// low-speed time-out).
// One connection at a time, every response closes its connection; the accept
// loop, request reads and stalls are bounded in count and time.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <thread>

namespace kivtest {

enum class Reply { kServe, kNotFound, kResetMidBody, kStall, kTrickle };

struct Route {
  Reply reply = Reply::kServe;
  std::string body;
  std::string etag;          // sent as ETag when not empty
  std::string lastModified;  // sent as Last-Modified when not empty
};

struct RequestLog {
  int requests = 0;
  int bodies = 0;  // 200 replies with the whole body
  int notModified = 0;
  std::string ifNoneMatch;  // of the latest request
  std::string ifModifiedSince;
};

class LoopbackHttpServer {
 public:
  static constexpr int kMaxConnections = 500;
  static constexpr auto kMaxStall = std::chrono::seconds(20);

  LoopbackHttpServer() {
    listen_ = socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    setsockopt(listen_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    if (bind(listen_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        listen(listen_, 16) != 0) {
      close(listen_);
      listen_ = -1;
      return;
    }
    socklen_t len = sizeof addr;
    getsockname(listen_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] { Loop(); });
  }

  ~LoopbackHttpServer() {
    stop_ = true;
    cv_.notify_all();
    if (thread_.joinable()) thread_.join();
    if (listen_ >= 0) close(listen_);
  }

  LoopbackHttpServer(const LoopbackHttpServer&) = delete;
  LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

  bool ok() const { return port_ != 0; }
  std::string BaseUrl() const { return "http://127.0.0.1:" + std::to_string(port_); }

  void Set(const std::string& path, Route route) {
    std::lock_guard<std::mutex> lk(mu_);
    routes_[path] = std::move(route);
  }
  RequestLog Log(const std::string& path) const {
    std::lock_guard<std::mutex> lk(mu_);
    auto it = log_.find(path);
    return it == log_.end() ? RequestLog{} : it->second;
  }
  // Waits until `path` has been requested `count` times (false on time-out).
  bool WaitForRequests(const std::string& path, int count, std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lk(mu_);
    return cv_.wait_for(lk, timeout, [&] { return log_[path].requests >= count; });
  }
  // True while a stalled or trickling response is being held open.
  bool Stalling() const { return stalling_; }

 private:
  void Loop() {
    for (int served = 0; served < kMaxConnections && !stop_;) {
      pollfd p{listen_, POLLIN, 0};
      if (poll(&p, 1, 20) <= 0) continue;
      int c = accept(listen_, nullptr, nullptr);
      if (c < 0) continue;
      ++served;
      Handle(c);
    }
  }

  static bool SendAll(int fd, const std::string& data) {
    size_t done = 0;
    while (done < data.size()) {
      ssize_t n = send(fd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
      if (n <= 0) return false;
      done += static_cast<size_t>(n);
    }
    return true;
  }

  static std::string HeaderValue(const std::string& request, const std::string& name) {
    std::string lower = request;
    for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    std::string key = "\r\n" + name + ":";
    for (char& ch : key) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    size_t p = lower.find(key);
    if (p == std::string::npos) return "";
    p += key.size();
    size_t e = request.find("\r\n", p);
    std::string v = request.substr(p, e - p);
    size_t b = v.find_first_not_of(' ');
    return b == std::string::npos ? "" : v.substr(b);
  }

  void Handle(int c) {
    std::string req;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (req.find("\r\n\r\n") == std::string::npos && req.size() < 16384 &&
           std::chrono::steady_clock::now() < deadline && !stop_) {
      pollfd p{c, POLLIN, 0};
      if (poll(&p, 1, 20) <= 0) continue;
      char buf[2048];
      ssize_t n = recv(c, buf, sizeof buf, 0);
      if (n <= 0) break;
      req.append(buf, static_cast<size_t>(n));
    }
    size_t sp1 = req.find(' ');
    size_t sp2 = sp1 == std::string::npos ? sp1 : req.find(' ', sp1 + 1);
    if (sp2 == std::string::npos) {
      close(c);
      return;
    }
    std::string path = req.substr(sp1 + 1, sp2 - sp1 - 1);
    Route route;
    bool known = false;
    {
      std::lock_guard<std::mutex> lk(mu_);
      RequestLog& l = log_[path];
      ++l.requests;
      l.ifNoneMatch = HeaderValue(req, "If-None-Match");
      l.ifModifiedSince = HeaderValue(req, "If-Modified-Since");
      auto it = routes_.find(path);
      if (it != routes_.end()) {
        route = it->second;
        known = true;
      }
      cv_.notify_all();
    }
    if (!known || route.reply == Reply::kNotFound) {
      SendAll(c,
              "HTTP/1.1 404 Not Found\r\nContent-Length: 9\r\nConnection: close\r\n\r\nnot found");
      close(c);
      return;
    }
    std::string inm = HeaderValue(req, "If-None-Match");
    std::string ims = HeaderValue(req, "If-Modified-Since");
    if ((!route.etag.empty() && inm == route.etag) ||
        (route.etag.empty() && !route.lastModified.empty() && ims == route.lastModified)) {
      // Counted before the reply goes out, so a client that has its answer
      // always finds it in the log.
      Count(path, &RequestLog::notModified);
      SendAll(c, "HTTP/1.1 304 Not Modified\r\nConnection: close\r\n\r\n");
      close(c);
      return;
    }
    std::string head = "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\n";
    head += "Content-Length: " + std::to_string(route.body.size()) + "\r\n";
    if (!route.etag.empty()) head += "ETag: " + route.etag + "\r\n";
    if (!route.lastModified.empty()) head += "Last-Modified: " + route.lastModified + "\r\n";
    head += "Connection: close\r\n\r\n";
    std::string half = route.body.substr(0, route.body.size() / 2);
    switch (route.reply) {
      case Reply::kServe:
        Count(path, &RequestLog::bodies);
        SendAll(c, head + route.body);
        break;
      case Reply::kResetMidBody: {
        SendAll(c, head + half);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        linger lg{1, 0};
        setsockopt(c, SOL_SOCKET, SO_LINGER, &lg, sizeof lg);
        break;
      }
      case Reply::kStall: {
        SendAll(c, head + half);
        stalling_ = true;
        auto until = std::chrono::steady_clock::now() + kMaxStall;
        while (!stop_ && std::chrono::steady_clock::now() < until) {
          pollfd p{c, POLLIN, 0};
          if (poll(&p, 1, 20) > 0) {
            char buf[256];
            if (recv(c, buf, sizeof buf, 0) <= 0) break;  // the client gave up
          }
        }
        stalling_ = false;
        break;
      }
      case Reply::kTrickle: {
        stalling_ = true;
        auto until = std::chrono::steady_clock::now() + kMaxStall;
        bool open = SendAll(c, head);
        for (size_t i = 0; open && i < route.body.size() && !stop_; ++i) {
          open = SendAll(c, route.body.substr(i, 1));
          // Half a second, or less when the client has gone or the server stops.
          for (int t = 0; open && t < 25 && !stop_; ++t) {
            pollfd p{c, POLLIN, 0};
            if (poll(&p, 1, 20) > 0) {
              char buf[256];
              if (recv(c, buf, sizeof buf, 0) <= 0) open = false;
            }
          }
          if (std::chrono::steady_clock::now() >= until) break;
        }
        stalling_ = false;
        break;
      }
      case Reply::kNotFound:
        break;
    }
    close(c);
  }

  void Count(const std::string& path, int RequestLog::*field) {
    std::lock_guard<std::mutex> lk(mu_);
    ++(log_[path].*field);
  }

  int listen_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<bool> stalling_{false};
  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::map<std::string, Route> routes_;
  std::map<std::string, RequestLog> log_;
  std::thread thread_;
};

}  // namespace kivtest
