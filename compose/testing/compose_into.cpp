#include "compose/testing/compose_into.h"

#include <algorithm>
#include <cstddef>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "channels/channel_store.h"
#include "compose/composition.h"

namespace {

// The report's results cleared, its requests kept.
void ResetReport(ComposeReport* report) {
  if (report == nullptr) return;
  report->composed = false;
  report->published = 0;
  report->threadsUsed = 0;
  report->text.clear();
}

// A generous guess of the list's size, so that the text grows at most once or
// twice: the size of every entry, scaled to the share of current channels
// (entries of channels that are gone stay in the map).
size_t ExpectedBytes(CChannelStore& store) REQUIRES(store.Lock()) {
  const size_t all = store.Channels().size();
  if (all == 0) return 256;
  size_t bytes = 0;
  for (const auto& [id, entry] : store.Channels()) {
    bytes += 640 + entry->name.size() + entry->url.size() + entry->comment.size();
    bytes += 40 * entry->programmes.size() + entry->programmes.NameBytes();
  }
  const size_t current = std::min(store.FrequentChannelCount(), all);
  return 256 + static_cast<size_t>(static_cast<double>(bytes) * current / all);
}

}  // namespace

void ComposeInto(CChannelStore& store, const ComposeContext& context, ListBuilder& list,
                 ComposeReport* report) {
  ResetReport(report);
  if (store.IsStopped()) return;
  try {
    const std::string root = BeginComposition(store, context);
    list.Begin(kListDeclaration, root.c_str());
    std::lock_guard<plat::CriticalSection> guard(store.Lock());
    const std::vector<const ChannelEntry*> published =
        DecidePublished(store, context.live, nullptr);
    list.Reserve(ExpectedBytes(store));
    for (const ChannelEntry* entry : published) AddChannelElement(list, *entry);
    list.AddRecord("BaseInfo");
    list.AddChild("OnlineNumber", static_cast<int>(store.Figures().OnlineTotal()));
    list.AddChild("ChannelNumber", static_cast<int>(store.Figures().ChannelCount()));
    if (report) {
      report->published = published.size();
      report->threadsUsed = 1;
      if (report->wantText) report->text.assign(list.Text(), list.Length());
    }
    EndComposition(store, context, list.Text(), list.Length(), published.size());
    if (report) report->composed = true;
  } catch (const std::bad_alloc&) {
    ResetReport(report);
  }
}
