// The time-varying list: the programme schedule of each channel it names.
//
// The list is read in one pass, start tag by start tag (XmlForwardReader),
// with the rules of CXmlDoc: the root "Channels", its "Channel" children,
// their "pro" children, attributes read and numbers converted as the
// document reads them. What the list says is staged compactly while the
// pass goes on, and the store changes only once the pass has found the whole
// text to be a document CXmlDoc takes; a refused text leaves store and task
// as they were.
#include <cstring>
#include <new>
#include <string_view>

#include "channels/list_parsers.h"
#include "channels/list_root.h"
#include "channels/schedule_stage.h"
#include "channels/testing/time_vary_element_limit.h"
#include "diag/log.h"
#include "platform/crt.h"
#include "xml/xml_element_table.h"
#include "xml/xml_forward_reader.h"

namespace {

// What reading the text gave.
enum class ReadResult {
  kRefused,
  kRead,
  kCutAtNul,  // the text holds a NUL byte: it ends there
};

struct RootValues {
  uint32_t expCyc = 0;
  uint32_t minCyc = 0;
};

// Bytes read between two looks for a NUL byte, which find them still in
// the cache.
constexpr uint32_t kNulCheckBlock = 64 * 1024;

// Reads the list into `stage` and `root`. With `endsAtNul`, a NUL byte in the
// text cuts it (*nulAt), as the text's C string would end there: the caller
// reads it again up to that byte.
ReadResult ReadList(XmlForwardReader& reader, bool endsAtNul, ScheduleStage* stage,
                    RootValues* root, size_t* nulAt) {
  const char* text = reinterpret_cast<const char*>(reader.Bytes());
  uint32_t checked = 0;
  // Whether the text up to `upTo` holds a NUL byte (then *nulAt is the first).
  auto nulBefore = [&](uint32_t upTo) {
    if (!endsAtNul || upTo <= checked) return false;
    const void* nul = std::memchr(text + checked, 0, upTo - checked);
    checked = upTo;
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
  bool inChannel = false;  // the element open at depth 1 is a "Channel"
  while (reader.NextStartTag()) {
    if (reader.Offset() - checked >= kNulCheckBlock && nulBefore(reader.Offset())) {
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
        inChannel = reader.NameIs("Channel");
        if (!inChannel) break;
        XmlValueSpan id;
        reader.FindAttributes(kChannelNames, 1, &id);
        stage->AddChannel(static_cast<uint32_t>(reader.ValuesOf(&id, 1).Long(0)));
        break;
      }
      case 2: {
        if (!inChannel || !reader.NameIs("pro")) break;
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
  if (!reader.WellFormed()) return refused();
  return nulBefore(reader.Length()) ? ReadResult::kCutAtNul : ReadResult::kRead;
}

// Replaces the programmes of every staged channel, in file order.
void Commit(CChannelStore& store, const ScheduleStage& stage, const XmlForwardReader& reader) {
  ProgrammeList items;
  ChannelCursor cursor;  // the list names its channels in ascending ID order
  ScheduleStage::Reader programmes(stage);
  for (const ScheduleStage::Channel& channel : stage.Channels()) {
    ChannelEntryPtr entry = store.FindOrCreateChannel(channel.id, &cursor);
    if (!entry) {
      for (uint32_t i = 0; i < channel.programmes; ++i) programmes.Next();
      continue;
    }
    // Built outside the store lock in one scratch list reused from channel
    // to channel, then copied into the entry's own room under the lock.
    items.clear();
    for (uint32_t i = 0; i < channel.programmes; ++i) {
      const ScheduleStage::Programme p = programmes.Next();
      const XmlValueSpan name{p.nameBegin, p.nameEnd, true};
      const size_t nameStart = items.NameStorage()->size();
      if (reader.ValuesOf(&name, 1).AppendTo(0, items.NameStorage()) == 0) continue;
      items.AddAppended(p.duration, p.time, nameStart);
    }
    store.ReplaceProgrammeList(entry, items);
  }
}

bool Parse(CChannelStore& store, ListTaskFields& task, const char* text, size_t length,
           const char* fileName, uint32_t elementLimit, bool endsAtNul) {
  if (text == nullptr) return false;
  try {
    for (;;) {
      XmlForwardReader reader(text, length, elementLimit);
      ScheduleStage stage;
      RootValues root;
      size_t nulAt = 0;
      const ReadResult result = ReadList(reader, endsAtNul, &stage, &root, &nulAt);
      if (result == ReadResult::kCutAtNul) {
        // Read again up to the NUL byte, which the second reading holds none of.
        length = nulAt;
        endsAtNul = false;
        continue;
      }
      if (result != ReadResult::kRead) return false;
      SetCycleIfGiven(task.cycle, root.expCyc);
      SetCycleIfGiven(task.minCycle, root.minCyc);
      Commit(store, stage, reader);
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
