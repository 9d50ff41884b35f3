#include "fetch/gzip_whole_decoder.h"

#include <zlib.h>

#include <cstdlib>
#include <cstring>

#include "fetch/list_alloc.h"
#include "platform/memory.h"

// Why the output is the reader's: the members are inflated by the same zlib,
// raw, with a fresh state per member, so the bytes and every error are the
// same however input and output are split. The header is taken only when all
// of it lies inside the image (the reader then reads the same fields and
// starts inflating at the same byte). After a member, the reader's output
// ends there whatever the CRC says when at most the 8 trailer bytes follow
// (a mismatch stops it, a match finds the end), so the last member's CRC is
// not computed; with more bytes after it, the CRC decides whether the reader
// goes on, and a match followed by another whole header is the one way on.
//
// The inflater has to be zlib: a faster one that accepts more (libdeflate 1.14
// decodes more than 286 length codes or 30 distance codes, length codes 286
// and 287, distance codes 30 and 31, lengths under an empty distance code and
// the unused codeword of a one-code alphabet, all of which zlib refuses) would
// read a file whose trailer matches that decoding differently from the reader.
namespace {

constexpr uint8_t kMagic0 = 0x1F;
constexpr uint8_t kMagic1 = 0x8B;
constexpr uint8_t kFlagHeaderCrc = 0x02;
constexpr uint8_t kFlagExtra = 0x04;
constexpr uint8_t kFlagName = 0x08;
constexpr uint8_t kFlagComment = 0x10;
constexpr uint8_t kFlagReserved = 0xE0;
constexpr uint32_t kTrailer = 8;
constexpr uint64_t kMaxDeflateRatio = 1032;  // deflate's largest expansion
constexpr uint32_t kLeastRoom = 4096;
// Inflate writes into the output a window at a time, and the window's pages
// are backed in one call before it does: one call per window instead of a
// fault per page. Only the window ahead is backed, never the rest of a block
// sized from a stored length that may be false.
constexpr uint32_t kOutputWindow = 4u << 20;

bool HasMagic(const uint8_t* p, uint32_t left) {
  return left >= 2 && p[0] == kMagic0 && p[1] == kMagic1;
}

// Skips a zero-terminated field at *pos; false when it runs to the end.
bool SkipZeroTerminated(const uint8_t* image, uint32_t length, uint32_t* pos) {
  const void* nul = std::memchr(image + *pos, 0, length - *pos);
  if (nul == nullptr) return false;
  *pos = static_cast<uint32_t>(static_cast<const uint8_t*>(nul) - image) + 1;
  return true;
}

// The member header at `pos`, all of it inside the image; *data is where its
// deflate data starts. False for anything the reader would not read the same.
bool ReadHeader(const uint8_t* image, uint32_t length, uint32_t pos, uint32_t* data) {
  if (length - pos < 10 || !HasMagic(image + pos, length - pos)) return false;
  const uint8_t method = image[pos + 2];
  const uint8_t flags = image[pos + 3];
  if (method != Z_DEFLATED || (flags & kFlagReserved) != 0) return false;
  pos += 10;  // magic, method, flags, time, extra flags, operating system
  if (flags & kFlagExtra) {
    if (length - pos < 2) return false;
    const uint32_t n = image[pos] | (uint32_t{image[pos + 1]} << 8);
    pos += 2;
    if (length - pos < n) return false;
    pos += n;
  }
  if ((flags & kFlagName) && !SkipZeroTerminated(image, length, &pos)) return false;
  if ((flags & kFlagComment) && !SkipZeroTerminated(image, length, &pos)) return false;
  if (flags & kFlagHeaderCrc) {
    if (length - pos < 2) return false;
    pos += 2;
  }
  *data = pos;
  return true;
}

uint32_t ReadLE32(const uint8_t* p) {
  return p[0] | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}

// The output buffer: capacity + 1 bytes, room for the terminating NUL.
class Output {
 public:
  ~Output() { std::free(data_); }
  bool Reserve(uint32_t capacity) {
    data_ = static_cast<char*>(ListAlloc(static_cast<size_t>(capacity) + 1));
    capacity_ = data_ != nullptr ? capacity : 0;
    return data_ != nullptr;
  }
  // At least doubles, up to `limit`; false at the limit or without memory.
  bool Grow(uint32_t limit) {
    if (capacity_ >= limit) return false;
    uint64_t cap = 2 * static_cast<uint64_t>(capacity_);
    if (cap < kLeastRoom) cap = kLeastRoom;
    if (cap > limit) cap = limit;
    char* grown = static_cast<char*>(ListRealloc(data_, static_cast<size_t>(cap) + 1));
    if (grown == nullptr) return false;
    data_ = grown;
    capacity_ = static_cast<uint32_t>(cap);
    return true;
  }
  char* data() const { return data_; }
  uint32_t capacity() const { return capacity_; }
  ListBuffer Take(uint32_t length) {
    if (length == 0) return {};
    // Gives back a large unused tail (a stored length that was too high).
    if (capacity_ - length > 64 * 1024) {
      if (void* shrunk = std::realloc(data_, static_cast<size_t>(length) + 1)) {
        data_ = static_cast<char*>(shrunk);
      }
    }
    data_[length] = '\0';
    char* p = data_;
    data_ = nullptr;
    capacity_ = 0;
    return ListBuffer::Owned(p, length);
  }

