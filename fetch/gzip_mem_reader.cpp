#include "fetch/gzip_mem_reader.h"

#include <cstdlib>
#include <cstring>

#include "fetch/list_alloc.h"

namespace {

constexpr int kEnd = -1;  // NextByte at the end of the input
constexpr int kMagic0 = 0x1F;
constexpr int kMagic1 = 0x8B;
constexpr int kFlagHeaderCrc = 0x02;
constexpr int kFlagExtra = 0x04;
constexpr int kFlagName = 0x08;
constexpr int kFlagComment = 0x10;
constexpr int kFlagReserved = 0xE0;

}  // namespace

CGzipMemReader::CGzipMemReader(const void* image, uint32_t length, uint32_t maxOutput)
    : image_(static_cast<const Bytef*>(image)),
      imageLength_(length),
      maxOutput_(maxOutput < kMaxOutput ? maxOutput : kMaxOutput) {
  if (image_ == nullptr) {
    imageLength_ = 0;
    return;
  }
  output_ = inline_;
  capacity_ = kInlineSize < maxOutput_ ? kInlineSize : maxOutput_;
  crc_ = crc32(0L, Z_NULL, 0);

  stream_.zalloc = Z_NULL;
  stream_.zfree = Z_NULL;
  stream_.opaque = Z_NULL;
  stream_.next_in = const_cast<Bytef*>(image_);
  stream_.avail_in = 0;
  streamReady_ = inflateInit2(&stream_, -MAX_WBITS) == Z_OK;
  if (streamReady_) {
    ReadHeader();
    if (state_ == Z_OK) ReserveFromHint();
    Bytef chunk[kChunkSize];
    for (;;) {
      // Decode straight into the output's free room when it holds a whole chunk;
      // otherwise into the local chunk, appended (and the output grown) after.
      const bool direct = capacity_ - length_ >= kChunkSize;
      Bytef* target = direct ? reinterpret_cast<Bytef*>(output_) + length_ : chunk;
      int n = ReadChunk(target, direct ? capacity_ - length_ : kChunkSize);
      if (n <= 0) break;
      if (direct) {
        length_ += static_cast<uint32_t>(n);  // capacity_ never exceeds maxOutput_
      } else if (!Append(chunk, static_cast<uint32_t>(n))) {
        break;
      }
    }
    inflateEnd(&stream_);
    streamReady_ = false;
  }
  if (output_ != nullptr) output_[length_] = '\0';
}

CGzipMemReader::~CGzipMemReader() {
  if (streamReady_) inflateEnd(&stream_);
  DropOutput();
}

void CGzipMemReader::DropOutput() {
  if (output_ != nullptr && output_ != inline_) std::free(output_);
  output_ = nullptr;
  length_ = 0;
  capacity_ = 0;
}

char* CGzipMemReader::DetachOutput() {
  if (output_ == nullptr || length_ == 0) return nullptr;
  char* out = nullptr;
  if (output_ == inline_) {
    out = static_cast<char*>(ListAlloc(static_cast<size_t>(length_) + 1));
    if (out == nullptr) return nullptr;
    std::memcpy(out, inline_, static_cast<size_t>(length_) + 1);
    DropOutput();
    return out;
  }
  out = output_;
  // Give back a large unused tail; keep the buffer as it is if that fails.
  if (capacity_ - length_ > 64 * 1024) {
    if (void* shrunk = std::realloc(out, static_cast<size_t>(length_) + 1)) {
      out = static_cast<char*>(shrunk);
    }
  }
  output_ = nullptr;
  length_ = 0;
  capacity_ = 0;
  return out;
}

uint32_t CGzipMemReader::Refill() {
  uint32_t left = imageLength_ - pos_;
  uint32_t n = left < kSliceSize ? left : kSliceSize;
  stream_.next_in = const_cast<Bytef*>(image_ + pos_);
  stream_.avail_in = n;
  pos_ += n;
  return n;
}

int CGzipMemReader::NextByte() {
  if (stream_.avail_in == 0 && !eof_) Refill();
  if (stream_.avail_in == 0) {
    eof_ = true;
    return kEnd;
  }
  stream_.avail_in--;
  return *stream_.next_in++;
}

// Returns the byte read last to the input. The slice is a window of the image,
// so the byte before the window's cursor is always that byte, even when it was
// read from the previous slice.
void CGzipMemReader::PushBack() {
  stream_.next_in--;
  stream_.avail_in++;
}

uint32_t CGzipMemReader::ReadLE32(bool* cut) {
  uint32_t v = 0;
  int c = 0;
  for (int i = 0; i < 4; ++i) {
    c = NextByte();
    v |= static_cast<uint32_t>(c & 0xFF) << (8 * i);
  }
  *cut = c == kEnd;
  return v;
}

void CGzipMemReader::ReadHeader() {
  for (int i = 0; i < 2; ++i) {
    int c = NextByte();
    if (c != (i == 0 ? kMagic0 : kMagic1)) {
      // Whatever went back into the slice is passed through: a lone 0x1F at the
      // end (after a member, or as the whole file) is output like any other byte.
      if (c != kEnd) PushBack();
      if (i != 0) PushBack();  // the matching first byte
      if (stream_.avail_in != 0) passThrough_ = true;
      state_ = stream_.avail_in != 0 ? Z_OK : Z_STREAM_END;
      return;
    }
  }
  int method = NextByte();
  int flags = NextByte();
  if (method != Z_DEFLATED || flags == kEnd || (flags & kFlagReserved) != 0) {
    state_ = Z_DATA_ERROR;
    return;
  }
  for (int i = 0; i < 6; ++i) NextByte();  // time, extra flags, operating system
  if (flags & kFlagExtra) {
    uint32_t len = static_cast<uint32_t>(NextByte() & 0xFF);
    len |= static_cast<uint32_t>(NextByte() & 0xFF) << 8;
    while (len-- != 0 && NextByte() != kEnd) {
    }
  }
  if (flags & kFlagName) {
    int c;
    while ((c = NextByte()) != 0 && c != kEnd) {
    }
  }
  if (flags & kFlagComment) {
    int c;
    while ((c = NextByte()) != 0 && c != kEnd) {
    }
  }
  if (flags & kFlagHeaderCrc) {
    NextByte();
    NextByte();
  }
  state_ = eof_ ? Z_DATA_ERROR : Z_OK;
}

