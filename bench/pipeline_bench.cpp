// End to end: three gzip-compressed lists to one composed list. Side by side,
// for N = 1,000, 10,000 and 100,000 channels: our offline pipeline
// (ReadListFile x3, the three parsers, Compose, teardown), the peer pipeline
// (zlib + pugixml) and the floor (zlib into preallocated buffers plus one
// memchr pass), each measurement in a fresh child process so that its peak
// resident memory is its own (VmHWM of the child image); then Start to the first OnGet through the
// real component and the stand-in file service from a local file: source.
//
// The measurements run in interleaved rounds (ours, peer, floor, ... for
// every size, then the next round, the order within a size turning by one
// from round to round), not each pipeline back to back, so that
// a change in what else the machine runs falls on every pipeline alike; the
// table gives medians over the rounds, and the ratios of wall time and of
// user CPU time both (system time swings with the pages the kernel clears).
//
//   bench_pipeline [--smoke] [--reps R] [--sizes N,N,...] [--areas N,N,...] [google benchmark
//   flags]
//                                        (--areas: also ours and the component on lists whose
//                                        every channel has a 2,040-byte blacklist of one-letter
//                                        parts, time and peak memory)
//   bench_pipeline --write DIR N         (the lists of N channels, for profiling)
//   bench_pipeline --write-areas DIR N   (the same, every channel with a 2,040-byte
//                                        blacklist of one-letter parts: memory of area rules)
//   bench_pipeline --child KIND DIR      (one measurement: ours, ours2 [the time-varying
//                                        list on a second thread], peer, floor, component)
//   KIV_BENCH_STAGES=1 bench_pipeline --child ours DIR  (also each step's wall time, on stderr)
//   bench_pipeline --dump DIR OUT        (our composed list of DIR's lists, written to OUT,
//                                        on the manual clock so that group picks repeat:
//                                        for checking that a change keeps every byte)
//
// --reps R: R rounds (7 by default). --smoke: N = 1,000 only, one round, and
// a check that every pipeline ran and published channels (no timing is judged).
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench/support/component_run.h"
#include "bench/support/inflate_floor.h"
#include "bench/support/offline_pipeline.h"
#include "bench/support/peer_pipeline.h"
#include "bench/support/pipeline_lists.h"
#include "platform/testing/manual_clock.h"
#include "platform/testing/temp_prefix.h"

