// In-memory gzip reader for the list files: decodes a whole gzip image (one or
// more members) with zlib's raw inflate, reading the gzip wrapper itself.
#pragma once

#include <zlib.h>

#include <cstdint>

class CGzipMemReader {
 public:
  // The most output a list may decode to: far above any real list (the largest
  // are a few MiB), and low enough that a small file that inflates past it (a
  // decompression bomb) cannot take much memory while three workers read lists
  // at once. Past it the reader gives no output, as when memory runs out.
  static constexpr uint32_t kMaxOutput = 256u << 20;  // 256 MiB
  // Input is handed to inflate in windows of the image (no copy), and output is
  // decoded straight into the output buffer; small slices and chunks would make
  // inflate return (and copy its window) every few KiB, about 1.4x slower.
  static constexpr uint32_t kSliceSize = 64 * 1024;
  // Least room for one read; with less, a read goes through a local chunk.
  static constexpr uint32_t kChunkSize = 4096;
  static constexpr uint32_t kInlineSize = 1024;  // output kept inline before the heap

  // Decodes everything at once. Data that does not start with the gzip magic is
  // passed through unchanged; bytes after the last member that are no gzip
  // header are appended unchanged. Damage or a CRC mismatch ends decoding, and
  // what was decoded before stays. `maxOutput` is lowered only by tests.
  CGzipMemReader(const void* image, uint32_t length, uint32_t maxOutput = kMaxOutput);
  ~CGzipMemReader();
  CGzipMemReader(const CGzipMemReader&) = delete;
  CGzipMemReader& operator=(const CGzipMemReader&) = delete;

  // The decoded bytes, followed by a NUL; null (or length 0) when there is none.
  const char* Output() const { return output_; }
  uint32_t OutputLength() const { return length_; }
  // True when decoding stopped because the output could not be grown (memory,
  // or the output limit); the output is then empty.
  bool OutputFailed() const { return outputFailed_; }
  // True when that was the output limit: the decoded text would be longer.
  bool OutputTooLarge() const { return outputTooLarge_; }

  // Hands the output over as a NUL-terminated heap buffer that the caller
  // releases with std::free; null when there is no output or no memory.
  // The reader keeps no output afterwards.
  char* DetachOutput();

 private:
  int NextByte();
  void PushBack();
  uint32_t Refill();
  uint32_t ReadLE32(bool* cut);
  void ReadHeader();
  int ReadChunk(Bytef* target, uint32_t room);
  uint32_t CopyPassThrough(Bytef* target, uint32_t room);
  bool Append(const Bytef* data, uint32_t n);
  bool Grow(uint64_t need);
  void ReserveFromHint();
  void DropOutput();

  // Input: the compressed image; the slice handed to zlib is a window of it
  // (stream_.next_in / avail_in), and pos_ is where the next slice starts.
  const Bytef* image_ = nullptr;
  uint32_t imageLength_ = 0;
  uint32_t pos_ = 0;

  z_stream stream_{};
  bool streamReady_ = false;
  int state_ = Z_OK;
  bool eof_ = false;
  bool passThrough_ = false;
  uLong crc_ = 0;

  char* output_ = nullptr;
  uint32_t length_ = 0;
  uint32_t capacity_ = 0;
  uint32_t maxOutput_ = kMaxOutput;
  bool outputFailed_ = false;
  bool outputTooLarge_ = false;
  char inline_[kInlineSize + 1] = {};
};
