// Test and offline-tool helpers: a service link with fixed answers that
// counts queued runs, host events that record what was raised, and a log
// capture that switches the diagnostic log on into a temporary folder.
#pragma once

#include <atomic>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "channels/host_events.h"
#include "diag/log.h"
#include "diag/testing/log_capture.h"
#include "platform/paths.h"
#include "platform/testing/temp_prefix.h"

namespace kivtest {

// Standard Base64 with "=" padding.
inline std::string Base64(const std::string& data) {
  static const char* kAlpha = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  size_t i = 0;
  // Whole groups of three bytes become four characters, top six bits first. Writing the bound as i
  // + 2 < size, not i < size - 2, keeps the unsigned size from wrapping on data shorter than two
  // bytes.
  for (; i + 2 < data.size(); i += 3) {
    uint32_t v = (uint32_t(uint8_t(data[i])) << 16) | (uint32_t(uint8_t(data[i + 1])) << 8) |
                 uint8_t(data[i + 2]);
    for (int s = 18; s >= 0; s -= 6) out += kAlpha[(v >> s) & 63];
  }
  size_t rest = data.size() - i;
  if (rest > 0) {
    // The one or two bytes left sit at the top of the 24 bits, so the shifts match those of the
    // loop. "a" (0x61) gives indexes 24 and 16, then two pads: "YQ==".
    uint32_t v = uint32_t(uint8_t(data[i])) << 16;
    if (rest == 2) v |= uint32_t(uint8_t(data[i + 1])) << 8;
    out += kAlpha[(v >> 18) & 63];
    out += kAlpha[(v >> 12) & 63];
    out += rest == 2 ? kAlpha[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

// Fires may come from several threads, so pushes to lists are locked. The list itself is public
// and read without the lock, so read it once nothing can fire any more.
class RecordingEvents : public IHostEvents {
 public:
  HRESULT STDMETHODCALLTYPE Fire_OnGet(const char* xml) override {
    std::lock_guard<std::mutex> g(mu_);
    // A null text is kept as an empty one, so the number of entries still equals the number of
    // calls.
    lists.push_back(xml ? xml : "");
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Fire_OnFail() override {
    fails.fetch_add(1);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Fire_OnDnMessage(int, const char*) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Fire_OnProgress(double) override { return S_OK; }

  std::vector<std::string> lists;
  std::atomic<int> fails{0};

 private:
  std::mutex mu_;
};

using LogCapture = kivtest::LogCapture;

}  // namespace kivtest
