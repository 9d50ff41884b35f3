// Our offline pipeline, as the kivlist compose tool runs it: ReadListFile on
// each of the three files, the three parsers into one store, Compose (its
// OnGet only notes the length), and the store's teardown.
#pragma once

#include <cstddef>
#include <string>

namespace pipeline_bench {

struct OfflineResult {
  bool ok = false;
  size_t channels = 0;  // published
  size_t bytes = 0;     // of the composed list
  double teardownMs = 0;
};

// Reads the three files of `dir` (pipeline_lists.h names). The caller has a
// prefix with the viewer context of pipeline_lists.h (PrepareViewer).
// `parallel`: the time-varying list is read and parsed on a second thread
// while the fixed and then the frequently-varying list are read and parsed
// on this one (their order matters to the merge; the schedules are
// independent of both), as the service's workers may run them.
// `text`, when given, receives the composed list.
OfflineResult RunOfflinePipeline(const std::string& dir, bool parallel = false,
                                 std::string* text = nullptr);

// Writes the viewer's region and use time into the current prefix.
bool PrepareViewer();

}  // namespace pipeline_bench
