// The floor for the pipeline: zlib inflating the three files into buffers
// allocated beforehand at their final size, plus one memchr pass over each
// text (counting the "<" bytes).
#pragma once

#include <cstddef>
#include <string>

namespace pipeline_bench {

struct FloorResult {
  bool ok = false;
  size_t bytes = 0;  // inflated, all three
  size_t tags = 0;   // "<" bytes
};

FloorResult RunInflateFloor(const std::string& dir);

}  // namespace pipeline_bench
