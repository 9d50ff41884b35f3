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
#include "compose/list_pipeline.h"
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

// The threads for a composition: as the report asks (0: by the number of
// current channels), at most one per entry of the map.
size_t ComposeThreads(CChannelStore& store, size_t asked) REQUIRES(store.Lock()) {
  const size_t entries = store.Channels().size();
  const size_t threads =
      asked != 0 ? asked : ListThreadsFor(std::min(entries, store.FrequentChannelCount()));
  return std::min(threads, entries) > 1 ? threads : 1;
}

// Decides what to publish (DecidePublished, on this thread) while the other
// `threads` - 1 measure every named entry and write the text of what is
// decided (list_pipeline.h). The map is only read meanwhile. The decisions
// change groups and the use time, never an entry, and the lock keeps the
// writers out, so the lengths hold for the text written meanwhile. A text
// the caller keeps (`keep`), or one without room for the longest list there
// could be, is built here afterwards at its exact length, on as many threads
// as asked or as the number published suggests. Returns the number
// published; `used` receives the threads that wrote the text.
size_t DecideAndWrite(CChannelStore& store, bool live, const ValueEscaper& escaper, size_t threads,
                      size_t asked, const std::string& head, const std::string& tail, bool keep,
                      ListText* text, size_t* used) REQUIRES(store.Lock()) {
  ListPipeline pipeline(store.Channels(), store.ChannelsInIdOrder(), escaper, head, tail, text,
                        !keep);
  std::exception_ptr failed;
  // Job 0 runs on this thread, which holds the store lock; the helpers read
  // under that same hold, which the lock check cannot follow across threads.
  auto job = [&](size_t k) NO_THREAD_SAFETY_ANALYSIS {
    if (k == 0) {
      try {
        DecidePublished(store, live, pipeline);
      } catch (...) {
        failed = std::current_exception();  // thrown once the others are done
      }
      pipeline.EndDeciding(failed != nullptr);
    }
    pipeline.Work();
  };
  RunParallelJobs(threads, job);
  if (failed) std::rethrow_exception(failed);
  const size_t published = pipeline.Published();
  if (pipeline.Finish()) {
    *used = threads;
    return published;
  }
  if (pipeline.Disagreed()) throw std::bad_alloc();
  *used = std::max<size_t>(1, std::min(asked != 0 ? asked : ListThreadsFor(published), published));
  if (!BuildListText(head, pipeline.Entries(), pipeline.Lengths(), tail, escaper, *used, keep,
                     text)) {
    throw std::bad_alloc();
  }
  return published;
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

// Deciding first, then writing the whole text into `text` at its exact
// length, on as many threads as the report asks for or the list's length
// suggests (returned). A text that came out different from its measure is
// dropped whole, as if it could not be allocated. Caller holds the lock.
size_t DecideThenWrite(CChannelStore& store, bool live, const ValueEscaper& escaper, size_t asked,
                       const std::string& head, const std::string& tail, bool keep, ListText* text,
                       size_t* published) REQUIRES(store.Lock()) {
  const std::vector<const ChannelEntry*> entries = DecidePublished(store, live, nullptr);
  *published = entries.size();
  size_t threads = asked != 0 ? asked : ListThreadsFor(entries.size());
  threads = std::max<size_t>(1, std::min(threads, entries.size()));
  if (!BuildListText(head, entries, {}, tail, escaper, threads, keep, text)) {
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
  size_t threads = 1;
  try {
    const std::string root = BeginComposition(store, context);
    // The values are escaped with the byte classes of the process's code page.
    const ValueEscaper escaper(kivxml::XmlCharClasses(plat::LeadByteTable(plat::GetACP())));

    std::lock_guard<plat::CriticalSection> guard(store.Lock());
    const size_t asked = report != nullptr ? report->threads : 0;
    const bool keep = report != nullptr && report->wantText;
    const std::string head = std::string(kListDeclaration) + "<" + root + ">\r\n";
    const std::string tail = ListTail(store, root);
    size_t published = 0;
    threads = ComposeThreads(store, asked);
    if (threads > 1) {
      published = DecideAndWrite(store, context.live, escaper, threads, asked, head, tail, keep,
                                 &text, &threads);
    } else {
      threads =
          DecideThenWrite(store, context.live, escaper, asked, head, tail, keep, &text, &published);
    }
    EndComposition(store, context, text.Text(), text.Length(), published);
    if (report) {
      report->composed = true;
      report->published = published;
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
  // A long text goes back on the threads that wrote it (once the lock is
  // gone).
  text.Release(threads);
}
