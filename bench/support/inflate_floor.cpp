/*
 * Inflates each of the three lists with a single zlib call and counts the "<" bytes in the result,
 * as a lower bound for the work of a pipeline. The sums build up in one FloorResult, and the first
 * file that fails ends the run.
 */
#include "bench/support/inflate_floor.h"

#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>

#include "bench/support/pipeline_lists.h"

namespace pipeline_bench {
namespace {

bool InflateFile(const std::string& path, FloorResult* r) {
  std::ifstream f(path, std::ios::binary);
  const std::string gz((std::istreambuf_iterator<char>(f)), {});
  // A gzip file has at least a 10-byte header and an 8-byte trailer; the test also keeps the
  // trailer read inside the string.
  if (gz.size() < 18) return false;
  // The gzip trailer's length (mod 2^32) sizes the buffer.
  const auto* t = reinterpret_cast<const unsigned char*>(gz.data() + gz.size() - 4);
  // Little-endian: the bytes 10 27 00 00 give 0x2710, or 10000. The top byte is widened before its
  // shift so that it cannot reach an int's sign bit.
  const size_t size = t[0] | (t[1] << 8) | (t[2] << 16) | (static_cast<size_t>(t[3]) << 24);
  // Left uninitialised, so no time goes into zeroing; the spare byte keeps the output space above
  // zero even for an empty text.
  std::unique_ptr<char[]> out(new char[size + 1]);
  z_stream s{};
  // 15 is the largest window, and adding 16 makes zlib expect the gzip wrapper.
  if (inflateInit2(&s, 15 + 16) != Z_OK) return false;
  s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(gz.data()));
  s.avail_in = static_cast<uInt>(gz.size());
  s.next_out = reinterpret_cast<Bytef*>(out.get());
  s.avail_out = static_cast<uInt>(size + 1);
  const int rc = inflate(&s, Z_FINISH);
  const size_t got = s.total_out;
  inflateEnd(&s);
  // Also reached when the data is cut short or does not fit the length the trailer gave.
  if (rc != Z_STREAM_END) return false;
  r->bytes += got;
  for (const char *p = out.get(), *end = p + got;
       (p = static_cast<const char*>(std::memchr(p, '<', static_cast<size_t>(end - p)))) != nullptr;
       ++p) {
    ++r->tags;
  }
  return true;
}

}  // namespace

FloorResult RunInflateFloor(const std::string& dir) {
  FloorResult r;
  r.ok = InflateFile(dir + "/" + kFixedName, &r) && InflateFile(dir + "/" + kTimeVaryName, &r) &&
         InflateFile(dir + "/" + kFrequentName, &r);
  return r;
}

}  // namespace pipeline_bench