uint32_t CGzipMemReader::CopyPassThrough(Bytef* target, uint32_t room) {
  uint32_t n = stream_.avail_in < room ? stream_.avail_in : room;
  std::memcpy(target, stream_.next_in, n);
  stream_.next_in += n;
  stream_.avail_in -= n;
  uint32_t more = room - n;
  uint32_t left = imageLength_ - pos_;
  if (more > left) more = left;
  if (more != 0) {
    std::memcpy(target + n, image_ + pos_, more);
    pos_ += more;
    stream_.next_in = const_cast<Bytef*>(image_ + pos_);
    n += more;
  }
  if (n == 0) eof_ = true;
  return n;
}

int CGzipMemReader::ReadChunk(Bytef* target, uint32_t room) {
  if (state_ == Z_DATA_ERROR) return -1;
  if (state_ == Z_STREAM_END) return 0;
  if (passThrough_) return static_cast<int>(CopyPassThrough(target, room));

  stream_.next_out = target;
  stream_.avail_out = room;
  Bytef* fold = target;  // output not yet folded into the CRC starts here
  while (stream_.avail_out != 0) {
    if (stream_.avail_in == 0 && !eof_ && Refill() == 0) eof_ = true;
    state_ = inflate(&stream_, Z_NO_FLUSH);
    if (state_ == Z_STREAM_END) {
      crc_ = crc32(crc_, fold, static_cast<uInt>(stream_.next_out - fold));
      fold = stream_.next_out;
      bool cut = false;
      uint32_t stored = ReadLE32(&cut);
      if (cut || stored != crc_) {
        state_ = Z_DATA_ERROR;
        break;
      }
      ReadLE32(&cut);  // the stored length is not compared
      ReadHeader();    // another member may follow
      if (state_ == Z_OK) {
        uLong totalIn = stream_.total_in;
        uLong totalOut = stream_.total_out;
        inflateReset(&stream_);
        stream_.total_in = totalIn;
        stream_.total_out = totalOut;
        crc_ = crc32(0L, Z_NULL, 0);
      }
    }
    // Trailing bytes that are no gzip header are copied by the next read.
    if (state_ != Z_OK || eof_ || passThrough_) break;
  }
  crc_ = crc32(crc_, fold, static_cast<uInt>(stream_.next_out - fold));
  return static_cast<int>(stream_.next_out - target);
}

bool CGzipMemReader::Append(const Bytef* data, uint32_t n) {
  uint64_t need = static_cast<uint64_t>(length_) + n;
  if (need > capacity_ && !Grow(need)) return false;
  std::memcpy(output_ + length_, data, n);
  length_ += n;
  return true;
}

// Sizes the output once up front from the stored length of the last member
// (exact for the usual single-member file) or, when passing through, the
// image's length, so that a list is decoded without reallocation. The hint is
// bounded by deflate's largest ratio and the output limit; when it is wrong,
// the output grows as usual, and when it cannot be had, nothing is lost.
void CGzipMemReader::ReserveFromHint() {
  constexpr uint64_t kMaxDeflateRatio = 1032;
  uint64_t hint = imageLength_;
  if (!passThrough_) {
    if (imageLength_ < 18) return;  // smallest member: header, empty data, trailer
    const Bytef* p = image_ + imageLength_ - 4;
    hint = p[0] | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
    if (hint > kMaxDeflateRatio * imageLength_) hint = kMaxDeflateRatio * imageLength_;
  }
  if (hint > maxOutput_) hint = maxOutput_;
  if (hint <= capacity_ || output_ != inline_) return;
  char* block = static_cast<char*>(ListAlloc(static_cast<size_t>(hint) + 1));
  if (block == nullptr) return;
  std::memcpy(block, inline_, length_);
  output_ = block;
  capacity_ = static_cast<uint32_t>(hint);
}

// Grows geometrically (at least doubling) so that a large list is copied a
// bounded number of times; never beyond maxOutput_. On failure the output is
// dropped and decoding stops, as when memory runs out.
bool CGzipMemReader::Grow(uint64_t need) {
  if (need > maxOutput_) {
    DropOutput();
    outputFailed_ = true;
    outputTooLarge_ = true;
    return false;
  }
  uint64_t cap = (need / 1024 + 1) * 1024;
  if (cap < 2 * static_cast<uint64_t>(capacity_)) cap = 2 * static_cast<uint64_t>(capacity_);
  if (cap > maxOutput_) cap = maxOutput_;
  char* grown = nullptr;
  if (output_ == inline_) {
    grown = static_cast<char*>(ListAlloc(static_cast<size_t>(cap) + 1));
    if (grown != nullptr) std::memcpy(grown, inline_, length_);
  } else {
    grown = static_cast<char*>(ListRealloc(output_, static_cast<size_t>(cap) + 1));
  }
  if (grown == nullptr) {
    DropOutput();
    outputFailed_ = true;
    return false;
  }
  output_ = grown;
  capacity_ = static_cast<uint32_t>(cap);
  return true;
}
