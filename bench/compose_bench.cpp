// Composition of 10,000 and 100,000 channels of 24 programmes each, against
// pugixml building and saving the same document. The composer is meant to
// take at most half of pugixml's time and to grow linearly. Beside it: the
// composition with its text written on one thread, and the two passes over
// the channels (exact length, then bytes) on one thread each.
#include <benchmark/benchmark.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "bench/support/compose_fixture.h"
#include "bench/support/compose_pugixml.h"
#include "channels/channel_store.h"
#include "compose/channel_text.h"
#include "compose/compose.h"
#include "compose/value_escaper.h"
#include "compose/testing/compose_into.h"
#include "compose/testing/xml_list_builder.h"
#include "platform/codepage.h"
#include "platform/testing/temp_prefix.h"
#include "xml/xml_chars.h"

namespace {

constexpr size_t kProgrammes = 24;

struct Fixture {
  explicit Fixture(size_t channels) {
    FillBenchStore(store, channels, kProgrammes);
    Compose(store, service.Context());  // makes the group selections both sides publish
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

// The published entries of the fixture's store, as a composition finds them
// (every channel of the fixture is current; a group publishes its selection).
std::vector<const ChannelEntry*> PublishedEntries(CChannelStore& store) {
  std::lock_guard<plat::CriticalSection> g(store.Lock());
  std::vector<const ChannelEntry*> out;
  for (const auto& [id, entry] : store.Channels()) {
    if (entry->groupId != 0) {
      ChannelGroupPtr group = store.FindOrCreateGroup(entry->groupId);
      if (!group->selected || *group->selected != id) continue;
    }
    out.push_back(entry.get());
  }
  return out;
}

const ValueEscaper& Escaper936() {
  static const ValueEscaper escaper(kivxml::XmlCharClasses(plat::LeadByteTable(936)));
  return escaper;
}

// The exact-length pass over every published channel, on one thread.
void BM_ChannelTextLength(benchmark::State& state) {
  Fixture& f = FixtureFor(static_cast<size_t>(state.range(0)));
  const auto entries = PublishedEntries(f.store);
  size_t bytes = 0;
  for (auto _ : state) {
    bytes = 0;
    for (const ChannelEntry* e : entries) bytes += ChannelTextLength(*e, Escaper936());
    benchmark::DoNotOptimize(bytes);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}

// The writing pass on one thread, into a text whose pages are already there.
void BM_WriteChannelText(benchmark::State& state) {
  Fixture& f = FixtureFor(static_cast<size_t>(state.range(0)));
  const auto entries = PublishedEntries(f.store);
  size_t bytes = 0;
  for (const ChannelEntry* e : entries) bytes += ChannelTextLength(*e, Escaper936());
  std::vector<char> text(bytes);
  for (auto _ : state) {
    char* p = text.data();
    for (const ChannelEntry* e : entries) p = WriteChannelText(p, *e, Escaper936());
    benchmark::DoNotOptimize(p);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}

void BM_Compose(benchmark::State& state) {
  Fixture& f = FixtureFor(static_cast<size_t>(state.range(0)));
  for (auto _ : state) {
    Compose(f.store, f.service.Context());
    benchmark::DoNotOptimize(f.service.lastLength);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * f.service.lastLength));
  state.counters["channels"] = static_cast<double>(state.range(0));
  state.counters["bytes"] = static_cast<double>(f.service.lastLength);
}

// The same composition with the text written on the composing thread alone.
void BM_ComposeOneThread(benchmark::State& state) {
  Fixture& f = FixtureFor(static_cast<size_t>(state.range(0)));
  for (auto _ : state) {
    ComposeReport report;
    report.threads = 1;
    Compose(f.store, f.service.Context(), &report);
    benchmark::DoNotOptimize(f.service.lastLength);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * f.service.lastLength));
  state.counters["channels"] = static_cast<double>(state.range(0));
}

// The same list built with the document library's editing operations, as a
// reference for the direct text the composer writes.
void BM_ComposeXmlDoc(benchmark::State& state) {
  Fixture& f = FixtureFor(static_cast<size_t>(state.range(0)));
  size_t length = 0;
  for (auto _ : state) {
    XmlDocListBuilder list;
    ComposeInto(f.store, f.service.Context(), list);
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

BENCHMARK(BM_ChannelTextLength)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_WriteChannelText)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Compose)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ComposeOneThread)
    ->Arg(10000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_ComposeXmlDoc)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Pugixml)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
