#include "standins/zmod.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include "standins/gunzip.h"
#include "standins/settings.h"
#include "standins/transfer.h"

#define ZMOD_EXPORT SIB_EXPORT

namespace {

// The latest text of each calling thread. Kept in the module (not in thread
// storage) so the module can be unloaded while those threads live on; threads
// beyond the limit lose the text of the oldest caller.
constexpr size_t kMaxThreads = 64;

struct TextStore {
  std::mutex mu;
  std::map<std::thread::id, std::pair<uint64_t, std::string>> texts;
  uint64_t age = 0;

  const char* Keep(std::string text) {
    std::lock_guard<std::mutex> lk(mu);
    auto& slot = texts[std::this_thread::get_id()];
    slot = {++age, std::move(text)};
    while (texts.size() > kMaxThreads) {
      auto oldest = texts.begin();
      for (auto it = texts.begin(); it != texts.end(); ++it) {
        if (it->second.first < oldest->second.first) oldest = it;
      }
      texts.erase(oldest);
    }
    return texts[std::this_thread::get_id()].second.c_str();
  }
};

TextStore& Store() {
  static TextStore store;
  return store;
}

// Stop requests in force (StopGX): while there is one, running GX calls end at
// their next look and new ones return null at once.
std::atomic<int> g_stopRequests{0};

bool Stopped() { return g_stopRequests.load(std::memory_order_relaxed) > 0; }

// Reference-counts libcurl's global set-up for as long as the module is loaded.
struct CurlScope {
  CurlScope() { sib::GlobalInit(); }
  ~CurlScope() { sib::GlobalCleanup(); }
} g_curl;

}  // namespace

ZMOD_EXPORT const char* KIV_SIBLING_CALL GX(const char* fileName, int /*reserved*/) {
  if (!sib::IsPlainFileName(fileName) || Stopped()) return nullptr;
  try {
    sib::TransferRequest req;
    req.settings = sib::ReadSettings("zelvo\\XMLFactory");
    if (!req.settings.error.empty()) return nullptr;  // never the default source instead
    req.url = sib::FileUrl(req.settings.source, fileName);
    req.keepGoing = [] { return !Stopped(); };
    sib::TransferResult res = sib::Transfer(req);
    if (!res.completed || res.status != 200 || res.body.empty()) return nullptr;
    if (!sib::LooksGzip(res.body)) return Store().Keep(std::move(res.body));
    std::string text;
    if (!sib::Gunzip(res.body, &text, sib::kMaxText) || text.empty()) return nullptr;
    return Store().Keep(std::move(text));
  } catch (...) {
    return nullptr;
  }
}

ZMOD_EXPORT void KIV_SIBLING_CALL StopGX(int stop) {
  if (stop != 0) {
    g_stopRequests.fetch_add(1, std::memory_order_relaxed);
    return;
  }
  int n = g_stopRequests.load(std::memory_order_relaxed);
  while (n > 0 && !g_stopRequests.compare_exchange_weak(n, n - 1, std::memory_order_relaxed)) {
  }
}

ZMOD_EXPORT void KIV_SIBLING_CALL FX() {}
ZMOD_EXPORT void KIV_SIBLING_CALL GLM() {}
