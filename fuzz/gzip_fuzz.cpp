// CGzipMemReader on arbitrary bytes, twice per input, and each time the
// whole-buffer decoder that ReadListFile tries first: it gives the reader's
// text exactly (no output, or the same bytes), or declines.
//
// 1. The input as the whole image. Besides the sanitizers' checks: data without
//    the gzip magic comes back unchanged, and whatever zlib's own gzip decoding
//    accepts as exactly one whole member decodes to the same bytes.
// 2. The input placed across the reader's 64 KiB input windows, since inputs
//    are short (4096 bytes by default) and would never reach a second window.
//    The first three bytes place the pieces, the rest is split in two parts, D1
//    and D2:
//        M1 | D1 | M2 | D2
//    M1 and M2 are valid members built here, padded by a stored block before
//    their compressed data so that M1 ends within 128 bytes of the first window
//    boundary (its deflate data, its trailer or D1 across it) and M2, when D1
//    leaves room, within 128 bytes of the second. The output always begins with M1's data, and is
//    known exactly when what follows M1 is no gzip header (passed through), or when D1 is empty or
//    one whole member that zlib accepts.
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "fetch/gzip_mem_reader.h"
#include "fetch/gzip_test_support.h"
#include "fetch/gzip_whole_decoder.h"

namespace {

constexpr uint32_t kFuzzMaxOutput = 64u << 20;
constexpr size_t kWindow = CGzipMemReader::kSliceSize;

void Check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "gzip_fuzz: %s\n", what);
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

void CheckWholeDecoder(const void* image, size_t size, uint32_t maxOutput,
                       const CGzipMemReader& reader) {
  ListBuffer text;
  const WholeGzip how = DecodeWholeGzip(image, static_cast<uint32_t>(size), maxOutput, &text);
  if (how == WholeGzip::kDeclined) return;
  const char* got = how == WholeGzip::kPassThrough ? static_cast<const char*>(image) : text.data();
  const size_t n = how == WholeGzip::kPassThrough ? size : text.size();
  Check(n == reader.OutputLength(), "whole-buffer decoder's length differs from the reader's");
  Check(n == 0 || std::memcmp(got, reader.Output(), n) == 0,
        "whole-buffer decoder's bytes differ from the reader's");
  if (how == WholeGzip::kDecoded && n != 0) Check(text.data()[n] == '\0', "text not terminated");
}

bool StartsWithMagic(std::string_view s) {
  return s.size() >= 2 && static_cast<uint8_t>(s[0]) == 0x1F && static_cast<uint8_t>(s[1]) == 0x8B;
}

// A member's compressed text; the padding before it varies per input.
struct MemberParts {
  std::string text;
  std::string deflated;
  uint32_t crc;
};

MemberParts Parts(std::string text, int level) {
  MemberParts p;
  p.deflated = kivtest::RawDeflate(text, level);
  p.crc = kivtest::Crc(text);
  p.text = std::move(text);
  return p;
}

constexpr size_t kMaxPad = 65535;  // one stored block
constexpr size_t kFixed = 10 + 8;  // header and trailer
constexpr size_t kStoredHead = 5;

const std::string& PadBytes() {
  static const std::string pad = kivtest::NoiseBytes(kMaxPad, 11);
  return pad;
}

// A member whose data is `pad` bytes of padding, in a stored block of its own
// (none for 0), followed by the text, so that its size can be chosen exactly.
struct Built {
  std::string member;
  std::string data;
};

Built Member(const MemberParts& p, size_t pad) {
  Built b;
  b.member.assign("\x1f\x8b\x08\x00\x01\x02\x03\x04\x00\x03", 10);
  const std::string_view padding(PadBytes().data(), pad);
  if (pad != 0) {
    b.member.push_back('\x00');  // not the final block, stored
    b.member.push_back(static_cast<char>(pad & 0xFF));
    b.member.push_back(static_cast<char>(pad >> 8));
    b.member.push_back(static_cast<char>(~pad & 0xFF));
    b.member.push_back(static_cast<char>((~pad >> 8) & 0xFF));
    b.member.append(padding);
  }
  b.member += p.deflated;
  uLong crc = crc32(0L, reinterpret_cast<const Bytef*>(padding.data()), static_cast<uInt>(pad));
  crc = crc32_combine(crc, p.crc, static_cast<z_off_t>(p.text.size()));
  kivtest::PutLE32(&b.member, static_cast<uint32_t>(crc));
  kivtest::PutLE32(&b.member, static_cast<uint32_t>(pad + p.text.size()));
  b.data.assign(padding);
  b.data += p.text;
  return b;
}

