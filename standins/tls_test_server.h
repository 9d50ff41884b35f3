// Test support: a tiny HTTPS server on 127.0.0.1 (ephemeral port) with a
// self-signed certificate made at start (for the name 127.0.0.1), written to a
// PEM file the client is told to trust. Per path it answers with a fixed reply
// (status line, headers and body as given). One connection at a time; every
// reply closes its connection; reads are bounded in time.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>
#include <mutex>
#include <string>
#include <thread>

namespace kivtest {

class LoopbackHttpsServer {
 public:
  // certFile: where the server's certificate goes (PEM), for the client to trust.
  explicit LoopbackHttpsServer(std::string certFile) : certFile_(std::move(certFile)) {
    if (!MakeContext()) return;
    listen_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(listen_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        listen(listen_, 16) != 0) {
      return;
    }
    socklen_t len = sizeof addr;
    getsockname(listen_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] { Loop(); });
  }
  ~LoopbackHttpsServer() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (listen_ >= 0) close(listen_);
    SSL_CTX_free(ctx_);
  }
  LoopbackHttpsServer(const LoopbackHttpsServer&) = delete;
  LoopbackHttpsServer& operator=(const LoopbackHttpsServer&) = delete;

  bool ok() const { return port_ != 0; }
  std::string BaseUrl() const { return "https://127.0.0.1:" + std::to_string(port_); }
  const std::string& CertFile() const { return certFile_; }

  // The whole reply to a GET of `path` (status line onwards).
  void Set(const std::string& path, std::string reply) {
    std::lock_guard<std::mutex> lk(mu_);
    replies_[path] = std::move(reply);
  }
  int Requests(const std::string& path) const {
    std::lock_guard<std::mutex> lk(mu_);
    auto it = counts_.find(path);
    return it == counts_.end() ? 0 : it->second;
  }

 private:
  bool MakeContext() {
    EVP_PKEY* key = EVP_EC_gen("P-256");
    X509* cert = X509_new();
    bool ok = key != nullptr && cert != nullptr;
    if (ok) {
      ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
      X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
      X509_gmtime_adj(X509_getm_notAfter(cert), 24 * 3600);
      X509_set_pubkey(cert, key);
      X509_NAME* name = X509_get_subject_name(cert);
      X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                                 reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
      X509_set_issuer_name(cert, name);
      X509V3_CTX v3;
      X509V3_set_ctx_nodb(&v3);
      X509V3_set_ctx(&v3, cert, cert, nullptr, nullptr, 0);
      for (auto [nid, value] : {std::pair{NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost"},
                                std::pair{NID_basic_constraints, "critical,CA:TRUE"}}) {
        X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &v3, nid, value);
        ok = ok && ext != nullptr && X509_add_ext(cert, ext, -1) == 1;
        X509_EXTENSION_free(ext);
      }
      ok = ok && X509_sign(cert, key, EVP_sha256()) > 0;
    }
    if (ok) {
      FILE* f = std::fopen(certFile_.c_str(), "w");
      ok = f != nullptr && PEM_write_X509(f, cert) == 1;
      if (f != nullptr) ok = std::fclose(f) == 0 && ok;
    }
    if (ok) {
      ctx_ = SSL_CTX_new(TLS_server_method());
      ok = ctx_ != nullptr && SSL_CTX_use_certificate(ctx_, cert) == 1 &&
           SSL_CTX_use_PrivateKey(ctx_, key) == 1;
    }
    X509_free(cert);
    EVP_PKEY_free(key);
    return ok;
  }

  void Loop() {
    while (!stop_) {
      pollfd p{listen_, POLLIN, 0};
      if (poll(&p, 1, 20) <= 0) continue;
      int c = accept(listen_, nullptr, nullptr);
      if (c < 0) continue;
      Handle(c);
      close(c);
    }
  }

  void Handle(int c) {
    timeval tv{5, 0};
    setsockopt(c, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    SSL* ssl = SSL_new(ctx_);
    if (ssl == nullptr) return;
    SSL_set_fd(ssl, c);
    if (SSL_accept(ssl) == 1) {
      std::string req;
      char buf[2048];
      while (req.find("\r\n\r\n") == std::string::npos && req.size() < 16384) {
        int n = SSL_read(ssl, buf, sizeof buf);
        if (n <= 0) break;
        req.append(buf, static_cast<size_t>(n));
      }
      size_t sp1 = req.find(' ');
      size_t sp2 = sp1 == std::string::npos ? sp1 : req.find(' ', sp1 + 1);
      std::string reply =
          "HTTP/1.1 404 Not Found\r\nContent-Length: 9\r\nConnection: close\r\n\r\nnot found";
      if (sp2 != std::string::npos) {
        std::string path = req.substr(sp1 + 1, sp2 - sp1 - 1);
        std::lock_guard<std::mutex> lk(mu_);
        ++counts_[path];
        auto it = replies_.find(path);
        if (it != replies_.end()) reply = it->second;
      }
      SSL_write(ssl, reply.data(), static_cast<int>(reply.size()));
      SSL_shutdown(ssl);
    }
    SSL_free(ssl);
    ERR_clear_error();
  }

  std::string certFile_;
  SSL_CTX* ctx_ = nullptr;
  int listen_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  mutable std::mutex mu_;
  std::map<std::string, std::string> replies_;
  std::map<std::string, int> counts_;
  std::thread thread_;
};

}  // namespace kivtest
