// Whole-buffer gzip checks for the stand-ins.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

struct z_stream_s;

namespace sib {

// True when the data begins with the gzip magic bytes.
bool LooksGzip(std::string_view data);

// Decompresses every gzip member of `data` into *out (bytes after the last
// member that are no gzip header are ignored). False when a member is cut
// short, damaged or fails its CRC-32, or the output would exceed maxOut.
bool Gunzip(std::string_view data, std::string* out, size_t maxOut);

// The same verdict as Gunzip, reached as the data arrives, piece by piece,
// without keeping the output: every member's CRC-32 and length are checked as
// its bytes are inflated into a small scratch buffer.
class GzipCheck {
 public:
  explicit GzipCheck(size_t maxOut);
  ~GzipCheck();
  GzipCheck(const GzipCheck&) = delete;
  GzipCheck& operator=(const GzipCheck&) = delete;

  // The next bytes of the data.
  void Feed(const char* data, size_t n);
  // True when the bytes fed so far are what Gunzip accepts.
  bool Complete() const;

 private:
  void FeedMember(const unsigned char* p, size_t n);
  void Decide(const unsigned char* p, size_t n);

  enum State { kMagic, kMember, kBetween, kDone, kBad };
  State state_ = kMagic;
  std::unique_ptr<z_stream_s> zs_;
  size_t maxOut_;
  size_t out_ = 0;           // bytes inflated so far
  unsigned char held_[2]{};  // the first byte of a possible next member's magic
  size_t heldCount_ = 0;
};

// Largest decompressed list accepted.
constexpr size_t kMaxText = 256u << 20;

}  // namespace sib
