// Start to first OnGet through the real component: the shared library loaded
// as a host loads it, the stand-in file service fetching the three lists from
// a local file: source, and the time the host waits for the first composed
// list; then the times of Stop and of the last Release.
#pragma once

#include <cstddef>
#include <string>

namespace pipeline_bench {

struct ComponentResult {
  bool ok = false;
  double firstListMs = 0;  // Start to the first OnGet
  size_t bytes = 0;        // of the first list
  double stopMs = 0;
  double releaseMs = 0;  // the last Release
};

// `buildDir` holds component/libKivChannelListGet.so and standins/libvorl.so;
// `listDir` the three files. Sets up a temporary prefix of its own: call it
// once per process.
ComponentResult RunComponent(const std::string& buildDir, const std::string& listDir,
                             double timeoutSeconds);

}  // namespace pipeline_bench
