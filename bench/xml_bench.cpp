// CXmlDoc against pugixml on the same bytes, in the same run:
//  - parse a fixed list and a time-varying list of 10,000 channels and read
//    every field the list readers read;
//  - build a composed list of 10,000 (and 100,000) channels element by
//    element and take its text.
// A summary at the end prints the time ratios and the growth of building.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <memory>
#include <pugixml.hpp>
#include <string>
#include <vector>

#include "bench/support/compose_fixture.h"
#include "bench/support/pipeline_lists.h"
#include "bench/support/xml_lists.h"
#include "channels/channel_store.h"
#include "channels/list_parsers.h"
#include "platform/crt.h"
#include "platform/testing/temp_prefix.h"
#include "xml/xml_doc.h"

namespace {

using xml_bench::ComposedChannel;
using xml_bench::FixedFields;
using xml_bench::Programme;

// Also the sizes quoted in the summary's labels, which are plain text and have to be changed along
// with these.
constexpr size_t kChannels = 10000;
constexpr size_t kProgrammes = 24;
constexpr char kDeclaration[] = "<?xml version=\"1.0\" encoding=\"GB18030\" ?>";

const std::string& FixedList() {
  // Built on the first call and kept. The benchmarks call this before their timed loop, so
  // generating the text does not count.
  static const std::string s = xml_bench::MakeFixedList(kChannels);
  return s;
}
const std::string& TimeVaryList() {
  static const std::string s = xml_bench::MakeTimeVaryList(kChannels, kProgrammes);
  return s;
}
// Keeps one list per size. Map nodes do not move, so a reference handed out earlier stays valid
// when another size is added.
const std::vector<ComposedChannel>& Composed(size_t n) {
  static std::map<size_t, std::vector<ComposedChannel>> cache;
  auto it = cache.find(n);
  if (it == cache.end())
    it = cache.emplace(n, xml_bench::MakeComposedChannels(n, kProgrammes)).first;
  return it->second;
}

uint32_t U(const std::string& s) { return static_cast<uint32_t>(plat::Atol(s.c_str())); }

// ---- Parse and read: CXmlDoc, as the list readers do it.

size_t ReadFixedKiv(const std::string& text, std::vector<FixedFields>* out) {
  CXmlDoc doc;
  if (!doc.SetText(text.c_str(), text.size()) || !doc.FindElement("Channels")) return 0;
  // Read while the root is still the current element; entering it moves the search to its
  // children.
  uint32_t cycles = U(doc.GetAttribute("expCyc")) + U(doc.GetAttribute("minCyc"));
  doc.EnterElement();
  while (doc.FindElement("Channel")) {
    // Fresh for each channel, so that an absent element leaves zeros and empty strings and not the
    // previous channel's values.
    FixedFields r{};
    doc.EnterElement();
    CChannelStore::ReadChannelElement(doc, r);  // the fixed list parser's own reader
    // Pairs with the EnterElement above. It returns to the level of the channels, where the next
    // search goes on to the following sibling.
    doc.LeaveElement();
    out->push_back(std::move(r));
  }
  return out->size() + cycles;
}

// Works like the fixed reader, but collects one programme vector per channel and adds the channel
// IDs to the returned sum.
size_t ReadTimeVaryKiv(const std::string& text, std::vector<std::vector<Programme>>* out) {
  CXmlDoc doc;
  if (!doc.SetText(text.c_str(), text.size()) || !doc.FindElement("Channels")) return 0;
  size_t sum = U(doc.GetAttribute("expCyc")) + U(doc.GetAttribute("minCyc"));
  doc.EnterElement();
  while (doc.FindElement("Channel")) {
    sum += U(doc.GetAttribute("ID"));
    std::vector<Programme> items;
    // The child calls look one level below the current channel, so the channel need not be entered
    // and left. Repeating the search steps on to the next programme.
    while (doc.FindChildElement("pro")) {
      Programme p{plat::Atol(doc.GetChildAttribute("duration").c_str()),
                  plat::Atol(doc.GetChildAttribute("time").c_str()), doc.GetChildAttribute("name")};
      // Programmes without a name are dropped, here and in the pugixml reader, so both do the same
      // work. A channel left with none still adds an empty vector.
      if (!p.name.empty()) items.push_back(std::move(p));
    }
    out->push_back(std::move(items));
  }
  return sum + out->size();
}

// ---- Parse and read: pugixml, the same fields from the same bytes.

std::string Str(const pugi::char_t* s) { return std::string(s); }

// Counterpart of ReadFixedKiv, with the same result for the same text. Each string is copied out
// of the document, because the document and its buffer are gone when this returns.
size_t ReadFixedPugi(const std::string& text, std::vector<FixedFields>* out) {
  pugi::xml_document doc;
  // The encoding is given as UTF-8 so that pugixml does no conversion: the GBK bytes reach the
  // fields unchanged, whatever the declaration says. From a const buffer it parses a copy of its
  // own, and that copy is part of the time.
  if (!doc.load_buffer(text.data(), text.size(), pugi::parse_default, pugi::encoding_utf8))
    return 0;
  pugi::xml_node root = doc.child("Channels");
  if (!root) return 0;
  uint32_t cycles = root.attribute("expCyc").as_uint() + root.attribute("minCyc").as_uint();
  for (pugi::xml_node ch = root.child("Channel"); ch; ch = ch.next_sibling("Channel")) {
    FixedFields r{};
    pugi::xml_node e;
    // The assignment is intended, hence the doubled parentheses: an absent child gives a null
    // node, which tests false and leaves the fields at their defaults.
    if ((e = ch.child("ID"))) {
      r.channelId = e.attribute("ID").as_uint();
      r.dbId = e.attribute("DBID").as_uint();
      r.backupId = e.attribute("BKID").as_uint();
    }
    if ((e = ch.child("Name"))) r.name = Str(e.child_value());
    if ((e = ch.child("Genera"))) {
      r.genreName = Str(e.attribute("Name").value());
      r.genreId = e.attribute("ID").as_uint();
      // A missing attribute reads as 0, or as an empty string through value(), so optional IDs
      // need no test.
      r.genreId2 = e.attribute("ID2").as_uint();
      r.genreId3 = e.attribute("ID3").as_uint();
      r.genreId4 = e.attribute("ID4").as_uint();
      r.genreIdList = Str(e.attribute("GeneraIDS").value());
      r.subGenreName = Str(e.attribute("SubName").value());
      r.subGenreId = Str(e.attribute("SubID").value());
      r.sortKey = Str(e.attribute("ord").value());
    }
    if ((e = ch.child("Group"))) r.groupId = e.attribute("ID").as_uint();
    if ((e = ch.child("Pub"))) {
      r.publisherName = Str(e.attribute("Name").value());
      r.publisherHomepage = Str(e.attribute("Url").value());
    }
    if ((e = ch.child("Comment"))) r.comment = Str(e.child_value());
    if ((e = ch.child("Index"))) r.index = Str(e.child_value());
    if ((e = ch.child("URL"))) r.url = Str(e.child_value());
    if ((e = ch.child("Media"))) {
      r.mediaType = Str(e.attribute("Type").value());
      r.playerType = Str(e.attribute("Player").value());
      // Narrowed to the field's 16 bits, so a value of 65537 would be stored as 1.
      r.bitRate = static_cast<uint16_t>(e.attribute("Bit").as_int());
      r.contentTime = e.attribute("CT").as_uint();
    }
    if ((e = ch.child("Pro"))) {
      r.autoFavourite = static_cast<uint16_t>(e.attribute("AutoFav").as_int());
      r.displayLanguage = Str(e.attribute("DisLang").value());
      r.chat = Str(e.attribute("Chat").value());
      r.icon = Str(e.attribute("Ico").value());
    }
    out->push_back(std::move(r));
  }
  return out->size() + cycles;
}

// Counterpart of ReadTimeVaryKiv: the same sum, the same programme fields and the same dropping of
// empty names, with sibling links in place of a moving position.
size_t ReadTimeVaryPugi(const std::string& text, std::vector<std::vector<Programme>>* out) {
  pugi::xml_document doc;
  if (!doc.load_buffer(text.data(), text.size(), pugi::parse_default, pugi::encoding_utf8))
    return 0;
  pugi::xml_node root = doc.child("Channels");
  if (!root) return 0;
  size_t sum = root.attribute("expCyc").as_uint() + root.attribute("minCyc").as_uint();
  for (pugi::xml_node ch = root.child("Channel"); ch; ch = ch.next_sibling("Channel")) {
    sum += ch.attribute("ID").as_uint();
    std::vector<Programme> items;
    for (pugi::xml_node p = ch.child("pro"); p; p = p.next_sibling("pro")) {
      Programme item{p.attribute("duration").as_int(), p.attribute("time").as_int(),
                     Str(p.attribute("name").value())};
      if (!item.name.empty()) items.push_back(std::move(item));
    }
    out->push_back(std::move(items));
  }
  return sum + out->size();
}

// ---- Build and serialise.

size_t BuildKiv(const std::vector<ComposedChannel>& channels) {
  CXmlDoc doc;
  // The declaration is the whole starting text; the root is then added after it.
  doc.SetText(kDeclaration);
  doc.AddElement("Channels");
  doc.EnterElement();
  for (const ComposedChannel& c : channels) {
    // Adds a channel under the entered root and makes it current. The child calls below then work
    // inside it, so no enter and leave is needed per channel.
    doc.AddElement("Channel", nullptr);
    for (const auto& [name, value] : c.fields) doc.AddChildElement(name, value.c_str());
    for (const Programme& p : c.programmes) {
      doc.AddChildElement("pro", nullptr);
      // The attributes go to the programme just added, so they must be set before the next child
      // is added.
      doc.SetChildAttribute("duration", p.duration);
      doc.SetChildAttribute("time", p.time);
      doc.SetChildAttribute("name", p.name.c_str());
    }
  }
  // Taking the text is part of the measured work, as saving is on the pugixml side; the call keeps
  // the compiler from dropping it.
  benchmark::DoNotOptimize(doc.DocText());
  return doc.DocLength();
}

struct StringWriter : pugi::xml_writer {
  std::string out;
  void write(const void* data, size_t size) override {
    out.append(static_cast<const char*>(data), size);
  }
};

// Builds the same elements in the same order as BuildKiv. The nodes are linked in memory first and
// become text in one pass at the end, so both phases are needed for a fair comparison.
size_t BuildPugi(const std::vector<ComposedChannel>& channels) {
  pugi::xml_document doc;
  pugi::xml_node decl = doc.append_child(pugi::node_declaration);
  decl.append_attribute("version") = "1.0";
  decl.append_attribute("encoding") = "GB18030";
  pugi::xml_node root = doc.append_child("Channels");
  for (const ComposedChannel& c : channels) {
    pugi::xml_node ch = root.append_child("Channel");
    for (const auto& [name, value] : c.fields) {
      pugi::xml_node e = ch.append_child(name);
      // An empty value leaves the element without a text node.
      if (!value.empty()) e.text().set(value.c_str());
    }
    for (const Programme& p : c.programmes) {
      pugi::xml_node e = ch.append_child("pro");
      e.append_attribute("duration") = p.duration;
      e.append_attribute("time") = p.time;
      e.append_attribute("name") = p.name.c_str();
    }
  }
  StringWriter w;
  // Raw format adds no line breaks or indentation, and naming UTF-8 again passes the GBK bytes
  // through unconverted.
  doc.save(w, "", pugi::format_raw, pugi::encoding_utf8);
  benchmark::DoNotOptimize(w.out.data());
  return w.out.size();
}

// ---- Benchmarks.

void BM_ParseFixed_Kiv(benchmark::State& state) {
  const std::string& text = FixedList();
  for (auto _ : state) {
    // Created inside the loop, so filling and freeing the records is timed for both libraries
    // alike. The reserve keeps regrowth of the outer vector out of the figure.
    std::vector<FixedFields> out;
    out.reserve(kChannels);
    benchmark::DoNotOptimize(ReadFixedKiv(text, &out));
  }
  // Total bytes over all iterations, from which the library derives a throughput.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
void BM_ParseFixed_Pugi(benchmark::State& state) {
  const std::string& text = FixedList();
  for (auto _ : state) {
    std::vector<FixedFields> out;
    out.reserve(kChannels);
    benchmark::DoNotOptimize(ReadFixedPugi(text, &out));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
void BM_ParseTimeVary_Kiv(benchmark::State& state) {
  const std::string& text = TimeVaryList();
  for (auto _ : state) {
    // Room is reserved for the channels but not for their programmes, so the growth of the inner
    // vectors is timed in both readers.
    std::vector<std::vector<Programme>> out;
    out.reserve(kChannels);
    benchmark::DoNotOptimize(ReadTimeVaryKiv(text, &out));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
void BM_ParseTimeVary_Pugi(benchmark::State& state) {
  const std::string& text = TimeVaryList();
  for (auto _ : state) {
    std::vector<std::vector<Programme>> out;
    out.reserve(kChannels);
    benchmark::DoNotOptimize(ReadTimeVaryPugi(text, &out));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
void BM_Build_Kiv(benchmark::State& state) {
  // Fetched before the loop, so making the input is not timed; the argument is the number of
  // channels.
  const auto& channels = Composed(static_cast<size_t>(state.range(0)));
  size_t bytes = 0;
  for (auto _ : state) bytes = BuildKiv(channels);
  // Shows the output size beside the time, so the two builders' texts can be compared.
  state.counters["bytes"] = static_cast<double>(bytes);
}
void BM_Build_Pugi(benchmark::State& state) {
  const auto& channels = Composed(static_cast<size_t>(state.range(0)));
  size_t bytes = 0;
  for (auto _ : state) bytes = BuildPugi(channels);
  state.counters["bytes"] = static_cast<double>(bytes);
}

// ---- The three list parsers on the end-to-end benchmark's lists: the whole
// parse of one list into an empty store (the store's teardown not timed), and
// the document's parse alone (SetText reading the text in place).

enum ListKind { kFixedList, kTimeVaryList, kFrequentList };

// The first request for a size generates all three texts, and the kind then picks one. A later
// request for another kind of that size reuses them.
const std::string& PipelineList(int kind, size_t n) {
  static std::map<size_t, pipeline_bench::ListTexts> cache;
  auto it = cache.find(n);
  if (it == cache.end()) {
    it = cache.emplace(n, pipeline_bench::MakeListTexts(n, pipeline_bench::Groups::kRealistic))
             .first;
  }
  const pipeline_bench::ListTexts& t = it->second;
  return kind == kFixedList ? t.fixed : kind == kTimeVaryList ? t.timeVary : t.frequent;
}

void BM_ListParse(benchmark::State& state) {
  // The first argument follows the order of ListKind, and the second is the number of channels.
  const int kind = static_cast<int>(state.range(0));
  const std::string& text = PipelineList(kind, static_cast<size_t>(state.range(1)));
  for (auto _ : state) {
    CBenchService service;
    // A new store per iteration, because parsing into a filled one would measure merging instead.
    // Creating the empty store falls inside the timing.
    auto store = std::make_unique<CChannelStore>();
    ListTaskFields task;
    bool ok = false;
    if (kind == kFixedList) {
      ok = ParseFixedList(*store, task, text.c_str());
    } else if (kind == kTimeVaryList) {
      ok = ParseTimeVaryList(*store, task, text.c_str());
    } else {
      ok = ParseFrequentList(*store, task, text.c_str());
    }
    if (!ok) state.SkipWithError("parse failed");
    // The clock stands still while the store is destroyed and restarts before the next iteration.
    state.PauseTiming();
    store.reset();
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void BM_ListScan(benchmark::State& state) {
  const std::string& text =
      PipelineList(static_cast<int>(state.range(0)), static_cast<size_t>(state.range(1)));
  for (auto _ : state) {
    CXmlDoc doc;
    // The document reads the text in place, so the text must outlive it; the cached list does. No
    // copy is made, which leaves the scan itself to be timed.
    if (!doc.BorrowText(text.c_str(), text.size())) state.SkipWithError("parse failed");
    benchmark::DoNotOptimize(doc.NextFree());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

// Arguments: the list (0 fixed, 1 time-varying, 2 frequently-varying) and
// the number of channels.
void ListArgs(benchmark::internal::Benchmark* b) {
  // Registers six pairs: the three kinds at 10,000 channels, then the three at 100,000.
  for (int64_t n : {10000, 100000}) {
    for (int64_t kind = 0; kind < 3; ++kind) b->Args({kind, n});
  }
}
BENCHMARK(BM_ListParse)->Apply(ListArgs)->Unit(benchmark::kMillisecond)->Repetitions(3);
BENCHMARK(BM_ListScan)->Apply(ListArgs)->Unit(benchmark::kMillisecond)->Repetitions(3);

// Three repetitions each; the summary takes the fastest, which is the least
// disturbed by other work on the machine.
BENCHMARK(BM_ParseFixed_Kiv)->Unit(benchmark::kMillisecond)->Repetitions(3);
BENCHMARK(BM_ParseFixed_Pugi)->Unit(benchmark::kMillisecond)->Repetitions(3);
BENCHMARK(BM_ParseTimeVary_Kiv)->Unit(benchmark::kMillisecond)->Repetitions(3);
BENCHMARK(BM_ParseTimeVary_Pugi)->Unit(benchmark::kMillisecond)->Repetitions(3);
// The arguments become part of the names, as in "BM_Build_Kiv/10000", and the summary looks the
// results up by those names.
BENCHMARK(BM_Build_Kiv)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Repetitions(3);
BENCHMARK(BM_Build_Pugi)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Repetitions(3);

// Keeps the fastest time per iteration of every benchmark for the summary.
class SummaryReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      // Repetitions also produce mean, median and deviation rows; those and failed runs are left
      // out, so the minimum comes from real measurements.
      if (r.run_type == Run::RT_Iteration && !r.error_occurred) {
        std::string name = r.run_name.str();
        // Cuts "BM_Build_Kiv/10000/repeats:3" to "BM_Build_Kiv/10000", so that the repetitions
        // share one key. A name without the suffix stays whole.
        name = name.substr(0, name.find("/repeats:"));
        auto it = times_.find(name);
        const double t = r.GetAdjustedRealTime();
        // Keeps the smaller time: repetitions of 42, 40 and 45 leave 40.
        if (it == times_.end() || t < it->second) times_[name] = t;
      }
    }
    // Hands the runs on, so the usual console table still appears.
    ConsoleReporter::ReportRuns(runs);
  }

  // Meant to follow the runs, since it reads the times gathered while they were reported. The
  // targets are printed for the reader and not checked.
  void PrintSummary() const {
    std::printf("\nCXmlDoc / pugixml time ratios (same run, fastest repetition):\n");
    Ratio("parse+read fixed list, 10,000 channels", "BM_ParseFixed_Kiv", "BM_ParseFixed_Pugi",
          "<= 1.0");
    Ratio("parse+read time-varying list, 10,000 x 24", "BM_ParseTimeVary_Kiv",
          "BM_ParseTimeVary_Pugi", "<= 1.0");
    Ratio("build+DocText, 10,000 channels", "BM_Build_Kiv/10000", "BM_Build_Pugi/10000", "<= 0.5");
    Ratio("build+DocText, 100,000 channels", "BM_Build_Kiv/100000", "BM_Build_Pugi/100000",
          "<= 0.5");
    // Compares the builder with itself at two sizes: ten times the channels should take about ten
    // times as long, and a much larger ratio means growth worse than linear.
    Ratio("CXmlDoc building, 100,000 / 10,000 channels", "BM_Build_Kiv/100000",
          "BM_Build_Kiv/10000", "about 10 (linear)");
  }

 private:
  // Prints the first time divided by the second, so 20 against 40 gives 0.500 and a value below 1
  // means the first was faster. Both come from benchmarks set to milliseconds, so the units
  // cancel.
  void Ratio(const char* what, const std::string& a, const std::string& b,
             const char* target) const {
    auto ia = times_.find(a);
    auto ib = times_.find(b);
    // A name filtered out on the command line, or one whose runs failed, has no entry; its line is
    // then left out.
    if (ia == times_.end() || ib == times_.end() || ib->second == 0) return;
    std::printf("  %-46s %6.3f   (target %s)\n", what, ia->second / ib->second, target);
  }

  std::map<std::string, double> times_;
};

}  // namespace

int main(int argc, char** argv) {
  // Declared first, so it is in place before a list is generated or parsed and is destroyed after
  // everything else in main.
  kivtest::TempPrefix prefix(936);  // GBK: double-byte characters stepped over whole
  benchmark::Initialize(&argc, argv);
  // Arguments the library does not know end the program before anything is run.
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  SummaryReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintSummary();
  benchmark::Shutdown();
  return 0;
}
