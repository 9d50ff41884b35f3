// The file service's check of a gzip body while it arrives: the same verdict
// as Gunzip (gunzip.h) on the bytes fed so far, reached without keeping the
// output. Every member's header, deflate data, CRC-32 and length are checked
// as its bytes come in.
//
// The check runs on a thread of its own, so that a body that arrives faster
// than it can be inflated (a local file: source) is checked while the caller
// goes on with the transfer and with writing the copy to disk; Feed only
// queues a copy of the bytes. The deflate data goes through zlib's own
// decoder (inflateBack, raw deflate), which reaches exactly inflate()'s
// verdicts; the gzip header and trailer are read here by zlib's rules.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

struct z_stream_s;

namespace sib {

class GzipCheck {
 public:
  explicit GzipCheck(size_t maxOut);
  // Ends the checking thread (at once, whatever is still queued).
  ~GzipCheck();
  GzipCheck(const GzipCheck&) = delete;
  GzipCheck& operator=(const GzipCheck&) = delete;

  // The next bytes of the data.
  void Feed(const char* data, size_t n);
  // True when the bytes fed so far are what Gunzip accepts. Waits until the
  // thread has checked every byte fed so far.
  bool Complete() const;
  // The first kHeadBytes of the decompressed output (less when there are
  // fewer), once Complete() has returned and nothing is fed afterwards.
  std::string Head() const;
  static constexpr size_t kHeadBytes = 64u << 10;

 private:
  enum State { kMagic, kMember, kBetween, kDone, kBad };

  // The checking thread.
  void Run();
  void RunChecked();
  bool Check(z_stream_s* zs);
  bool Member(z_stream_s* zs);
  void SetState(State s);
  // Input, on the checking thread: false when the check is being ended.
  bool NextPiece();
  bool Byte(unsigned char* b);
  bool HeaderByte(unsigned char* b, unsigned long* crc);
  bool Word32(uint32_t* v);
  static unsigned In(void* self, unsigned char** buf);
  static int Out(void* self, unsigned char* data, unsigned n);

  const size_t maxOut_;
  mutable std::mutex mu_;
  mutable std::condition_variable cv_;
  std::deque<std::string> pieces_;  // fed, not yet taken by the thread (under mu_)
  State state_ = kMagic;            // under mu_
  bool idle_ = true;                // the thread waits for input (under mu_)
  bool closing_ = false;            // under mu_
  std::atomic<bool> stop_{false};   // closing_, read while inflating
  std::thread thread_;

  // The checking thread's own.
  std::string piece_;
  size_t at_ = 0;
  size_t out_ = 0;       // bytes inflated, all members
  uint32_t crc_ = 0;     // CRC-32 of the current member's output
  uint32_t length_ = 0;  // its length modulo 2^32
  std::string head_;     // the start of the output (written by the thread, read after Complete)
  std::unique_ptr<unsigned char[]> window_;
};

}  // namespace sib
