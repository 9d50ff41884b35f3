// The time-varying list: the programme schedule of each channel it names.
//
// The list is read in one pass, start tag by start tag (XmlForwardReader),
// with the rules of CXmlDoc: the root "Channels", its "Channel" children,
// their "pro" children, attributes read and numbers converted as the
// document reads them. What the list says is staged compactly while the
// pass goes on, and the store changes only once the pass has found the whole
// text to be a document CXmlDoc takes; a refused text leaves store and task
// as they were. A long list is read in a few parts side by side, each
// staged on its own, and the parts are taken in text order.
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "channels/list_parsers.h"
#include "channels/list_root.h"
#include "channels/schedule_stage.h"
#include "channels/testing/time_vary_hooks.h"
#include "diag/log.h"
#include "platform/codepage.h"
#include "platform/crt.h"
#include "platform/sync.h"
#include "platform/thread.h"
#include "xml/xml_decode.h"
#include "xml/xml_element_table.h"
#include "xml/xml_forward_reader.h"
#include "xml/xml_text.h"

namespace {

// What reading (a part of) the text gave.
enum class ReadResult {
  kRefused,
  kRead,
  kPaused,    // a part reached the offset where it was to pause
  kCutAtNul,  // the text holds a NUL byte: it ends there
};

struct RootValues {
  uint32_t expCyc = 0;
  uint32_t minCyc = 0;
};

// Bytes read between two looks for a NUL byte, which find them still in
// the cache.
constexpr uint32_t kNulCheckBlock = 64 * 1024;

// A long list is read in parts side by side (one per 4 MiB, at most 8 and
// no more than the machine has hardware threads), each from a "<Channel" near
// its share of the text, on the guess that a child of the root starts there
// (see XmlForwardReader::StartInsideRoot). The reading of the part before
// checks the guess when it gets there; when it was wrong, that part is not
// used and the part before reads on past it.
constexpr size_t kMaxParts = 8;
constexpr size_t kMinPartBytes = 4 << 20;
std::atomic<size_t> g_minPartBytes{kMinPartBytes};
std::atomic<size_t> g_maxParts{kMaxParts};

// A list as the servers write it stages about one byte for every ten of its
// text: a part is given room for one in eight.
constexpr size_t kTextBytesPerStagedByte = 8;
// And takes about 1,600 bytes for a channel: room for one per 1,024.
constexpr size_t kTextBytesPerChannel = 1024;

struct Part {
  uint32_t begin = 0;  // where its reading starts
  ScheduleStage stage;
  RootValues root;  // the first part's
  ReadResult result = ReadResult::kRefused;
  size_t next = 0;  // the part whose start it reached (parts.size(): the end)
  uint32_t elements = 0;
  size_t nulAt = 0;
};

// Where one reading stands between pauses.
struct ReadState {
  bool endsAtNul;
  uint32_t checked;        // no NUL byte before this offset
  bool inChannel = false;  // the element open at depth 1 is a "Channel"
};

// Reads start tags into `stage` and `root` until the reader ends or pauses.
// With `endsAtNul`, a NUL byte in the text cuts it (*nulAt), as the text's C
// string would end there: the caller reads it again up to that byte.
ReadResult ReadList(XmlForwardReader& reader, ReadState& st, ScheduleStage* stage, RootValues* root,
                    size_t* nulAt) {
  const char* text = reinterpret_cast<const char*>(reader.Bytes());
  // Whether the text up to `upTo` holds a NUL byte (then *nulAt is the first).
  auto nulBefore = [&](uint32_t upTo) {
    if (!st.endsAtNul || upTo <= st.checked) return false;
    const void* nul = std::memchr(text + st.checked, 0, upTo - st.checked);
    st.checked = upTo;
    if (nul == nullptr) return false;
    *nulAt = static_cast<size_t>(static_cast<const char*>(nul) - text);
    return true;
  };
  // A refusal stands only for a text without a NUL byte before its end.
  auto refused = [&] {
    return nulBefore(reader.Length()) ? ReadResult::kCutAtNul : ReadResult::kRefused;
  };

  static constexpr std::string_view kChannelNames[] = {"ID"};
  static constexpr std::string_view kProNames[] = {"duration", "time", "name"};
  while (reader.NextStartTag()) {
    if (reader.Offset() - st.checked >= kNulCheckBlock && nulBefore(reader.Offset())) {
      return ReadResult::kCutAtNul;
    }
    switch (reader.Depth()) {
      case 0: {
        // The only element at the top level of a document taken.
        if (!reader.NameIs("Channels")) return refused();
        const XmlTagValues values = reader.ReadAttributes({"expCyc", "minCyc"});
        root->expCyc = static_cast<uint32_t>(values.Long(0));
        root->minCyc = static_cast<uint32_t>(values.Long(1));
        break;
      }
      case 1: {
        st.inChannel = reader.NameIs("Channel");
        if (!st.inChannel) break;
        XmlValueSpan id;
        reader.FindAttributes(kChannelNames, 1, &id);
        stage->AddChannel(static_cast<uint32_t>(reader.ValuesOf(&id, 1).Long(0)));
        break;
      }
      case 2: {
        if (!st.inChannel || !reader.NameIs("pro")) break;
        XmlValueSpan spans[3];
        reader.FindAttributes(kProNames, 3, spans);
        // A programme without a name adds nothing (a value that is not
        // empty never decodes to an empty one), so it is not staged.
        if (!spans[2].found || spans[2].end == spans[2].begin) break;
        const XmlTagValues values = reader.ValuesOf(spans, 2);
        stage->AddProgramme({values.Long(0), values.Long(1), spans[2].begin, spans[2].end});
        break;
      }
      default:
        break;
    }
  }
  if (reader.Paused())
    return nulBefore(reader.Offset()) ? ReadResult::kCutAtNul : ReadResult::kPaused;
  if (!reader.WellFormed()) return refused();
  return nulBefore(reader.Length()) ? ReadResult::kCutAtNul : ReadResult::kRead;
}

// Reads part k of `parts`; the parts after the first start inside the root,
// whose name the first start tag of the text gives. The part is read into
// this thread's own variables (its neighbours share cache lines with it) and
// written back at the end.
void ReadPart(const char* text, size_t length, uint32_t elementLimit, bool endsAtNul,
              std::vector<Part>& parts, size_t k, uint32_t rootName, uint32_t rootNameLength) {
  Part& part = parts[k];
  ScheduleStage stage = std::move(part.stage);
  RootValues root;
  size_t nulAt = 0;
  ReadResult result = ReadResult::kRefused;
  size_t next = k + 1;
  uint32_t elements = 0;
  try {
    XmlForwardReader reader(text, length, elementLimit);
    if (k != 0) reader.StartInsideRoot(part.begin, rootName, rootNameLength);
    ReadState st{endsAtNul, part.begin};
    for (;;) {
      reader.PauseAt(next < parts.size() ? parts[next].begin : UINT32_MAX);
      result = ReadList(reader, st, &stage, &root, &nulAt);
      if (result != ReadResult::kPaused) break;
      if (reader.PausedAtChildOfRoot(parts[next].begin)) {
        // The next part's guess holds: it goes on from here.
        result = ReadResult::kRead;
        break;
      }
      ++next;
    }
    elements = reader.Elements();
  } catch (const std::bad_alloc&) {
    result = ReadResult::kRefused;
  }
  part.stage = std::move(stage);
  part.root = root;
  part.nulAt = nulAt;
  part.result = result;
  part.next = next;
  part.elements = elements;
}

// Splits the text at a "<Channel" near each part's share of it, after the
// root's start tag (`from`).
void PlanParts(const char* text, size_t length, uint32_t from, std::vector<Part>* parts) {
  size_t wanted =
      std::min(g_maxParts.load(std::memory_order_relaxed),
               length / std::max<size_t>(g_minPartBytes.load(std::memory_order_relaxed), 1));
  // The standard library's count of the machine's hardware threads (0 when
  // unknown).
  const size_t hardware = std::thread::hardware_concurrency();
  if (hardware != 0 && g_minPartBytes.load(std::memory_order_relaxed) == kMinPartBytes) {
    wanted = std::min(wanted, hardware);
  }
  parts->resize(1);
  const std::string_view all(text, length);
  for (size_t k = 1; k < wanted; ++k) {
    const size_t share = static_cast<size_t>(static_cast<uint64_t>(length) * k / wanted);
    const size_t at = all.find("<Channel", std::max<size_t>(share, parts->back().begin + 1));
    if (at == std::string_view::npos) break;
    if (at <= from) continue;
    parts->emplace_back().begin = static_cast<uint32_t>(at);
  }
}

struct PartJob {
  const char* text;
  size_t length;
  uint32_t elementLimit;
  bool endsAtNul;
  std::vector<Part>* parts;
  size_t k;
  uint32_t rootName;
  uint32_t rootNameLength;
};

uint32_t RunPart(void* arg) {
  const PartJob* job = static_cast<const PartJob*>(arg);
  ReadPart(job->text, job->length, job->elementLimit, job->endsAtNul, *job->parts, job->k,
           job->rootName, job->rootNameLength);
  return 0;
}

// Reads every part, the first on the calling thread, the others on threads
// of their own (or here, when one cannot be started).
void ReadParts(const char* text, size_t length, uint32_t elementLimit, bool endsAtNul,
               std::vector<Part>& parts, uint32_t rootName, uint32_t rootNameLength) {
  // Sized before the first thread starts: the threads hold pointers into it.
  std::vector<PartJob> jobs(parts.size());
  std::vector<plat::Handle> threads(parts.size());
  for (size_t k = 0; k < parts.size(); ++k) {
    jobs[k] = {text, length, elementLimit, endsAtNul, &parts, k, rootName, rootNameLength};
    // Room for what a list as the servers write it stages from the part's
    // text, given here so that it comes from this thread's heap.
    const size_t end = k + 1 < parts.size() ? parts[k + 1].begin : length;
    parts[k].stage.Reserve((end - parts[k].begin) / kTextBytesPerStagedByte + 1);
    parts[k].stage.ReserveChannels((end - parts[k].begin) / kTextBytesPerChannel + 1);
  }
  for (size_t k = 1; k < parts.size(); ++k) {
    uint32_t id = 0;
    try {
      threads[k] = plat::CreateThread(&RunPart, &jobs[k], &id);
    } catch (...) {
      threads[k] = plat::Handle();
    }
  }
  RunPart(&jobs[0]);
  for (size_t k = 1; k < parts.size(); ++k) {
    if (threads[k].IsValid()) {
      plat::WaitForSingleObject(threads[k], plat::INFINITE);
    } else {
      RunPart(&jobs[k]);
    }
  }
}

// The entries whose programmes the channels staged in one part replace, one
// per staged channel (null: the entry keeps its programmes), each already
// given the room its new schedule takes.
struct PartTargets {
  const Part* part;
  std::vector<ChannelEntry*> entries;
};

// Finds or makes the entry of every staged channel, in file order, and
// makes the room of its new schedule in the store's memory (all of it or,
// when memory runs out, none: the entry then keeps its programmes). True
// when the channels' IDs ascend strictly over the whole list, so that no
// entry is named twice.
bool MakeRoom(CChannelStore& store, std::vector<PartTargets>& targets) REQUIRES(store.Lock()) {
  ChannelCursor cursor;  // the list names its channels in ascending ID order
  bool ascending = true;
  bool first = true;
  uint32_t last = 0;
  for (PartTargets& t : targets) {
    const ScheduleStage& stage = t.part->stage;
    const ScheduleStage::Channel* channels = stage.Channels();
    for (size_t i = 0; i < stage.ChannelCount(); ++i) {
      const uint32_t id = channels[i].id;
      if (!first && id <= last) ascending = false;
      first = false;
      last = id;
      t.entries[i] = store.FindOrCreateChannel(id, &cursor).get();
    }
  }
  // The room, in the same order; the lists a few entries ahead are asked
  // for early, so that the waits for them overlap.
  constexpr size_t kAhead = 4;
  for (PartTargets& t : targets) {
    const ScheduleStage::Channel* channels = t.part->stage.Channels();
    const size_t n = t.entries.size();
    for (size_t i = 0; i < n; ++i) {
      if (i + kAhead < n && t.entries[i + kAhead] != nullptr) {
        __builtin_prefetch(&t.entries[i + kAhead]->programmes, 1);
      }
      ChannelEntry* entry = t.entries[i];
      if (entry == nullptr) continue;
      try {
        entry->programmes.MakeRoom(channels[i].programmes, channels[i].nameBytes);
      } catch (const std::bad_alloc&) {
        t.entries[i] = nullptr;
      }
    }
  }
  return ascending;
}

// Decodes the names of one part's programmes straight into the room made
// for them. Allocates nothing from the store (the room holds every name
// whatever its references), so that parts can be filled side by side.
void FillPart(const PartTargets& t, const uint8_t* text, const uint8_t* lead) {
  std::string scratch;  // a name with references, decoded
  ScheduleStage::Reader staged(t.part->stage);
  ScheduleStage::Item item;
  size_t next = 0;
  StoredProgrammeList* list = nullptr;
  while (staged.Next(&item)) {
    if (item.channel) {
      ChannelEntry* entry = t.entries[next++];
      list = entry != nullptr ? &entry->programmes : nullptr;
      if (list != nullptr) list->clear();
      continue;
    }
    if (list == nullptr) continue;
    const ScheduleStage::Programme& p = item.programme;
    const uint8_t* name = text + p.nameBegin;
    const uint32_t length = p.nameEnd - p.nameBegin;
    StoredProgrammeList::Names* names = list->NameStorage();
    const size_t nameStart = names->size();
    try {
      if (std::memchr(name, '&', length) == nullptr) {
        names->insert(names->end(), name, name + length);
      } else {
        scratch.clear();
        DecodeXmlValue(name, length, lead, &scratch);
        names->insert(names->end(), scratch.begin(), scratch.end());
      }
      list->AddAppended(p.duration, p.time, nameStart);
    } catch (const std::bad_alloc&) {
      // Only the scratch can run out (the room holds the schedule): the
      // programme is left out, as a name that cannot be decoded is.
      names->resize(nameStart);
    }
  }
}

struct FillJob {
  const PartTargets* targets;
  const uint8_t* text;
  const uint8_t* lead;
};

uint32_t RunFill(void* arg) {
  const FillJob* job = static_cast<const FillJob*>(arg);
  FillPart(*job->targets, job->text, job->lead);
  return 0;
}

// Replaces the programmes of every channel staged in the parts read, in
// file order. The store lock is held throughout, so that no reader sees a
// schedule half made. The entries are found and their room made here, in
// order; the names are then decoded into that room part by part, side by
// side when no entry is named twice: the helper threads touch only the
// programme lists of their own part's entries, which this thread (holding
// the lock for them) does not touch meanwhile, and it joins them before it
// lets the lock go, so that what they wrote is complete and seen by whoever
// takes the lock next. Throws std::bad_alloc only before the store changes.
void Commit(CChannelStore& store, const std::vector<const Part*>& chain, const uint8_t* text,
            const uint8_t* lead) {
  std::vector<PartTargets> targets(chain.size());
  std::vector<FillJob> jobs(chain.size());
  std::vector<plat::Handle> threads(chain.size());
  for (size_t k = 0; k < chain.size(); ++k) {
    targets[k].part = chain[k];
    targets[k].entries.resize(chain[k]->stage.ChannelCount());
    jobs[k] = {&targets[k], text, lead};
  }
  // Nothing below throws.
  std::lock_guard<plat::CriticalSection> g(store.Lock());
  bool ascending;
  {
    // The parts' threads touch the room's pages first, side by side.
    StoreArena::UnbackedCarving unbacked;
    ascending = MakeRoom(store, targets);
  }
  if (!ascending) {
    // An entry named twice takes its schedules in file order.
    for (const PartTargets& t : targets) FillPart(t, text, lead);
    return;
  }
  for (size_t k = 1; k < chain.size(); ++k) {
    uint32_t id = 0;
    try {
      threads[k] = plat::CreateThread(&RunFill, &jobs[k], &id);
    } catch (...) {
      threads[k] = plat::Handle();
    }
  }
  if (!chain.empty()) RunFill(&jobs[0]);
  for (size_t k = 1; k < chain.size(); ++k) {
    if (threads[k].IsValid()) {
      plat::WaitForSingleObject(threads[k], plat::INFINITE);
    } else {
      RunFill(&jobs[k]);
    }
  }
}

bool Parse(CChannelStore& store, ListTaskFields& task, const char* text, size_t length,
           const char* fileName, uint32_t elementLimit, bool endsAtNul) {
  if (text == nullptr) return false;
#if SIZE_MAX > 0xFFFFFFFFu  // a 32-bit process holds no text this long
  if (endsAtNul && length > XmlText::kMaxLength) {
    // Too long for a document unless a NUL byte ends it sooner.
    const void* nul = std::memchr(text, 0, length);
    if (nul != nullptr) length = static_cast<size_t>(static_cast<const char*>(nul) - text);
    endsAtNul = false;
  }
#endif
  try {
    for (;;) {
      // The root's start tag, which the parts after the first start inside.
      uint32_t rootName = 0, rootNameLength = 0, rootEnd = 0;
      std::vector<Part> parts(1);
      {
        XmlForwardReader first(text, length, elementLimit);
        if (first.NextStartTag() && first.Depth() == 0 && first.NameIs("Channels")) {
          rootName = first.NameOffset();
          rootNameLength = first.NameLength();
          rootEnd = first.Offset();
          if (!first.IsEmpty()) PlanParts(text, first.Length(), rootEnd, &parts);
        }
      }
      ReadParts(text, length, elementLimit, endsAtNul, parts, rootName, rootNameLength);
      // The parts whose guesses held, from the first to the end of the text.
      std::vector<const Part*> chain;
      uint64_t elements = 0;
      bool cut = false;
      for (size_t k = 0; k < parts.size(); k = parts[k].next) {
        const Part& part = parts[k];
        if (part.result == ReadResult::kCutAtNul) {
          // Read again up to the NUL byte, which the second reading holds
          // none of.
          length = part.nulAt;
          endsAtNul = false;
          cut = true;
          break;
        }
        if (part.result != ReadResult::kRead) return false;
        chain.push_back(&part);
        elements += part.elements;
      }
      if (cut) continue;
      // One element more than a document takes.
      if (elements > elementLimit) return false;
      const RootValues& root = parts[0].root;
      SetCycleIfGiven(task.cycle, root.expCyc);
      SetCycleIfGiven(task.minCycle, root.minCyc);
      Commit(store, chain, reinterpret_cast<const uint8_t*>(text),
             plat::LeadByteTable(plat::GetACP()));
      LogLine("channellist_dn", "%s,time_expCyc=%u,minCyc=%u", fileName ? fileName : "",
              root.expCyc, root.minCyc);
      return true;
    }
  } catch (const std::bad_alloc&) {
    return false;
  }
}

}  // namespace

bool ParseTimeVaryList(CChannelStore& store, ListTaskFields& task, const char* text,
                       const char* fileName) {
  if (text == nullptr) return false;
  return Parse(store, task, text, std::strlen(text), fileName, XmlElementTable::kMaxElements,
               false);
}

bool ParseTimeVaryList(CChannelStore& store, ListTaskFields& task, const char* text, size_t length,
                       const char* fileName) {
  return Parse(store, task, text, length, fileName, XmlElementTable::kMaxElements, true);
}

bool ParseTimeVaryListWithElementLimit(CChannelStore& store, ListTaskFields& task, const char* text,
                                       size_t length, uint32_t elementLimit) {
  return Parse(store, task, text, length, nullptr, elementLimit, true);
}

void SetTimeVaryPartsForTesting(size_t minPartBytes, size_t maxParts) {
  g_minPartBytes.store(minPartBytes == 0 ? kMinPartBytes : minPartBytes, std::memory_order_relaxed);
  g_maxParts.store(maxParts == 0 ? kMaxParts : maxParts, std::memory_order_relaxed);
}