namespace {

using Clock = std::chrono::steady_clock;
using pipeline_bench::Groups;

std::string g_self;      // this executable
std::string g_buildDir;  // the build tree holding the libraries

// One child's answer: "ok ms channels bytes extra1 extra2 peakMb cpuMs userMs".
struct Sample {
  bool ok = false;
  double ms = 0;
  double channels = 0, bytes = 0, extra1 = 0, extra2 = 0;
  double peakMb = 0;
  double cpuMs = 0;   // user + system time of the measured part
  double userMs = 0;  // user time alone
};

std::map<std::string, std::vector<Sample>> g_samples;  // by "kind/N[/variant]"

// --- child side -------------------------------------------------------------

double TimevalMs(const timeval& t) { return t.tv_sec * 1000.0 + t.tv_usec / 1000.0; }

double CpuMs() {
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  return TimevalMs(ru.ru_utime) + TimevalMs(ru.ru_stime);
}

double UserMs() {
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  return TimevalMs(ru.ru_utime);
}

// The peak resident size of this process image in megabytes (VmHWM belongs to
// the image made by exec, unlike the rusage of a child, which also counts
// the parent's pages the child held between fork and exec).
double PeakMb() {
  FILE* f = std::fopen("/proc/self/status", "r");
  if (f == nullptr) return 0;
  char line[256];
  double kb = 0;
  while (std::fgets(line, sizeof line, f) != nullptr) {
    if (std::sscanf(line, "VmHWM: %lf kB", &kb) == 1) break;
  }
  std::fclose(f);
  return kb / 1024.0;
}

int RunChild(const std::string& kind, const std::string& dir) {
  Sample s;
  if (kind == "component") {
    pipeline_bench::ComponentResult r = pipeline_bench::RunComponent(g_buildDir, dir, 120);
    s.ok = r.ok;
    s.ms = r.firstListMs;
    s.bytes = static_cast<double>(r.bytes);
    s.extra1 = r.stopMs;
    s.extra2 = r.releaseMs;
  } else {
    kivtest::TempPrefix prefix(936);
    if (!pipeline_bench::PrepareViewer()) return 1;
    const double cpu0 = CpuMs();
    const double user0 = UserMs();
    const auto t0 = Clock::now();
    if (kind == "ours" || kind == "ours2") {
      pipeline_bench::OfflineResult r = pipeline_bench::RunOfflinePipeline(dir, kind == "ours2");
      s.ok = r.ok;
      s.channels = static_cast<double>(r.channels);
      s.bytes = static_cast<double>(r.bytes);
      s.extra1 = r.teardownMs;
    } else if (kind == "peer") {
      pipeline_bench::PeerResult r = pipeline_bench::RunPeerPipeline(dir);
      s.ok = r.ok;
      s.channels = static_cast<double>(r.channels);
      s.bytes = static_cast<double>(r.bytes);
    } else if (kind == "floor") {
      pipeline_bench::FloorResult r = pipeline_bench::RunInflateFloor(dir);
      s.ok = r.ok;
      s.bytes = static_cast<double>(r.bytes);
      s.channels = static_cast<double>(r.tags);
    } else {
      return 2;
    }
    s.ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    s.cpuMs = CpuMs() - cpu0;
    s.userMs = UserMs() - user0;
  }
  std::printf("%d %.3f %.0f %.0f %.3f %.3f %.3f %.3f %.3f\n", s.ok ? 1 : 0, s.ms, s.channels,
              s.bytes, s.extra1, s.extra2, PeakMb(), s.cpuMs, s.userMs);
  std::fflush(stdout);
  // The whole process ends here: what the pipeline left behind is not freed
  // twice in the measurement.
  std::_Exit(s.ok ? 0 : 1);
}

// --- parent side ------------------------------------------------------------

Sample Spawn(const std::string& kind, const std::string& dir) {
  Sample s;
  int pipefd[2];
  if (pipe(pipefd) != 0) return s;
  pid_t pid = fork();
  if (pid == 0) {
    dup2(pipefd[1], 1);
    close(pipefd[0]);
    close(pipefd[1]);
    execl(g_self.c_str(), g_self.c_str(), "--child", kind.c_str(), dir.c_str(),
          static_cast<char*>(nullptr));
    _exit(127);
  }
  close(pipefd[1]);
  std::string out;
  char buf[256];
  for (ssize_t n; (n = read(pipefd[0], buf, sizeof buf)) > 0;) out.append(buf, n);
  close(pipefd[0]);
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid) return s;
  int ok = 0;
  if (std::sscanf(out.c_str(), "%d %lf %lf %lf %lf %lf %lf %lf %lf", &ok, &s.ms, &s.channels,
                  &s.bytes, &s.extra1, &s.extra2, &s.peakMb, &s.cpuMs, &s.userMs) == 9) {
    s.ok = ok == 1 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }
  return s;
}

struct ListDir {
  kivtest::TempDir dir;
};

// One measurement to take in every round.
struct Measurement {
  std::string kind;  // of the child
  std::string key;   // in g_samples
  const std::string* dir;
  size_t group;  // the measurements of one size, next to each other in the plan
};

// Takes every measurement once per round, round after round; a failed child
// is noted and left out of the samples. Within a group the order turns by
// one each round, so that no pipeline always follows the same one (what the
// one before leaves to the kernel, such as memory to compact, shows in the
// system time of the next).
std::map<std::string, std::string> TakeRounds(const std::vector<Measurement>& plan, int rounds) {
  std::map<std::string, std::string> failed;
  for (int r = 0; r < rounds; ++r) {
    for (size_t first = 0; first < plan.size();) {
      size_t end = first;
      while (end < plan.size() && plan[end].group == plan[first].group) ++end;
      for (size_t k = 0; k < end - first; ++k) {
        const Measurement& m = plan[first + (k + static_cast<size_t>(r)) % (end - first)];
        Sample s = Spawn(m.kind, *m.dir);
        if (!s.ok) {
          failed[m.key] = "the " + m.kind + " child failed";
          continue;
        }
        g_samples[m.key].push_back(s);
      }
      first = end;
    }
    std::fprintf(stderr, "bench_pipeline: round %d of %d done\n", r + 1, rounds);
  }
  return failed;
}

