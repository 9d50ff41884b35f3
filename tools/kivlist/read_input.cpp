#include "tools/kivlist/read_input.h"

#include <zlib.h>

#include <cstdint>
#include <fstream>
#include <vector>

#include "fetch/gzip_mem_reader.h"
#include "offline/offline_lists.h"

namespace kivlist {
namespace {

// Decoded bytes of the gzip members of the file, up to just past `cap`
// (nothing is kept). Stops at the first damage.
uint64_t DecodedLength(const std::string& nativePath, uint64_t cap) {
  std::ifstream in(nativePath, std::ios::binary);
  if (!in) return 0;
  z_stream z{};
  if (inflateInit2(&z, 15 + 16) != Z_OK) return 0;  // gzip wrapper
  std::vector<unsigned char> input(1 << 16);
  std::vector<unsigned char> output(1 << 16);
  uint64_t total = 0;
  bool done = false;
  while (!done && total <= cap) {
    in.read(reinterpret_cast<char*>(input.data()), static_cast<std::streamsize>(input.size()));
    const auto got = static_cast<uInt>(in.gcount());
    if (got == 0) break;
    z.next_in = input.data();
    z.avail_in = got;
    while (z.avail_in > 0 && total <= cap) {
      z.next_out = output.data();
      z.avail_out = static_cast<uInt>(output.size());
      const int r = inflate(&z, Z_NO_FLUSH);
      total += output.size() - z.avail_out;
      if (r == Z_STREAM_END) {
        // Another member may follow.
        if (inflateReset(&z) != Z_OK) done = true;
      } else if (r != Z_OK) {
        done = true;
        break;
      }
    }
  }
  inflateEnd(&z);
  return total;
}

}  // namespace

std::string OverCapReason(const std::string& nativePath) {
  const uint64_t cap = CGzipMemReader::kMaxOutput;
  if (DecodedLength(nativePath, cap) <= cap) return "";
  return "the decoded list exceeds the " + std::to_string(cap >> 20) + " MiB limit";
}

bool ReadInput(const std::string& nativePath, ListBuffer* text, std::string* error) {
  if (ReadListBuffer(nativePath, text, error)) return true;
  if (error->rfind("not a readable gzip file", 0) == 0) {
    const std::string cap = OverCapReason(nativePath);
    if (!cap.empty()) *error = cap;
  }
  return false;
}

}  // namespace kivlist
