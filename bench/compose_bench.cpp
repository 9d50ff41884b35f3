// Composition of 10,000 and 100,000 channels of 24 programmes each, against
// pugixml building and saving the same document. The composer is meant to
// take at most half of pugixml's time and to grow linearly.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "bench/support/compose_fixture.h"
#include "bench/support/compose_pugixml.h"
#include "channels/channel_store.h"
#include "compose/compose.h"
#include "compose/xml_list_builder.h"
#include "platform/testing/temp_prefix.h"

namespace {

constexpr size_t kProgrammes = 24;

struct Fixture {
  explicit Fixture(size_t channels) : store(&service) {
    FillBenchStore(store, channels, kProgrammes);
    Compose(store);  // makes the group selections both sides publish
  }
  kivtest::TempPrefix prefix;
  CBenchService service;
  CChannelStore store;
};

// One fixture per size, kept across the benchmarks of one run.
Fixture& FixtureFor(size_t channels) {
  static std::unique_ptr<Fixture> small, large;
  auto& f = channels <= 10000 ? small : large;
  if (!f) f = std::make_unique<Fixture>(channels);
  return *f;
}

void BM_Compose(benchmark::State& state) {
  Fixture& f = FixtureFor(static_cast<size_t>(state.range(0)));
  for (auto _ : state) {
    Compose(f.store);
    benchmark::DoNotOptimize(f.service.lastLength);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * f.service.lastLength));
  state.counters["channels"] = static_cast<double>(state.range(0));
  state.counters["bytes"] = static_cast<double>(f.service.lastLength);
}

// The same list built with the document library's editing operations, as a
// reference for the direct text the composer writes.
void BM_ComposeXmlDoc(benchmark::State& state) {
  Fixture& f = FixtureFor(static_cast<size_t>(state.range(0)));
  size_t length = 0;
  for (auto _ : state) {
    XmlDocListBuilder list;
    ComposeInto(f.store, list);
    length = list.Length();
    benchmark::DoNotOptimize(list.Text());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * length));
  state.counters["channels"] = static_cast<double>(state.range(0));
  state.counters["bytes"] = static_cast<double>(length);
}

void BM_Pugixml(benchmark::State& state) {
  Fixture& f = FixtureFor(static_cast<size_t>(state.range(0)));
  size_t length = 0;
  for (auto _ : state) {
    std::string text = ComposeWithPugixml(f.store);
    length = text.size();
    benchmark::DoNotOptimize(text.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * length));
  state.counters["channels"] = static_cast<double>(state.range(0));
  state.counters["bytes"] = static_cast<double>(length);
}

BENCHMARK(BM_Compose)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ComposeXmlDoc)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Pugixml)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
