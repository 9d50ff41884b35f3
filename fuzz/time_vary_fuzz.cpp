// Arbitrary text as a time-varying list, read by the one-pass reader and by
// the table-walking one (channels/testing/): both must give the same result,
// the same cycles and the same store.
//
// Input layout: the first byte picks how the one-pass reader splits the text
// into parts (not at all, or 2 to 8 parts however short it is) and whether
// the element limit is lowered; the rest is the text, NUL bytes included
// (the one-pass reader is given its length, the other the C string).
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>

#include "channels/channel_store.h"
#include "channels/list_parsers.h"
#include "channels/testing/table_time_vary_parser.h"
#include "channels/testing/time_vary_hooks.h"

namespace {

std::string Describe(CChannelStore& store, bool ok, const ListTaskFields& task) {
  std::string out = ok ? "ok " : "refused ";
  out += std::to_string(task.cycle.load()) + " " + std::to_string(task.minCycle.load()) + "\n";
  std::lock_guard<plat::CriticalSection> g(store.Lock());
  for (const auto& [id, entry] : store.Channels()) {
    out += std::to_string(id) + ":";
    for (const auto& p : entry->programmes) {
      out += std::to_string(p.duration) + "," + std::to_string(p.time) + "," + std::string(p.name) +
             ";";
    }
    out += "\n";
  }
  return out;
}

void Prefill(CChannelStore& store, ListTaskFields& task) {
  ParseTimeVaryListByTable(store, task,
                           "<Channels expCyc=\"9\"><Channel ID=\"1\"><pro name=\"old\"/></Channel>"
                           "</Channels>");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t mode = data[0];
  const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  const size_t parts = mode & 7;  // 0 and 1: the default split
  SetTimeVaryPartsForTesting(parts > 1 ? 1 : 0, parts > 1 ? parts : 0);
  const uint32_t limit = (mode & 0x08) ? 1 + ((mode >> 4) & 0x0F) : 0;

  CChannelStore tableStore, stageStore;
  ListTaskFields tableTask, stageTask;
  Prefill(tableStore, tableTask);
  Prefill(stageStore, stageTask);
  bool tableOk, stageOk;
  if (limit == 0) {
    tableOk = ParseTimeVaryListByTable(tableStore, tableTask, text.c_str(), "t");
    stageOk = ParseTimeVaryList(stageStore, stageTask, text.data(), text.size(), "t");
  } else {
    tableOk = ParseTimeVaryListByTable(tableStore, tableTask, text.c_str(), "t", limit);
    stageOk =
        ParseTimeVaryListWithElementLimit(stageStore, stageTask, text.data(), text.size(), limit);
  }
  if (Describe(tableStore, tableOk, tableTask) != Describe(stageStore, stageOk, stageTask)) {
    __builtin_trap();
  }
  return 0;
}
