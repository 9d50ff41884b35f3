// Test support: an HTTP server on 127.0.0.1 that fails at random. While "up",
// each request gets, at random, the whole body (half of the answers), a 500, a body cut in the
// middle (connection reset), or half a body and then silence until the client
// gives up (at most kMaxStall). While "down" the port refuses connections.
// Every connection has a thread of its own (all ended before destruction); whole bodies are counted
// before they are sent, so a file with no count since a moment cannot have changed.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace kivtest {

class FlakyServer {
 public:
  static constexpr auto kMaxStall = std::chrono::seconds(10);
  enum Fault { kServe, kError500, kCut, kStall, kFaults };

  explicit FlakyServer(uint32_t seed) : rng_(seed) {}
  ~FlakyServer() {
    Down();
    std::unique_lock<std::mutex> lk(mu_);
    idle_.wait(lk, [this] { return active_ == 0; });
  }
  FlakyServer(const FlakyServer&) = delete;
  FlakyServer& operator=(const FlakyServer&) = delete;

  // Each request for /name gets one of `bodies` (all of them valid list files).
  void Set(const std::string& name, std::vector<std::string> bodies) {
    std::lock_guard<std::mutex> lk(mu_);
    bodies_["/" + name] = std::move(bodies);
  }
  // Starts listening (on the same port as before, once there is one).
  bool Up() {
    if (listen_ >= 0) return true;
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<uint16_t>(port_));
    if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(fd, 16) != 0) {
      close(fd);
      return false;
    }
    socklen_t len = sizeof addr;
    getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    listen_ = fd;
    stop_ = false;
    acceptor_ = std::thread([this] { Accept(); });
    return true;
  }
  // Stops listening: connections are refused until the next Up.
  void Down() {
    if (listen_ < 0) return;
    stop_ = true;
    acceptor_.join();
    close(listen_);
    listen_ = -1;
  }

  std::string BaseUrl() const { return "http://127.0.0.1:" + std::to_string(port_); }
  // Whole bodies sent (or about to be) for /name so far.
  int Complete(const std::string& name) {
    std::lock_guard<std::mutex> lk(mu_);
    return complete_["/" + name];
  }
  int Requests() const { return requests_; }

 private:
  void Accept() {
    while (!stop_) {
      pollfd p{listen_, POLLIN, 0};
      if (poll(&p, 1, 20) <= 0) continue;
      int c = accept(listen_, nullptr, nullptr);
      if (c < 0) continue;
      {
        std::lock_guard<std::mutex> lk(mu_);
        ++active_;
      }
      std::thread([this, c] {
        Handle(c);
        std::lock_guard<std::mutex> lk(mu_);
        --active_;
        idle_.notify_all();
      }).detach();
    }
  }

  static void SendAll(int fd, const std::string& data) {
    for (size_t done = 0; done < data.size();) {
      ssize_t n = send(fd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
      if (n <= 0) return;
      done += static_cast<size_t>(n);
    }
  }

  void Handle(int c) {
    ++requests_;
    std::string req;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (req.find("\r\n\r\n") == std::string::npos && req.size() < 16384 &&
           std::chrono::steady_clock::now() < deadline) {
      pollfd p{c, POLLIN, 0};
      if (poll(&p, 1, 20) <= 0) continue;
      char buf[2048];
      ssize_t n = recv(c, buf, sizeof buf, 0);
      if (n <= 0) break;
      req.append(buf, static_cast<size_t>(n));
    }
    size_t sp1 = req.find(' ');
    size_t sp2 = sp1 == std::string::npos ? sp1 : req.find(' ', sp1 + 1);
    std::string path = sp2 == std::string::npos ? "" : req.substr(sp1 + 1, sp2 - sp1 - 1);
    std::string body;
    Fault fault = kError500;
    {
      std::lock_guard<std::mutex> lk(mu_);
      auto it = bodies_.find(path);
      if (it != bodies_.end() && !it->second.empty()) {
        body = it->second[rng_() % it->second.size()];
        // Half of the answers whole, the other half split among the faults.
        const uint32_t r = rng_() % (2 * (kFaults - 1));
        fault = r < kFaults - 1 ? kServe : static_cast<Fault>(r - (kFaults - 1) + 1);
        if (fault == kServe) ++complete_[path];
      }
    }
    const std::string head = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) +
                             "\r\nConnection: close\r\n\r\n";
    switch (fault) {
      case kServe:
        SendAll(c, head + body);
        break;
      case kError500:
        SendAll(c,
                "HTTP/1.1 500 Internal Server Error\r\nContent-Length: 5\r\n"
                "Connection: close\r\n\r\nerror");
        break;
      case kCut: {
        SendAll(c, head + body.substr(0, body.size() / 2));
        linger lg{1, 0};
        setsockopt(c, SOL_SOCKET, SO_LINGER, &lg, sizeof lg);
        break;
      }
      case kStall: {
        SendAll(c, head + body.substr(0, body.size() / 2));
        auto until = std::chrono::steady_clock::now() + kMaxStall;
        while (std::chrono::steady_clock::now() < until) {
          pollfd p{c, POLLIN, 0};
          if (poll(&p, 1, 20) > 0) {
            char buf[256];
            if (recv(c, buf, sizeof buf, 0) <= 0) break;  // the client gave up
          }
        }
        break;
      }
      case kFaults:
        break;
    }
    close(c);
  }

  std::mt19937 rng_;
  int listen_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<int> requests_{0};
  std::thread acceptor_;
  std::mutex mu_;
  std::condition_variable idle_;
  int active_ = 0;
  std::map<std::string, std::vector<std::string>> bodies_;
  std::map<std::string, int> complete_;
};

}  // namespace kivtest