// Reports the samples taken for `key` through the benchmark library, one
// iteration per round.
void BM_Replay(benchmark::State& state, std::string key, std::string failure) {
  const std::vector<Sample>& samples = g_samples[key];
  if (!failure.empty() || samples.empty()) {
    for (auto _ : state) {
    }
    state.SkipWithError(failure.empty() ? "no sample" : failure.c_str());
    return;
  }
  size_t i = 0;
  for (auto _ : state) {
    state.SetIterationTime(samples[i % samples.size()].ms / 1000.0);
    ++i;
  }
  const Sample& last = samples.back();
  state.counters["peak_MB"] = last.peakMb;
  state.counters["channels"] = last.channels;
  state.counters["bytes"] = last.bytes;
  state.counters["user_ms"] = last.userMs;
}

double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

double MedianOf(const std::string& key, double Sample::*field) {
  std::vector<double> v;
  for (const Sample& s : g_samples[key]) v.push_back(s.*field);
  return Median(v);
}

double MaxOf(const std::string& key, double Sample::*field) {
  double m = 0;
  for (const Sample& s : g_samples[key]) m = std::max(m, s.*field);
  return m;
}

double Ratio(double a, double b) { return b > 0 ? a / b : 0; }

void PrintTable(const std::vector<size_t>& sizes, const std::vector<size_t>& componentSizes,
                int rounds) {
  std::printf(
      "\nMedians of %d interleaved rounds (wall time and user CPU time of each child):\n"
      "\n| channels | XML text | ours | peer | floor | ours/peer | ours/floor | ours user | peer "
      "user | floor user | user ours/peer | user ours/floor |\n"
      "|---|---|---|---|---|---|---|---|---|---|---|---|\n",
      rounds);
  for (size_t n : sizes) {
    const std::string k = std::to_string(n);
    const double ours = MedianOf("ours/" + k, &Sample::ms);
    const double peer = MedianOf("peer/" + k, &Sample::ms);
    const double floor = MedianOf("floor/" + k, &Sample::ms);
    const double oursUser = MedianOf("ours/" + k, &Sample::userMs);
    const double peerUser = MedianOf("peer/" + k, &Sample::userMs);
    const double floorUser = MedianOf("floor/" + k, &Sample::userMs);
    std::printf(
        "| %zu | %.0f MB | %.0f ms | %.0f ms | %.0f ms | %.2f | %.1f | %.0f ms | %.0f ms | %.0f ms "
        "| %.2f | %.1f |\n",
        n, MedianOf("floor/" + k, &Sample::bytes) / 1e6, ours, peer, floor, Ratio(ours, peer),
        Ratio(ours, floor), oursUser, peerUser, floorUser, Ratio(oursUser, peerUser),
        Ratio(oursUser, floorUser));
  }
  std::printf(
      "\n| channels | ours, one group of N/5 | ours peak | peer peak | peak ours/peer | teardown | "
      "CPU (user + system) ours/peer | CPU ours/floor | ours, time-varying list on a 2nd thread "
      "|\n"
      "|---|---|---|---|---|---|---|---|---|\n");
  for (size_t n : sizes) {
    const std::string k = std::to_string(n);
    const double peer = MedianOf("peer/" + k, &Sample::ms);
    const double oursMb = MaxOf("ours/" + k, &Sample::peakMb);
    const double peerMb = MaxOf("peer/" + k, &Sample::peakMb);
    const double oursCpu = MedianOf("ours/" + k, &Sample::cpuMs);
    const double twoThreads = MedianOf("ours2/" + k, &Sample::ms);
    std::printf(
        "| %zu | %.0f ms | %.0f MB | %.0f MB | %.2f | %.1f ms | %.2f | %.1f | %.0f ms (%.2f of "
        "peer) |\n",
        n, MedianOf("ours/" + k + "/onegroup", &Sample::ms), oursMb, peerMb, Ratio(oursMb, peerMb),
        MedianOf("ours/" + k, &Sample::extra1),
        Ratio(oursCpu, MedianOf("peer/" + k, &Sample::cpuMs)),
        Ratio(oursCpu, MedianOf("floor/" + k, &Sample::cpuMs)), twoThreads,
        Ratio(twoThreads, peer));
  }
  for (size_t n : sizes) {
    const std::string k = std::to_string(n);
    std::printf(
        "published at %zu: ours %.0f channels (%.0f bytes), peer %.0f channels (%.0f bytes)\n", n,
        MedianOf("ours/" + k, &Sample::channels), MedianOf("ours/" + k, &Sample::bytes),
        MedianOf("peer/" + k, &Sample::channels), MedianOf("peer/" + k, &Sample::bytes));
  }
  if (componentSizes.empty()) return;
  std::printf(
      "\n| channels | Start to first OnGet | first list | Stop | last Release |\n"
      "|---|---|---|---|---|\n");
  for (size_t n : componentSizes) {
    const std::string k = "component/" + std::to_string(n);
    std::printf("| %zu | %.0f ms | %.0f bytes | %.1f ms | %.1f ms |\n", n, MedianOf(k, &Sample::ms),
                MedianOf(k, &Sample::bytes), MedianOf(k, &Sample::extra1),
                MedianOf(k, &Sample::extra2));
  }
}

