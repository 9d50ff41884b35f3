// Composition of the channel list the host receives.
#include "compose/compose.h"

#include <algorithm>
#include <cstdint>
#include <exception>
#include <mutex>
#include <new>
#include <set>
#include <string>
#include <vector>

#include "channels/channel_store.h"
#include "channels/host_events.h"
#include "compose/channel_element.h"
#include "compose/channel_text.h"
#include "compose/list_builder.h"
#include "compose/list_text.h"
#include "compose/parallel_jobs.h"
#include "compose/value_escaper.h"
#include "compose/viewer_context.h"
#include "diag/log.h"
#include "fetch/cache_folder.h"
#include "platform/codepage.h"
#include "platform/crt.h"
#include "platform/file.h"
#include "platform/types.h"
#include "xml/xml_chars.h"

namespace {

constexpr char kDeclaration[] = "<?xml version=\"1.0\" encoding=\"GB18030\" ?>";

// "&&&&&&开始合成频道列表.本地区域信息:%s"
constexpr char kLogStart[] =
    "&&&&&&\xbf\xaa\xca\xbc\xba\xcf\xb3\xc9\xc6\xb5\xb5\xc0\xc1\xd0\xb1\xed."
    "\xb1\xbe\xb5\xd8\xc7\xf8\xd3\xf2\xd0\xc5\xcf\xa2:%s";
// "频道个数:all=%d,fixed=%d,frequent=%d"
constexpr char kLogCounts[] = "\xc6\xb5\xb5\xc0\xb8\xf6\xca\xfd:all=%d,fixed=%d,frequent=%d";
// "##%s,{屏蔽}一个频道.ID=%u,GID=%u,name=%s,usedlen=%I64d,safelevel=%I64d,limitType=%c,arealimit=%s"
constexpr char kLogHidden[] =
    "##%s,{\xc6\xc1\xb1\xce}\xd2\xbb\xb8\xf6\xc6\xb5\xb5\xc0.ID=%u,GID=%u,name=%s,usedlen=%I64d,"
    "safelevel=%I64d,limitType=%c,arealimit=%s";
// "%s 完成合成频道列表,len=%u"
constexpr char kLogDone[] =
    "%s \xcd\xea\xb3\xc9\xba\xcf\xb3\xc9\xc6\xb5\xb5\xc0\xc1\xd0\xb1\xed,len=%u";
constexpr char kLive[] = "\xd6\xb1\xb2\xa5";      // "直播"
constexpr char kOnDemand[] = "\xb5\xe3\xb2\xa5";  // "点播"

// The root element's name: "Channels" for code page 936, else "Channels<cp>".
std::string RootName(uint32_t codePage) {
  if (codePage == 936) return "Channels";
  return plat::FormatString("Channels%d", static_cast<int>(codePage));
}

// A generous guess of the list's size, so that the text grows at most once or
// twice: the size of every entry, scaled to the share of current channels
// (entries of channels that are gone stay in the map). Caller holds the lock.
size_t ExpectedBytes(CChannelStore& store) {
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

// Remembers what this composition published, so that no channel appears twice
// even when a group's selection is returned for an entry other than its own.
// Channels published at their own entry come in ascending ID order; only the
// rare ones published for another entry need a set.
class PublishedSet {
 public:
  bool Contains(uint32_t id, bool atOwnEntry) const {
    if (others_.count(id) != 0) return true;
    // Above every channel published so far at its own entry: not among them.
    if (atOwnEntry && (inPlace_.empty() || inPlace_.back() < id)) return false;
    return std::binary_search(inPlace_.begin(), inPlace_.end(), id);
  }
  void Add(uint32_t id, bool atOwnEntry) {
    if (atOwnEntry && (inPlace_.empty() || inPlace_.back() < id)) {
      inPlace_.push_back(id);
    } else {
      others_.insert(id);
    }
  }

 private:
  std::vector<uint32_t> inPlace_;  // ascending
  std::set<uint32_t> others_;
};

// One "{屏蔽}" line for an entry that is not published. The values are read
// whether or not the log is on: the fresh use time also refreshes the store's.
void LogHidden(UsedSecondsReader& usedSeconds, const ChannelEntry& entry, bool live) {
  const int64_t used = usedSeconds.Read();
  char limit = 'X';
  if (entry.areaRules) limit = entry.areaRules->blacklist ? 'B' : 'W';
  LogLine("channellist_dn", kLogHidden, live ? "LIVE" : "VOD", entry.channelId, entry.groupId,
          entry.name.c_str(), used, entry.safeLevel, limit, entry.areaRuleText.c_str());
}

// Best-effort copy of the composed list into the cache folder. The file is
// created exclusively, so that nothing planted at its name (a symbolic link
// to another file) is ever written through; whatever already has the name (a
// copy of the same second, or a planted link) is removed first, so that the
// new copy replaces it as emptying and rewriting the file would.
void WriteDiagnosticCopy(const std::string& path, const char* text, size_t length) {
  plat::File file;
  if (!file.Open(path, plat::GENERIC_WRITE, 0, plat::CREATE_NEW, plat::OPEN_NO_SYMLINK)) {
    const LONG why = plat::LastError();
    if (why != ERROR_FILE_EXISTS && why != ERROR_ALREADY_EXISTS) return;
    plat::DeleteFile(path);  // removes a link itself, never its target
    if (!file.Open(path, plat::GENERIC_WRITE, 0, plat::CREATE_NEW, plat::OPEN_NO_SYMLINK)) return;
  }
  constexpr size_t kChunk = size_t{1} << 30;
  for (size_t done = 0; done < length;) {
    const uint32_t n = static_cast<uint32_t>(std::min(kChunk, length - done));
    uint32_t written = 0;
    if (!file.Write(text + done, n, &written) || written == 0) return;
    done += written;
  }
}

// Decides, in ascending channel ID order, which entries this composition
// publishes, and logs the ones it does not. Group resolution changes the
// groups' selections and memberships, and every entry that is not published
// reads the use time afresh, which the entries after it are judged with, so
// this stays one pass in map order. Caller holds the lock.
// `positions`, when given, receives for each published entry its place in
// the map, or kElsewhere when it was published for another entry.
constexpr size_t kElsewhere = SIZE_MAX;
std::vector<const ChannelEntry*> DecidePublished(CChannelStore& store, bool live,
                                                 std::vector<size_t>* positions) {
  LogLine("channellist_dn", kLogCounts, static_cast<int>(store.ChannelCountInMap()),
          static_cast<int>(store.FixedChannelCount()),
          static_cast<int>(store.FrequentChannelCount()));

  std::vector<const ChannelEntry*> published;
  published.reserve(std::min(store.Channels().size(), store.FrequentChannelCount()));
  // Every group's selection first, so that the pass publishes exactly one
  // member of each group that has a visible one, in the place of the group's
  // first visible entry.
  store.SettleGroupSelections();
  if (positions) positions->reserve(published.capacity());
  PublishedSet seen;
  UsedSecondsReader usedSeconds(store, live);
  size_t position = 0;
  for (const auto& [id, entry] : store.Channels()) {
    const size_t here = position++;
    ChannelEntryPtr shown = store.ResolvePublishedChannel(entry);
    if (shown) {
      const bool own = shown.get() == entry.get();
      if (!seen.Contains(shown->channelId, own)) {
        seen.Add(shown->channelId, own);
        // The map keeps the entry alive while the lock is held.
        published.push_back(shown.get());
        if (positions) positions->push_back(own ? here : kElsewhere);
      }
      // At its own entry nothing more is due. In another entry's place (its
      // group's selection) that entry itself stays unpublished.
      if (own) continue;
    } else if (seen.Contains(entry->channelId, true)) {
      // A group's selection, published in the place of an earlier member.
      continue;
    }
    LogHidden(usedSeconds, *entry, live);
  }
  return published;
}

// Decides what to publish (DecidePublished, on this thread) while, for a long
// list, other threads measure meanwhile the element of every named entry of
// the map: whatever is published is named. The map is only read meanwhile. The decisions change
// groups and the use time, never an entry, and the lock keeps the writers out, so the lengths hold
// for the text written afterwards. `threads`: as the report asks (0: by the number of current
// channels). `measured` receives the lengths in the order of the published entries (kUnmeasured for
// the few published for another entry).
void DecideAndMeasure(CChannelStore& store, bool live, const ValueEscaper& escaper, size_t threads,
                      std::vector<const ChannelEntry*>* published,
                      std::vector<uint64_t>* measured) {
  const auto& map = store.Channels();
  if (threads == 0) threads = ListThreadsFor(std::min(map.size(), store.FrequentChannelCount()));
  const size_t helpers = std::min(threads, map.size()) > 1 ? threads - 1 : 0;
  if (helpers == 0) {
    *published = DecidePublished(store, live, nullptr);
    return;
  }
  std::vector<uint64_t> lengths(map.size(), kUnmeasured);  // by place in the map
  std::vector<size_t> positions;
  std::exception_ptr failed;
  auto job = [&](size_t k) {
    if (k == 0) {
      try {
        *published = DecidePublished(store, live, &positions);
      } catch (...) {
        failed = std::current_exception();  // thrown once the others are done
      }
      return;
    }
    // Each helper walks the map itself (nothing on the deciding thread waits
    // for a copy of it) and measures every helpers-th block of entries.
    constexpr size_t kBlock = 64;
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
  tail += std::to_string(static_cast<int>(store.OnlineTotal()));
  tail += "</OnlineNumber>\r\n<ChannelNumber>";
  tail += std::to_string(static_cast<int>(store.ChannelCount()));
  tail += "</ChannelNumber>\r\n</BaseInfo>\r\n</";
  tail += root;
  tail += ">\r\n";
  return tail;
}

// One composition. With `builder` the list is built through it, one addition
// after the other; without, the text is written at once into `direct`, on as
// many threads as the report asks for or the list's length suggests.
void ComposeList(CChannelStore& store, const ComposeContext& context, ListBuilder* builder,
                 ListText* direct, ComposeReport* report) {
  if (report) {
    report->composed = false;
    report->published = 0;
    report->threadsUsed = 0;
    report->text.clear();
  }
  if (store.IsStopped()) return;
  try {
    RefreshViewerRegion(store);
    const bool live = context.live;
    ReadUsedSeconds(store, live);
    LogLine("channellist_dn", kLogStart, store.RegionText().c_str());

    const uint32_t codePage = context.codePage != 0 ? context.codePage : plat::GetACP();
    const std::string root = RootName(codePage);
    // The values are escaped with the byte classes of the process's code page.
    const ValueEscaper escaper(kivxml::XmlCharClasses(plat::LeadByteTable(plat::GetACP())));
    if (builder) builder->Begin(kDeclaration, root.c_str());

    std::lock_guard<plat::CriticalSection> guard(store.Lock());
    const size_t asked = report != nullptr ? report->threads : 0;
    std::vector<const ChannelEntry*> published;
    std::vector<uint64_t> measured;
    if (builder) {
      published = DecidePublished(store, live, nullptr);
    } else {
      DecideAndMeasure(store, live, escaper, asked, &published, &measured);
    }
    size_t threads = 1;
    const char* text;
    size_t length;
    if (builder) {
      builder->Reserve(ExpectedBytes(store));
      for (const ChannelEntry* entry : published) AddChannelElement(*builder, *entry);
      builder->AddRecord("BaseInfo");
      builder->AddChild("OnlineNumber", static_cast<int>(store.OnlineTotal()));
      builder->AddChild("ChannelNumber", static_cast<int>(store.ChannelCount()));
      text = builder->Text();
      length = builder->Length();
    } else {
      const std::string head = std::string(kDeclaration) + "<" + root + ">\r\n";
      threads = asked != 0 ? asked : ListThreadsFor(published.size());
      threads = std::max<size_t>(1, std::min(threads, published.size()));
      const bool keep = report != nullptr && report->wantText;
      // A text that came out different from its measure is dropped whole, as
      // if it could not be allocated.
      if (!BuildListText(head, published, std::move(measured), ListTail(store, root), escaper,
                         threads, keep, direct)) {
        throw std::bad_alloc();
      }
      text = direct->Text();
      length = direct->Length();
    }

    const std::string copyPath = GetCacheFolder() + "\\" +
                                 plat::FormatString(live ? "live_list%d.xml" : "vod_list%d.xml",
                                                    static_cast<int>(plat::Time()));
    if (LogEnabled()) WriteDiagnosticCopy(copyPath, text, length);
    LogLine("channellist_state", kLogDone, live ? kLive : kOnDemand, static_cast<unsigned>(length));
    store.DumpGroups();

    if (report) {
      report->composed = true;
      report->published = published.size();
      report->threadsUsed = threads;
      // The direct text is handed over by the caller after the lock is gone.
      if (report->wantText && builder) report->text.assign(text, length);
    }
    if (!published.empty() && context.events != nullptr) context.events->Fire_OnGet(text);
  } catch (const std::bad_alloc&) {
    // Out of memory: this composition is lost; the next one starts afresh.
    if (report) {
      report->composed = false;
      report->text.clear();
    }
    if (direct) direct->Reset();
  }
}

}  // namespace

void Compose(CChannelStore& store, const ComposeContext& context, ComposeReport* report) {
  ListText text;
  ComposeList(store, context, nullptr, &text, report);
  // The text is written once: a caller that wants it gets it after OnGet,
  // moved out instead of copied.
  if (report && report->composed && report->wantText) report->text = text.TakeString();
}

void ComposeInto(CChannelStore& store, const ComposeContext& context, ListBuilder& list,
                 ComposeReport* report) {
  ComposeList(store, context, &list, nullptr, report);
}