// The member padded to end at `end` when it starts at `start`, else unpadded.
Built MemberEndingAt(const MemberParts& p, size_t start, size_t end) {
  const size_t bare = kFixed + p.deflated.size();
  size_t pad = 0;
  if (end >= start + bare + kStoredHead + 1 && end - start - bare - kStoredHead <= kMaxPad) {
    pad = end - start - bare - kStoredHead;
  }
  return Member(p, pad);
}

// The output limit is kept just above what the image can inflate to: the
// reader sizes its output from the last 4 bytes, which here are the input's,
// and a 64 MiB block on every run would slow the fuzzer down tenfold.
std::string Decode(const std::string& image, size_t inputSize) {
  uint64_t limit = (uint64_t{1} << 20) + 1100 * static_cast<uint64_t>(inputSize);
  if (limit > kFuzzMaxOutput) limit = kFuzzMaxOutput;
  CGzipMemReader r(image.data(), static_cast<uint32_t>(image.size()), static_cast<uint32_t>(limit));
  Check(!r.OutputFailed(), "windowed image gave no output");
  CheckWholeDecoder(image.data(), image.size(), static_cast<uint32_t>(limit), r);
  return r.Output() == nullptr ? std::string() : std::string(r.Output(), r.OutputLength());
}

void CheckWholeInput(const uint8_t* data, size_t size) {
  CGzipMemReader reader(data, static_cast<uint32_t>(size), kFuzzMaxOutput);
  const uint32_t n = reader.OutputLength();
  Check(n <= kFuzzMaxOutput, "output beyond the limit");
  if (reader.Output() != nullptr) Check(reader.Output()[n] == '\0', "output not terminated");
  Check(!reader.OutputFailed() || n == 0, "failed output not empty");
  CheckWholeDecoder(data, size, kFuzzMaxOutput, reader);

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
}

void CheckAcrossWindows(const uint8_t* data, size_t size) {
  if (size < 3) return;
  static const MemberParts m1 = Parts(kivtest::ListText(20000, 3), 6);
  static const MemberParts m2 = Parts(kivtest::ListText(60000, 4), 1);
  const size_t end1 = kWindow - 128 + data[0];
  const size_t end2 = 2 * kWindow - 128 + data[1];
  const std::string_view rest(reinterpret_cast<const char*>(data) + 3, size - 3);
  const size_t split = rest.size() * data[2] / 255;
  const std::string d1(rest.substr(0, split));
  const std::string d2(rest.substr(split));

  const Built a = MemberEndingAt(m1, 0, end1);
  const Built b = MemberEndingAt(m2, a.member.size() + d1.size(), end2);
  const std::string out = Decode(a.member + d1 + b.member + d2, size);

  Check(out.compare(0, a.data.size(), a.data) == 0, "first member's data missing");
  const std::string tail = d1 + b.member + d2;
  std::string expected;
  bool known = false;
  if (!StartsWithMagic(tail)) {
    expected = a.data + tail;  // no header after the first member: passed through
    known = true;
  } else {
    std::string first;
    bool d1Member = !d1.empty() && ZlibSingleMember(reinterpret_cast<const uint8_t*>(d1.data()),
                                                    d1.size(), &first);
    if (d1.empty() || d1Member) {
      // Then M2, then D2: passed through unless it starts with a header.
      if (!StartsWithMagic(d2)) {
        expected = a.data + first + b.data + d2;
        known = true;
      } else {
        const std::string head = a.data + first + b.data;
        Check(out.compare(0, head.size(), head) == 0, "members before D2 not decoded");
      }
    }
  }
  if (known) Check(out == expected, "differs from the members and pass-through across windows");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  CheckWholeInput(data, size);
  CheckAcrossWindows(data, size);
  return 0;
}
