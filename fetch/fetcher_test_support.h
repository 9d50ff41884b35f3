// Test support shared by the fetcher tests: gzip images, a recording host-event
// sink, the prefix in the environment (which the stand-in libraries read), file
// helpers and the registration of the stand-ins.
#pragma once

#include <zlib.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <mutex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "fetch/download_events.h"
#include "fetch/gzip_test_support.h"
#include "platform/paths.h"
#include "platform/registry.h"

// Paths of the built stand-ins, set by standins/CMakeLists.txt.
#if !defined(KIV_TEST_VORL) || !defined(KIV_TEST_ZMOD)
#error "KIV_TEST_VORL / KIV_TEST_ZMOD are not defined: standins/ must be added after fetch/"
#endif

namespace kivtest {

// A list-like text of about `bytes` bytes that compresses poorly enough for a
// body of several kilobytes.
inline std::string ListText(const std::string& tag, size_t bytes) {
  std::string s = "<?xml version=\"1.0\"?><Channels tag=\"" + tag + "\">";
  unsigned x = 12345;
  while (s.size() < bytes) {
    x = x * 1103515245u + 12345u;
    s += "<c id=\"" + std::to_string(x % 100000) + "\" v=\"" + std::to_string(x >> 7) + "\"/>";
  }
  return s + "</Channels>";
}

class RecordingEvents : public IDownloadEvents {
 public:
  HRESULT STDMETHODCALLTYPE Fire_OnDnMessage(int stateCode, const char* info) override {
    std::lock_guard<std::mutex> lk(mu_);
    messages_.emplace_back(stateCode, info ? info : "");
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Fire_OnProgress(double fraction) override {
    std::lock_guard<std::mutex> lk(mu_);
    progress_.push_back(fraction);
    return S_OK;
  }
  std::vector<std::pair<int, std::string>> Messages() const {
    std::lock_guard<std::mutex> lk(mu_);
    return messages_;
  }
  std::vector<double> Progress() const {
    std::lock_guard<std::mutex> lk(mu_);
    return progress_;
  }
  bool HasState(int code) const {
    for (const auto& m : Messages()) {
      if (m.first == code) return true;
    }
    return false;
  }

 private:
  mutable std::mutex mu_;
  std::vector<std::pair<int, std::string>> messages_;
  std::vector<double> progress_;
};

// Puts the prefix into KIV_PREFIX for the stand-ins, restoring the old value.
class PrefixEnv {
 public:
  explicit PrefixEnv(const std::string& dir) {
    if (const char* old = std::getenv("KIV_PREFIX")) {
      had_ = true;
      old_ = old;
    }
    ::setenv("KIV_PREFIX", dir.c_str(), 1);
  }
  ~PrefixEnv() {
    if (had_) {
      ::setenv("KIV_PREFIX", old_.c_str(), 1);
    } else {
      ::unsetenv("KIV_PREFIX");
    }
  }
  PrefixEnv(const PrefixEnv&) = delete;
  PrefixEnv& operator=(const PrefixEnv&) = delete;

 private:
  bool had_ = false;
  std::string old_;
};

inline bool NativeExists(const std::string& native) {
  std::ifstream in(native, std::ios::binary);
  return static_cast<bool>(in);
}

inline std::string ReadNative(const std::string& native) {
  std::ifstream in(native, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteNative(const std::string& native, const std::string& data) {
  std::ofstream out(native, std::ios::binary | std::ios::trunc);
  out << data;
}

inline bool CopyNative(const std::string& from, const std::string& to) {
  std::ifstream in(from, std::ios::binary);
  std::ofstream out(to, std::ios::binary | std::ios::trunc);
  out << in.rdbuf();
  return static_cast<bool>(in) && static_cast<bool>(out);
}

// Registers a stand-in: the key's default value names the library (native path
// given), and the settings point it at `source`.
inline void RegisterSibling(const char* key, const std::string& nativeLib,
                            const std::string& source, const std::string& lowSpeedTime) {
  plat::RegKey k;
  k.Create(key);
  if (!nativeLib.empty()) k.SetString(nullptr, plat::FromNativePath(nativeLib));
  if (!source.empty()) k.SetString("source", source);
  if (!lowSpeedTime.empty()) k.SetString("low_speed_time", lowSpeedTime);
  k.SetString("connect_timeout", "5");
}

}  // namespace kivtest