 private:
  char* data_ = nullptr;
  uint32_t capacity_ = 0;
};

class Inflater {
 public:
  Inflater() { ready_ = inflateInit2(&stream_, -MAX_WBITS) == Z_OK; }
  ~Inflater() {
    if (ready_) inflateEnd(&stream_);
  }
  Inflater(const Inflater&) = delete;
  Inflater& operator=(const Inflater&) = delete;
  bool ready() const { return ready_; }
  z_stream& stream() { return stream_; }

 private:
  z_stream stream_{};
  bool ready_ = false;
};

// The first guess at the whole output: the last member's stored length (exact
// for one member; mod 2^32 and unchecked, so bounded by deflate's largest
// ratio and the limit), grown as needed.
uint32_t SizeHint(const uint8_t* image, uint32_t length, uint32_t maxOutput) {
  uint64_t hint = ReadLE32(image + length - 4);
  if (hint > kMaxDeflateRatio * length) hint = kMaxDeflateRatio * length;
  if (hint > maxOutput) hint = maxOutput;
  if (hint < kLeastRoom) hint = kLeastRoom < maxOutput ? kLeastRoom : maxOutput;
  return static_cast<uint32_t>(hint);
}

}  // namespace

WholeGzip DecodeWholeGzip(const void* imageData, uint32_t length, uint32_t maxOutput,
                          ListBuffer* text) {
  const auto* image = static_cast<const uint8_t*>(imageData);
  if (image == nullptr) return WholeGzip::kDeclined;
  if (!HasMagic(image, length)) {
    return length <= maxOutput ? WholeGzip::kPassThrough : WholeGzip::kDeclined;
  }
  uint32_t pos = 0;
  if (!ReadHeader(image, length, 0, &pos)) return WholeGzip::kDeclined;

  Inflater inflater;
  Output out;
  if (!inflater.ready() || !out.Reserve(SizeHint(image, length, maxOutput))) {
    return WholeGzip::kDeclined;
  }
  z_stream& s = inflater.stream();
  s.next_in = const_cast<Bytef*>(image + pos);
  s.avail_in = length - pos;
  uint32_t produced = 0;     // bytes of output so far
  uint32_t memberStart = 0;  // where the current member's output starts
  uint32_t backed = 0;       // output bytes whose pages are backed
  for (;;) {
    uint32_t room = out.capacity() - produced;
    if (room > kOutputWindow) room = kOutputWindow;
    if (produced + room > backed) {
      plat::PrefaultPages(out.data() + backed, produced + room - backed);
      backed = produced + room;
    }
    s.next_out = reinterpret_cast<Bytef*>(out.data()) + produced;
    s.avail_out = room;
    const int rc = inflate(&s, Z_NO_FLUSH);
    produced = static_cast<uint32_t>(reinterpret_cast<char*>(s.next_out) - out.data());
    if (rc == Z_OK || rc == Z_BUF_ERROR) {
      // Out of room: the next window, else grow and go on; out of input: cut
      // short, the reader's.
      if (s.avail_out != 0) return WholeGzip::kDeclined;
      if (produced < out.capacity()) continue;
      if (!out.Grow(maxOutput)) return WholeGzip::kDeclined;
      if (backed > produced) backed = produced;  // a moved block: its tail is new
      continue;
    }
    if (rc != Z_STREAM_END) return WholeGzip::kDeclined;

    const uint32_t end = static_cast<uint32_t>(s.next_in - image);  // after the deflate data
    if (length - end <= kTrailer) break;  // the last member: the reader ends here too
    const uLong crc =
        crc32(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(out.data()) + memberStart,
              produced - memberStart);
    // A mismatch ends the reader's output here (bytes after are dropped), and
    // so do bytes that are no whole header; leave both to the reader.
    if (ReadLE32(image + end) != static_cast<uint32_t>(crc)) return WholeGzip::kDeclined;
    uint32_t next = 0;
    if (!ReadHeader(image, length, end + kTrailer, &next)) return WholeGzip::kDeclined;
    if (inflateReset(&s) != Z_OK) return WholeGzip::kDeclined;
    s.next_in = const_cast<Bytef*>(image + next);
    s.avail_in = length - next;
    memberStart = produced;
  }
  *text = out.Take(produced);
  if (produced != 0 && !*text) return WholeGzip::kDeclined;
  return WholeGzip::kDecoded;
}
