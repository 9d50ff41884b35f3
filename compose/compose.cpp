// The composer: reading, deciding, writing and ending one composition, the
// text written at once at its exact length.
#include "compose/compose.h"

#include <algorithm>
#include <cstdint>
#include <exception>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "channels/channel_store.h"
#include "compose/channel_text.h"
#include "compose/composition.h"
#include "compose/list_text.h"
#include "compose/parallel_jobs.h"
#include "compose/value_escaper.h"
#include "compose/viewer_context.h"
#include "diag/log.h"
#include "platform/codepage.h"
#include "platform/crt.h"
#include "xml/xml_chars.h"

namespace {

// "&&&&&&开始合成频道列表.本地区域信息:%s"
constexpr char kLogStart[] =
    "&&&&&&\xbf\xaa\xca\xbc\xba\xcf\xb3\xc9\xc6\xb5\xb5\xc0\xc1\xd0\xb1\xed."
    "\xb1\xbe\xb5\xd8\xc7\xf8\xd3\xf2\xd0\xc5\xcf\xa2:%s";

// Decides what to publish (DecidePublished, on this thread) while, for a long
// list, other threads measure meanwhile the element of every named entry of
// the map: whatever is published is named. The map is only read meanwhile. The decisions change
// groups and the use time, never an entry, and the lock keeps the writers out, so the lengths hold
// for the text written afterwards. `threads`: as the report asks (0: by the number of current
// channels). `measured` receives the lengths in the order of the published entries (kUnmeasured for
// the few published for another entry).
void DecideAndMeasure(CChannelStore& store, bool live, const ValueEscaper& escaper, size_t threads,
                      std::vector<const ChannelEntry*>* published, std::vector<uint64_t>* measured)
    REQUIRES(store.Lock()) {
  const auto& map = store.Channels();
  if (threads == 0) threads = ListThreadsFor(std::min(map.size(), store.FrequentChannelCount()));
  const size_t helpers = std::min(threads, map.size()) > 1 ? threads - 1 : 0;
  if (helpers == 0) {
    *published = DecidePublished(store, live, nullptr);
    return;
  }
  std::vector<uint64_t> lengths(map.size(), kUnmeasured);  // by place in the map
  const std::pmr::vector<ChannelEntryPtr>* inOrder = store.ChannelsInIdOrder();
  std::vector<size_t> positions;
  std::exception_ptr failed;
  // Job 0 runs on this thread, which holds the store lock; the helpers read
  // under that same hold, which the lock check cannot follow across threads.
  auto job = [&](size_t k) NO_THREAD_SAFETY_ANALYSIS {
    if (k == 0) {
      try {
        *published = DecidePublished(store, live, &positions);
      } catch (...) {
        failed = std::current_exception();  // thrown once the others are done
      }
      return;
    }
    // Each helper measures every helpers-th block of entries: straight from
    // the store's flat array when it is in ID order, otherwise walking the
    // map itself (nothing on the deciding thread waits for a copy of it).
    constexpr size_t kBlock = 64;
    if (inOrder != nullptr) {
      for (size_t start = (k - 1) * kBlock; start < inOrder->size(); start += helpers * kBlock) {
        const size_t end = std::min(start + kBlock, inOrder->size());
        for (size_t here = start; here < end; ++here) {
          const ChannelEntry& entry = *(*inOrder)[here];
          if (!entry.name.empty()) lengths[here] = ChannelTextLength(entry, escaper);
        }
      }
      return;
    }
    size_t position = 0;
    for (const auto& [id, entry] : map) {
      const size_t here = position++;
      if ((here / kBlock) % helpers != k - 1 || entry->name.empty()) continue;
      lengths[here] = ChannelTextLength(*entry, escaper);
    }
  };
  RunParallelJobs(helpers + 1, job);
  if (failed) std::rethrow_exception(failed);
  measured->resize(published->size());
  for (size_t j = 0; j < positions.size(); ++j) {
    (*measured)[j] = positions[j] == kElsewhere ? kUnmeasured : lengths[positions[j]];
  }
}

// "BaseInfo" with the list-wide figures, and the end of the root.
std::string ListTail(CChannelStore& store, const std::string& root) {
  std::string tail = "<BaseInfo>\r\n<OnlineNumber>";
  tail += std::to_string(static_cast<int>(store.Figures().OnlineTotal()));
  tail += "</OnlineNumber>\r\n<ChannelNumber>";
  tail += std::to_string(static_cast<int>(store.Figures().ChannelCount()));
  tail += "</ChannelNumber>\r\n</BaseInfo>\r\n</";
  tail += root;
  tail += ">\r\n";
  return tail;
}

// Writing: the whole text into `text`, on as many threads as the report asks
// for or the list's length suggests (returned). A text that came out
// different from its measure is dropped whole, as if it could not be
// allocated. Caller holds the lock.
size_t WriteList(CChannelStore& store, const std::string& root, const ValueEscaper& escaper,
                 const std::vector<const ChannelEntry*>& published, std::vector<uint64_t> measured,
                 size_t asked, bool keep, ListText* text) {
  const std::string head = std::string(kListDeclaration) + "<" + root + ">\r\n";
  size_t threads = asked != 0 ? asked : ListThreadsFor(published.size());
  threads = std::max<size_t>(1, std::min(threads, published.size()));
  if (!BuildListText(head, published, std::move(measured), ListTail(store, root), escaper, threads,
                     keep, text)) {
    throw std::bad_alloc();
  }
  return threads;
}

void ResetReport(ComposeReport* report) {
  if (report == nullptr) return;
  report->composed = false;
  report->published = 0;
  report->threadsUsed = 0;
  report->text.clear();
}

}  // namespace

std::string BeginComposition(CChannelStore& store, const ComposeContext& context) {
  RefreshViewerRegion(store);
  ReadUsedSeconds(store, context.live);
  LogLine("channellist_dn", kLogStart, store.Viewer().RegionText().c_str());
  const uint32_t codePage = context.codePage != 0 ? context.codePage : plat::GetACP();
  if (codePage == 936) return "Channels";
  return plat::FormatString("Channels%d", static_cast<int>(codePage));
}

void Compose(CChannelStore& store, const ComposeContext& context, ComposeReport* report) {
  ResetReport(report);
  if (store.IsStopped()) return;
  ListText text;
  try {
    const std::string root = BeginComposition(store, context);
    // The values are escaped with the byte classes of the process's code page.
    const ValueEscaper escaper(kivxml::XmlCharClasses(plat::LeadByteTable(plat::GetACP())));

    std::lock_guard<plat::CriticalSection> guard(store.Lock());
    const size_t asked = report != nullptr ? report->threads : 0;
    std::vector<const ChannelEntry*> published;
    std::vector<uint64_t> measured;
    DecideAndMeasure(store, context.live, escaper, asked, &published, &measured);
    const bool keep = report != nullptr && report->wantText;
    const size_t threads =
        WriteList(store, root, escaper, published, std::move(measured), asked, keep, &text);
    EndComposition(store, context, text.Text(), text.Length(), published.size());
    if (report) {
      report->composed = true;
      report->published = published.size();
      report->threadsUsed = threads;
    }
  } catch (const std::bad_alloc&) {
    // Out of memory: this composition is lost; the next one starts afresh.
    ResetReport(report);
    text.Reset();
    return;
  }
  // The text is written once: a caller that wants it gets it after OnGet,
  // moved out instead of copied (once the lock is gone).
  if (report && report->composed && report->wantText) report->text = text.TakeString();
}
