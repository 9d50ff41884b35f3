/*
 * Inflates a whole gzip buffer in memory through one zlib stream, one 16 KiB chunk at a time.
 * LooksGzip decides both whether to start and whether another member follows the one just ended. A
 * failure at any point empties the output, so no partial text is left.
 */
#include "standins/gunzip.h"

#include <zlib.h>

namespace sib {

bool LooksGzip(std::string_view data) {
  return data.size() >= 2 && static_cast<unsigned char>(data[0]) == 0x1F &&
         static_cast<unsigned char>(data[1]) == 0x8B;
}

bool Gunzip(std::string_view data, std::string* out, size_t maxOut) {
  out->clear();
  if (!LooksGzip(data)) return false;
  z_stream zs{};
  // Adding 16 makes zlib require a gzip wrapper and check its CRC-32 and length.
  if (inflateInit2(&zs, 16 + MAX_WBITS) != Z_OK) return false;
  const unsigned char* next = reinterpret_cast<const unsigned char*>(data.data());
  size_t left = data.size();
  bool ok = false;
  unsigned char chunk[16384];
  for (;;) {
    zs.next_in = const_cast<unsigned char*>(next);
    // uInt can be narrower than size_t, so larger input is offered in steps of 1 GiB.
    zs.avail_in = static_cast<uInt>(left > (1u << 30) ? (1u << 30) : left);
    size_t offered = zs.avail_in;
    zs.next_out = chunk;
    zs.avail_out = sizeof chunk;
    int rc = inflate(&zs, Z_NO_FLUSH);
    size_t produced = sizeof chunk - zs.avail_out;
    // Tested before appending: exactly maxOut bytes pass, one more fails.
    if (out->size() + produced > maxOut) break;
    out->append(reinterpret_cast<const char*>(chunk), produced);
    size_t used = offered - zs.avail_in;
    next += used;
    left -= used;
    if (rc == Z_STREAM_END) {
      std::string_view rest(reinterpret_cast<const char*>(next), left);
      if (!LooksGzip(rest)) {
        ok = true;
        break;
      }
      if (inflateReset(&zs) != Z_OK) break;
      continue;
    }
    if (rc != Z_OK) break;  // damaged data, bad CRC, or cut short (Z_BUF_ERROR)
    if (left == 0 && produced == 0) break;
  }
  inflateEnd(&zs);
  if (!ok) out->clear();
  return ok;
}

}  // namespace sib