std::vector<size_t> ParseSizes(const char* s) {
  std::vector<size_t> v;
  for (const char* p = s; *p;) {
    char* end = nullptr;
    unsigned long n = std::strtoul(p, &end, 10);
    if (end == p) break;
    v.push_back(n);
    p = *end == ',' ? end + 1 : end;
  }
  return v;
}

std::string BuildDirOf(const std::string& self) {
  std::string d = self.substr(0, self.rfind('/'));  // .../bench
  return d.substr(0, d.rfind('/'));
}

std::string SelfPath(const char* argv0) {
  char buf[4096];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return argv0;
  return std::string(buf, static_cast<size_t>(n));
}

// Composes DIR's lists on a manual clock that starts at a fixed tick (the
// random group picks are seeded from it) and writes the list to OUT.
int Dump(const std::string& dir, const std::string& out) {
  plat::UseManualClock(1000000);
  kivtest::TempPrefix prefix(936);
  if (!pipeline_bench::PrepareViewer()) return 1;
  std::string text;
  pipeline_bench::OfflineResult r = pipeline_bench::RunOfflinePipeline(dir, false, &text);
  if (!r.ok) return 1;
  FILE* f = std::fopen(out.c_str(), "wb");
  if (f == nullptr) return 1;
  const bool written = std::fwrite(text.data(), 1, text.size(), f) == text.size();
  return std::fclose(f) == 0 && written ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  g_self = SelfPath(argv[0]);
  g_buildDir = BuildDirOf(g_self);
  if (argc == 4 && std::strcmp(argv[1], "--child") == 0) return RunChild(argv[2], argv[3]);
  if (argc == 4 && std::strcmp(argv[1], "--dump") == 0) return Dump(argv[2], argv[3]);
  // For profiling one pipeline by hand: writes the lists and ends.
  if (argc == 4 && std::strcmp(argv[1], "--write") == 0) {
    return pipeline_bench::WriteListFiles(argv[2], std::strtoul(argv[3], nullptr, 10),
                                          Groups::kRealistic)
               ? 0
               : 1;
  }

  // The same with a 2,040-byte blacklist of one-letter parts on every channel.
  if (argc == 4 && std::strcmp(argv[1], "--write-areas") == 0) {
    return pipeline_bench::WriteListFiles(argv[2], std::strtoul(argv[3], nullptr, 10),
                                          Groups::kRealistic,
                                          pipeline_bench::Areas::kLongOneLetterParts)
               ? 0
               : 1;
  }

  bool smoke = false;
  int reps = 7;
  std::vector<size_t> sizes = {1000, 10000, 100000};
  std::vector<size_t> componentSizes = {10000, 100000};
  std::vector<size_t> areaSizes;  // none unless asked for
  std::vector<char*> rest = {argv[0]};
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--smoke") == 0) {
      smoke = true;
    } else if (std::strcmp(argv[i], "--reps") == 0 && i + 1 < argc) {
      reps = std::max(1, std::atoi(argv[++i]));
    } else if (std::strcmp(argv[i], "--areas") == 0 && i + 1 < argc) {
      areaSizes = ParseSizes(argv[++i]);
    } else if (std::strcmp(argv[i], "--sizes") == 0 && i + 1 < argc) {
      sizes = ParseSizes(argv[++i]);
      componentSizes.clear();
      for (size_t n : sizes) {
        if (n >= 10000) componentSizes.push_back(n);
      }
    } else {
      rest.push_back(argv[i]);
    }
  }
  if (smoke) {
    sizes = {1000};
    componentSizes = {1000};
    reps = 1;
  }
  int restCount = static_cast<int>(rest.size());
  benchmark::Initialize(&restCount, rest.data());

  std::map<std::string, std::unique_ptr<ListDir>> dirs;
  for (size_t n : sizes) {
    for (Groups g : {Groups::kRealistic, Groups::kOneLarge}) {
      auto d = std::make_unique<ListDir>();
      if (!pipeline_bench::WriteListFiles(d->dir.path(), n, g)) {
        std::fprintf(stderr, "bench_pipeline: cannot write the lists of %zu channels\n", n);
        return 1;
      }
      dirs[std::to_string(n) + (g == Groups::kOneLarge ? "/onegroup" : "")] = std::move(d);
    }
  }
  for (size_t n : componentSizes) {
    const std::string k = std::to_string(n);
    if (dirs.count(k) != 0) continue;
    auto d = std::make_unique<ListDir>();
    if (!pipeline_bench::WriteListFiles(d->dir.path(), n, Groups::kRealistic)) {
      std::fprintf(stderr, "bench_pipeline: cannot write the lists of %zu channels\n", n);
      return 1;
    }
    dirs.emplace(k, std::move(d));
  }
  // One round: every pipeline at every size, then the component.
  std::vector<Measurement> plan;
  size_t group = 0;
  for (size_t n : sizes) {
    const std::string k = std::to_string(n);
    const std::string* dir = &dirs[k]->dir.path();
    for (const char* kind : {"ours", "peer", "floor", "ours2"}) {
      plan.push_back({kind, std::string(kind) + "/" + k, dir, group});
    }
    plan.push_back(
        {"ours", "ours/" + k + "/onegroup", &dirs[k + "/onegroup"]->dir.path(), group++});
  }
  for (size_t n : componentSizes) {
    const std::string k = std::to_string(n);
    plan.push_back({"component", "component/" + k, &dirs[k]->dir.path(), group++});
  }
  for (size_t n : areaSizes) {
    const std::string k = "areas/" + std::to_string(n);
    auto d = std::make_unique<ListDir>();
    if (!pipeline_bench::WriteListFiles(d->dir.path(), n, Groups::kRealistic,
                                        pipeline_bench::Areas::kLongOneLetterParts)) {
      std::fprintf(stderr, "bench_pipeline: cannot write the area lists of %zu channels\n", n);
      return 1;
    }
    const std::string* dir = &dirs.emplace(k, std::move(d)).first->second->dir.path();
    for (const char* kind : {"ours", "component"}) {
      plan.push_back({kind, std::string(kind) + "/" + k, dir, group});
    }
    ++group;
  }
  const std::map<std::string, std::string> failed = TakeRounds(plan, reps);
  for (const Measurement& m : plan) {
    auto f = failed.find(m.key);
    benchmark::RegisterBenchmark(m.key.c_str(), BM_Replay, m.key,
                                 f == failed.end() ? std::string() : f->second)
        ->Iterations(reps)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  PrintTable(sizes, componentSizes, reps);
  if (!areaSizes.empty()) {
    std::printf(
        "\n| channels, every one with a 2,040-byte blacklist of one-letter parts | ours | ours "
        "peak | Start to first OnGet | component peak |\n|---|---|---|---|---|\n");
    for (size_t n : areaSizes) {
      const std::string k = "areas/" + std::to_string(n);
      std::printf("| %zu | %.0f ms | %.0f MB | %.0f ms | %.0f MB |\n", n,
                  MedianOf("ours/" + k, &Sample::ms), MaxOf("ours/" + k, &Sample::peakMb),
                  MedianOf("component/" + k, &Sample::ms),
                  MaxOf("component/" + k, &Sample::peakMb));
    }
  }

  if (smoke) {
    // Every pipeline must have run and the two list pipelines published.
    for (const auto& [key, why] : failed) {
      std::fprintf(stderr, "bench_pipeline: %s: %s\n", key.c_str(), why.c_str());
      return 1;
    }
    for (const auto& [key, samples] : g_samples) {
      if (samples.empty() || !samples.back().ok) {
        std::fprintf(stderr, "bench_pipeline: %s did not run\n", key.c_str());
        return 1;
      }
    }
    for (const char* key : {"ours/1000", "ours2/1000", "peer/1000", "ours/1000/onegroup"}) {
      if (g_samples[key].empty() || g_samples[key].back().channels == 0) {
        std::fprintf(stderr, "bench_pipeline: %s published nothing\n", key);
        return 1;
      }
    }
    if (g_samples["component/1000"].empty() || g_samples["component/1000"].back().bytes == 0) {
      std::fprintf(stderr, "bench_pipeline: the component delivered no list\n");
      return 1;
    }
    std::printf("bench_pipeline: smoke run passed\n");
  }
  return 0;
}
