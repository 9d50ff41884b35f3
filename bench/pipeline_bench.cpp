// End to end: three gzip-compressed lists to one composed list. Side by side,
// for N = 1,000, 10,000 and 100,000 channels: our offline pipeline
// (ReadListFile x3, the three parsers, Compose, teardown), the peer pipeline
// (zlib + pugixml) and the floor (zlib into preallocated buffers plus one
// memchr pass), each measurement in a fresh child process so that its peak
// resident memory is its own (VmHWM of the child image); then Start to the first OnGet through the
// real component and the stand-in file service from a local file: source.
//
//   bench_pipeline [--smoke] [--reps R] [--sizes N,N,...] [google benchmark flags]
//   bench_pipeline --write DIR N         (the lists of N channels, for profiling)
//   bench_pipeline --child KIND DIR      (one measurement: ours, ours2 [the time-varying
//                                        list on a second thread], peer, floor, component)
//   bench_pipeline --dump DIR OUT        (our composed list of DIR's lists, written to OUT,
//                                        on the manual clock so that group picks repeat:
//                                        for checking that a change keeps every byte)
//
// --smoke: N = 1,000 only, one repetition, and a check that every pipeline
// ran and published channels (no timing is judged).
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

// One child's answer: "ok ms channels bytes extra1 extra2 peakMb cpuMs".
struct Sample {
  bool ok = false;
  double ms = 0;
  double channels = 0, bytes = 0, extra1 = 0, extra2 = 0;
  double peakMb = 0;
  double cpuMs = 0;  // user + system time of the measured part
};

std::map<std::string, std::vector<Sample>> g_samples;  // by "kind/N[/variant]"

// --- child side -------------------------------------------------------------

double CpuMs() {
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  auto ms = [](const timeval& t) { return t.tv_sec * 1000.0 + t.tv_usec / 1000.0; };
  return ms(ru.ru_utime) + ms(ru.ru_stime);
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
  }
  std::printf("%d %.3f %.0f %.0f %.3f %.3f %.3f %.3f\n", s.ok ? 1 : 0, s.ms, s.channels, s.bytes,
              s.extra1, s.extra2, PeakMb(), s.cpuMs);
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
  if (std::sscanf(out.c_str(), "%d %lf %lf %lf %lf %lf %lf %lf", &ok, &s.ms, &s.channels, &s.bytes,
                  &s.extra1, &s.extra2, &s.peakMb, &s.cpuMs) == 8) {
    s.ok = ok == 1 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }
  return s;
}

struct ListDir {
  kivtest::TempDir dir;
};

void BM_Child(benchmark::State& state, std::string kind, std::string key, const std::string* dir) {
  for (auto _ : state) {
    Sample s = Spawn(kind, *dir);
    if (!s.ok) {
      state.SkipWithError(("the " + kind + " child failed").c_str());
      return;
    }
    state.SetIterationTime(s.ms / 1000.0);
    g_samples[key].push_back(s);
  }
  const Sample& last = g_samples[key].back();
  state.counters["peak_MB"] = last.peakMb;
  state.counters["channels"] = last.channels;
  state.counters["bytes"] = last.bytes;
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

void PrintTable(const std::vector<size_t>& sizes, const std::vector<size_t>& componentSizes) {
  std::printf(
      "\n| channels | XML text | ours | peer | ours/peer | floor | ours/floor | ours, one group "
      "of N/5 | ours peak | peer peak | peak ours/peer | teardown | CPU ours/peer | CPU "
      "ours/floor | ours, time-varying list on a 2nd thread |\n"
      "|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|\n");
  for (size_t n : sizes) {
    const std::string k = std::to_string(n);
    const double ours = MedianOf("ours/" + k, &Sample::ms);
    const double peer = MedianOf("peer/" + k, &Sample::ms);
    const double floor = MedianOf("floor/" + k, &Sample::ms);
    const double big = MedianOf("ours/" + k + "/onegroup", &Sample::ms);
    const double oursMb = MaxOf("ours/" + k, &Sample::peakMb);
    const double peerMb = MaxOf("peer/" + k, &Sample::peakMb);
    std::printf(
        "| %zu | %.0f MB | %.0f ms | %.0f ms | %.2f | %.0f ms | %.1f | %.0f ms | %.0f MB | %.0f "
        "MB | %.2f | %.1f ms | %.2f | %.1f | %.0f ms (%.2f of peer) |\n",
        n, MedianOf("floor/" + k, &Sample::bytes) / 1e6, ours, peer, peer > 0 ? ours / peer : 0,
        floor, floor > 0 ? ours / floor : 0, big, oursMb, peerMb, peerMb > 0 ? oursMb / peerMb : 0,
        MedianOf("ours/" + k, &Sample::extra1),
        MedianOf("ours/" + k, &Sample::cpuMs) /
            std::max(1e-9, MedianOf("peer/" + k, &Sample::cpuMs)),
        MedianOf("ours/" + k, &Sample::cpuMs) /
            std::max(1e-9, MedianOf("floor/" + k, &Sample::cpuMs)),
        MedianOf("ours2/" + k, &Sample::ms),
        MedianOf("ours2/" + k, &Sample::ms) / std::max(1e-9, peer));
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

  bool smoke = false;
  int reps = 5;
  std::vector<size_t> sizes = {1000, 10000, 100000};
  std::vector<size_t> componentSizes = {10000, 100000};
  std::vector<char*> rest = {argv[0]};
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--smoke") == 0) {
      smoke = true;
    } else if (std::strcmp(argv[i], "--reps") == 0 && i + 1 < argc) {
      reps = std::max(1, std::atoi(argv[++i]));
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
  for (size_t n : sizes) {
    const std::string k = std::to_string(n);
    const std::string* dir = &dirs[k]->dir.path();
    for (const char* kind : {"ours", "peer", "floor", "ours2"}) {
      benchmark::RegisterBenchmark((std::string(kind) + "/" + k).c_str(), BM_Child, kind,
                                   std::string(kind) + "/" + k, dir)
          ->Iterations(reps)
          ->UseManualTime()
          ->Unit(benchmark::kMillisecond);
    }
    benchmark::RegisterBenchmark(("ours/" + k + "/onegroup").c_str(), BM_Child, "ours",
                                 "ours/" + k + "/onegroup", &dirs[k + "/onegroup"]->dir.path())
        ->Iterations(reps)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
  }
  for (size_t n : componentSizes) {
    const std::string k = std::to_string(n);
    auto it = dirs.find(k);
    if (it == dirs.end()) {
      auto d = std::make_unique<ListDir>();
      pipeline_bench::WriteListFiles(d->dir.path(), n, Groups::kRealistic);
      it = dirs.emplace(k, std::move(d)).first;
    }
    benchmark::RegisterBenchmark(("component/" + k).c_str(), BM_Child, "component",
                                 "component/" + k, &it->second->dir.path())
        ->Iterations(reps)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  PrintTable(sizes, componentSizes);

  if (smoke) {
    // Every pipeline must have run and the two list pipelines published.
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
