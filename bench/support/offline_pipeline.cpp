/*
 * Runs three compressed list files through reading, parsing and composition, and times the release
 * of the resulting store. The parsers share one store, and each has its own task fields. The
 * time-varying list goes either between the other two or onto a second thread, which is joined
 * before its result is read. The viewer's region and use time have to be written before the run,
 * since they live in the registry and an ini file and are not passed in.
 */
#include "bench/support/offline_pipeline.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

#include "bench/support/compose_fixture.h"
#include "bench/support/pipeline_lists.h"
#include "channels/channel_store.h"
#include "channels/list_parsers.h"
#include "compose/compose.h"
#include "compose/viewer_context.h"
#include "fetch/read_list_file.h"
#include "platform/ini.h"
#include "platform/paths.h"
#include "platform/registry.h"

namespace pipeline_bench {
namespace {

using StageClock = std::chrono::steady_clock;

// With KIV_BENCH_STAGES set, each step's wall time goes to stderr as
// "stage <name> <ms>", for finding where the time goes (sequential runs
// only: on two threads the steps overlap).
class StageTimer {
 public:
  StageTimer() : on_(std::getenv("KIV_BENCH_STAGES") != nullptr), last_(StageClock::now()) {}
  // Reports the time since the previous mark, or since construction for the first, so a mark
  // belongs right after the step it names.
  void Mark(const char* name) {
    if (!on_) return;
    const auto now = StageClock::now();
    std::fprintf(stderr, "stage %s %.1f\n", name,
                 std::chrono::duration<double, std::milli>(now - last_).count());
    last_ = now;
  }

 private:
  bool on_;
  StageClock::time_point last_;
};

// The status text is dropped; callers learn of a failed read by testing the buffer.
ListBuffer Read(const std::string& dir, const char* name) {
  std::string status;
  return ReadListFile(plat::FromNativePath(dir + "/" + name), &status);
}

}  // namespace

bool PrepareViewer() {
  plat::RegKey key;
  if (key.Create(kRegionKey) != ERROR_SUCCESS) return false;
  key.SetString("country", kCountry);
  key.SetString("province", kProvince);
  key.SetString("city", kCity);
  key.SetString("net", kNet);
  const std::string used = std::to_string(kUsedSeconds);
  return plat::WritePrivateProfileString("stat", "totalusedsec", used.c_str(), kStatisticsFile);
}

OfflineResult RunOfflinePipeline(const std::string& dir, bool parallel, std::string* text) {
  OfflineResult result;
  CBenchService service;
  service.keep = text;
  auto store = std::make_unique<CChannelStore>();
  ListTaskFields fixedTask, varyTask, frequentTask;
  StageTimer stages;
  auto timeVary = [&] {
    bool ok = false;
    {
      // This buffer hides the outer string of the same name. Its scope closes before the next
      // mark, so freeing it is measured as a step of its own.
      ListBuffer text = Read(dir, kTimeVaryName);
      stages.Mark("read-timevary");
      ok = text && ParseTimeVaryList(*store, varyTask, text.data(), text.size(), kTimeVaryName);
      stages.Mark("parse-timevary");
    }
    stages.Mark("free-timevary");
    return ok;
  };
  bool varyOk = false;
  std::thread second;
  if (parallel) second = std::thread([&] { varyOk = timeVary(); });
  bool ok = true;
  {
    ListBuffer text = Read(dir, kFixedName);
    stages.Mark("read-fixed");
    ok = text && ParseFixedList(*store, fixedTask, text.data(), kFixedName);
    stages.Mark("parse-fixed");
  }
  stages.Mark("free-fixed");
  // In a sequential run a failed fixed list skips both other lists.
  if (!parallel && ok) varyOk = timeVary();
  if (ok) {
    ListBuffer text = Read(dir, kFrequentName);
    stages.Mark("read-frequent");
    ok = text && ParseFrequentList(*store, frequentTask, text.data(), kFrequentName);
    stages.Mark("parse-frequent");
  }
  stages.Mark("free-frequent");
  // Joining has to precede the return below: destroying a joinable thread ends the process, and
  // the flag it writes may be read only after the join.
  if (second.joinable()) second.join();
  if (!ok || !varyOk) return result;
  ComposeReport report;
  Compose(*store, service.Context(), &report);
  stages.Mark("compose");
  // The clock starts after composition, so the figure covers the store's release and not the
  // composer's work.
  const auto t0 = std::chrono::steady_clock::now();
  store.reset();
  stages.Mark("teardown");
  result.teardownMs =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
  result.ok = report.composed;
  result.channels = report.published;
  result.bytes = service.lastLength;
  return result;
}

}  // namespace pipeline_bench
