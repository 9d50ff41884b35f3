// Parse-and-merge time of the three list files at 10,000 and 100,000
// channels. Each benchmark parses the same generated list again and again into
// one store, as the service does on every refresh; the complexity fit shows
// the growth with the channel count.
#include <benchmark/benchmark.h>

#include <mutex>

#include "bench/support/channels_lists.h"
#include "channels/channel_store.h"
#include "channels/list_parsers.h"

namespace {

// Times the list parsers and the resolve step at two channel counts ten times apart. The list
// functions generate their text and parse it once before the loop, so neither generation nor the
// first creation of entries is measured. The fixed and frequent loops clear their part of the
// store before each parse, and that clearing counts in the time; the time-varying loop parses over
// what the previous pass left. The resolve function instead pauses the clock around its parse and
// times only the walk over the entries.
void BM_ParseFixedList(benchmark::State& state) {
  const size_t n = static_cast<size_t>(state.range(0));
  const std::string text = channels_bench::MakeFixedList(n);
  CChannelStore store;
  ListTaskFields task;
  ParseFixedList(store, task, text.c_str());  // entries exist: steady state
  for (auto _ : state) {
    store.ClearFixedChannels();
    if (!ParseFixedList(store, task, text.c_str(), "channels_fixed.xml.gz")) {
      // SkipWithError only marks the run as failed; the break is what leaves the loop.
      state.SkipWithError("parse failed");
      break;
    }
  }
  state.SetComplexityN(state.range(0));
  // Iterations times the length of the generated text, so the rate is for uncompressed input
  // although the name passed above ends in .gz.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
  state.counters["channels"] = static_cast<double>(n);
}

void BM_ParseTimeVaryList(benchmark::State& state) {
  const size_t n = static_cast<size_t>(state.range(0));
  const std::string text = channels_bench::MakeTimeVaryList(n, 24);
  CChannelStore store;
  ListTaskFields task;
  ParseTimeVaryList(store, task, text.c_str());
  for (auto _ : state) {
    if (!ParseTimeVaryList(store, task, text.c_str(), "channels_timevary.xml.gz")) {
      state.SkipWithError("parse failed");
      break;
    }
  }
  state.SetComplexityN(state.range(0));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
  state.counters["channels"] = static_cast<double>(n);
}

void BM_ParseFrequentList(benchmark::State& state) {
  const size_t n = static_cast<size_t>(state.range(0));
  const std::string text = channels_bench::MakeFrequentList(n, 1, 1);
  CChannelStore store;
  ListTaskFields task;
  ParseFrequentList(store, task, text.c_str());
  for (auto _ : state) {
    store.ClearFrequentChannels();
    if (!ParseFrequentList(store, task, text.c_str(), "channels_frequentvary.xml.gz")) {
      state.SkipWithError("parse failed");
      break;
    }
  }
  state.SetComplexityN(state.range(0));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
  state.counters["channels"] = static_cast<double>(n);
}

// One pass of group and visibility resolution over every entry, as the
// composer makes it.
void BM_ResolveAll(benchmark::State& state) {
  const size_t n = static_cast<size_t>(state.range(0));
  CChannelStore store;
  ListTaskFields task;
  ParseFixedList(store, task, channels_bench::MakeFixedList(n).c_str());
  const std::string frequent = channels_bench::MakeFrequentList(n, 1, 1);
  ViewerRegion region;
  region.combined = "CN/South/guangdong/shenzhen/Telecom";
  store.Viewer().SetRegion(region);
  store.Viewer().SetUsedSeconds(3600);
  for (auto _ : state) {
    state.PauseTiming();
    ParseFrequentList(store, task, frequent.c_str());
    state.ResumeTiming();
    size_t published = 0;
    {
      // One lock covers the whole walk, so its cost is paid once per pass and not once per
      // channel.
      std::lock_guard<plat::CriticalSection> g(store.Lock());
      for (const auto& [id, e] : store.Channels()) {
        if (store.ResolvePublishedChannel(e)) ++published;
      }
    }
    benchmark::DoNotOptimize(published);
  }
  state.SetComplexityN(state.range(0));
  state.counters["channels"] = static_cast<double>(n);
}

// The fit uses the N given to SetComplexityN: with linear cost the 100,000 run takes about ten
// times as long as the 10,000 run, and the reported RMS shows how far the times depart from that.
BENCHMARK(BM_ParseFixedList)
    ->Arg(10000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);
BENCHMARK(BM_ParseTimeVaryList)
    ->Arg(10000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);
BENCHMARK(BM_ParseFrequentList)
    ->Arg(10000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);
BENCHMARK(BM_ResolveAll)
    ->Arg(10000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

}  // namespace

BENCHMARK_MAIN();
