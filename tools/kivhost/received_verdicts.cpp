#include "tools/kivhost/received_verdicts.h"

#include <new>

#include "channels/channel_store.h"
#include "fetch/cache_folder.h"
#include "fetch/parsed_copy.h"
#include "fetch/read_list_file.h"
#include "offline/offline_lists.h"

namespace kivhost {
namespace {

// The copy the library parsed: the cached file when it is well-formed, else
// its last parsed copy.
bool ReadUsedCopy(const std::string& cached, ListBuffer* text, std::string* error) {
  for (const std::string& path : {cached, ParsedCopyPath(cached)}) {
    std::string status;
    ReadFailure why = ReadFailure::kNone;
    ListBuffer read = ReadListFile(path, &status, &why);
    if (!read) {
      *error = path + ": " + ReadFailureText(why);
      continue;
    }
    if (!DescribeXmlError(read.data()).empty()) {
      *error = path + ": not well-formed";
      continue;
    }
    *text = std::move(read);
    return true;
  }
  return false;
}

}  // namespace

bool CountReceivedVerdicts(const std::vector<std::string>& files, bool vod, VerdictCounts* counts,
                           std::string* error) {
  if (files.size() != 3) {
    *error = "no list files";
    return false;
  }
  try {
    const std::string folder = GetCacheFolder();
    // Parsed as the library parses them at its start: fixed, time-varying,
    // then the frequently-varying list that marks the current channels.
    const std::string* names[3] = {&files[2], &files[1], &files[0]};
    const ListKind kinds[3] = {ListKind::kFixed, ListKind::kTimeVary, ListKind::kFrequent};
    CChannelStore store;
    for (int k = 0; k < 3; ++k) {
      ListBuffer text;
      if (!ReadUsedCopy(folder + "\\" + *names[k], &text, error)) return false;
      ListTaskFields task;
      if (!ParseListText(store, task, kinds[k], text.data(), names[k]->c_str(), error)) {
        *error = *names[k] + ": " + *error;
        return false;
      }
    }
    *counts = CountVerdicts(store, !vod);
    return true;
  } catch (const std::bad_alloc&) {
    *error = "out of memory";
    return false;
  }
}

std::string VerdictLine(const VerdictCounts& counts) {
  return "why: " + FormatVerdictCounts(counts);
}

}  // namespace kivhost
