// A transfer ended while its host name is still being resolved returns at once
// instead of waiting for the resolver. The resolver is made slow by this test
// program's own getaddrinfo, which libcurl's resolver thread calls instead of
// the C library's: for one made-up host name it blocks until released.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <netdb.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>

#include "standins/transfer.h"

namespace {

constexpr char kSlowHost[] = "slow-resolver.kivtest";
// The longest the made-up name is held: far longer than any stop may take.
constexpr auto kHold = std::chrono::seconds(20);

std::mutex g_mu;
std::condition_variable g_cv;
bool g_released = false;
int g_inside = 0;   // resolver calls held now
int g_entered = 0;  // resolver calls held so far

using GetAddrInfoFn = int (*)(const char*, const char*, const addrinfo*, addrinfo**);

}  // namespace

extern "C" __attribute__((visibility("default"))) int getaddrinfo(const char* node,
                                                                  const char* service,
                                                                  const addrinfo* hints,
                                                                  addrinfo** res) {
  if (node != nullptr && std::strcmp(node, kSlowHost) == 0) {
    std::unique_lock<std::mutex> lk(g_mu);
    ++g_inside;
    ++g_entered;
    g_cv.notify_all();
    g_cv.wait_for(lk, kHold, [] { return g_released; });
    --g_inside;
    g_cv.notify_all();
    return EAI_NONAME;
  }
  static auto real = reinterpret_cast<GetAddrInfoFn>(dlsym(RTLD_NEXT, "getaddrinfo"));
  return real != nullptr ? real(node, service, hints, res) : EAI_FAIL;
}

namespace {

class SlowResolver : public ::testing::Test {
 protected:
  void SetUp() override {
    std::lock_guard<std::mutex> lk(g_mu);
    g_released = false;
    g_entered = 0;
    sib::GlobalInit();
  }
  // Releases the held resolver call and waits until it has left this
  // program's function.
  void TearDown() override {
    std::unique_lock<std::mutex> lk(g_mu);
    g_released = true;
    g_cv.notify_all();
    EXPECT_TRUE(g_cv.wait_for(lk, std::chrono::seconds(10), [] { return g_inside == 0; }));
    lk.unlock();
    sib::GlobalCleanup();
  }
};

TEST_F(SlowResolver, StopDuringNameResolutionDoesNotWaitForTheResolver) {
  sib::TransferRequest req;
  req.url = std::string("http://") + kSlowHost + "/channels_fixed.xml.gz";
  std::chrono::steady_clock::time_point stopAt;
  // Asked about every 300 ms: stop once the resolver is known to be held.
  req.keepGoing = [&stopAt] {
    std::lock_guard<std::mutex> lk(g_mu);
    if (g_entered == 0) return true;
    stopAt = std::chrono::steady_clock::now();
    return false;
  };
  sib::TransferResult res = sib::Transfer(req);
  auto returned = std::chrono::steady_clock::now();
  {
    std::lock_guard<std::mutex> lk(g_mu);
    EXPECT_EQ(g_entered, 1);
  }
  EXPECT_FALSE(res.completed);
  EXPECT_TRUE(res.aborted);
  EXPECT_LT(returned - stopAt, std::chrono::seconds(2));
}

// The total deadline covers the resolution too.
TEST_F(SlowResolver, TotalDeadlineEndsASlowResolution) {
  sib::TransferRequest req;
  req.url = std::string("http://") + kSlowHost + "/channels_fixed.xml.gz";
  req.settings.totalTimeoutSec = 1;
  auto t0 = std::chrono::steady_clock::now();
  sib::TransferResult res = sib::Transfer(req);
  auto elapsed = std::chrono::steady_clock::now() - t0;
  EXPECT_FALSE(res.completed);
  EXPECT_EQ(res.error, "not done within 1 s");
  EXPECT_GE(elapsed, std::chrono::milliseconds(900));
  EXPECT_LT(elapsed, std::chrono::seconds(3));
}

}  // namespace
