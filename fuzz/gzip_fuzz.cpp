// CGzipMemReader on arbitrary bytes. Besides the sanitizers' checks: data
// without the gzip magic comes back unchanged, and whatever zlib's own gzip
// decoding accepts as exactly one whole member decodes to the same bytes.
#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fetch/gzip_mem_reader.h"

namespace {

constexpr uint32_t kFuzzMaxOutput = 64u << 20;

void Check(bool ok, const char* what) {
  if (!ok) {
    __builtin_printf("gzip_fuzz: %s\n", what);
    std::abort();
  }
}

// zlib's gzip decoding of one member; true when it ends exactly at the end.
bool ZlibSingleMember(const uint8_t* data, size_t size, std::string* out) {
  z_stream s{};
  if (inflateInit2(&s, 16 + MAX_WBITS) != Z_OK) return false;
  s.next_in = const_cast<Bytef*>(data);
  s.avail_in = static_cast<uInt>(size);
  int rc = Z_OK;
  char buf[16384];
  while (rc == Z_OK && out->size() <= kFuzzMaxOutput) {
    s.next_out = reinterpret_cast<Bytef*>(buf);
    s.avail_out = sizeof buf;
    rc = inflate(&s, Z_NO_FLUSH);
    out->append(buf, sizeof buf - s.avail_out);
    if (rc == Z_BUF_ERROR) break;
  }
  bool whole = rc == Z_STREAM_END && s.avail_in == 0;
  inflateEnd(&s);
  return whole && out->size() <= kFuzzMaxOutput;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  CGzipMemReader reader(data, static_cast<uint32_t>(size), kFuzzMaxOutput);
  const uint32_t n = reader.OutputLength();
  Check(n <= kFuzzMaxOutput, "output beyond the limit");
  if (reader.Output() != nullptr) Check(reader.Output()[n] == '\0', "output not terminated");
  Check(!reader.OutputFailed() || n == 0, "failed output not empty");

  const bool magic = size >= 1 && data[0] == 0x1F && (size == 1 || data[1] == 0x8B);
  if (!magic) {
    Check(n == size && (size == 0 || std::memcmp(reader.Output(), data, size) == 0),
          "data without the magic not passed through");
  }
  std::string expected;
  if (magic && ZlibSingleMember(data, size, &expected)) {
    Check(n == expected.size() && (n == 0 || std::memcmp(reader.Output(), expected.data(), n) == 0),
          "differs from zlib's gzip decoding");
  }
  std::free(reader.DetachOutput());
  return 0;
}
