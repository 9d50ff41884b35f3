#include "standins/gzip_check.h"

#include <zlib.h>

#include <algorithm>
#include <new>
#include <system_error>

#if defined(KIV_SIB_LIBDEFLATE)
#include <libdeflate.h>
#endif

namespace sib {
namespace {

constexpr unsigned kWindowBits = 15;

// The gzip header's flag bits (the byte after the method), as zlib reads them.
constexpr unsigned kHeaderCrc = 0x02;
constexpr unsigned kExtra = 0x04;
constexpr unsigned kName = 0x08;
constexpr unsigned kComment = 0x10;
constexpr unsigned kReserved = 0xE0;
constexpr unsigned kDeflated = 8;

uint32_t Crc32(uint32_t crc, const unsigned char* data, size_t n) {
#if defined(KIV_SIB_LIBDEFLATE)
  return libdeflate_crc32(crc, data, n);
#else
  while (n > 0) {
    const uInt chunk = n > (1u << 30) ? (1u << 30) : static_cast<uInt>(n);
    crc = static_cast<uint32_t>(crc32(crc, data, chunk));
    data += chunk;
    n -= chunk;
  }
  return crc;
#endif
}

}  // namespace

GzipCheck::GzipCheck(size_t maxOut) : maxOut_(maxOut) {}

GzipCheck::~GzipCheck() {
  {
    std::lock_guard<std::mutex> lk(mu_);
    closing_ = true;
    stop_.store(true, std::memory_order_relaxed);
  }
  cv_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void GzipCheck::Feed(const char* data, size_t n) {
  if (n == 0) return;
  std::lock_guard<std::mutex> lk(mu_);
  if (state_ == kDone || state_ == kBad || closing_) return;  // the rest is not looked at
  try {
    pieces_.emplace_back(data, n);
    if (!thread_.joinable()) thread_ = std::thread(&GzipCheck::Run, this);
  } catch (const std::bad_alloc&) {
    state_ = kBad;  // a body that cannot be checked is not accepted
  } catch (const std::system_error&) {
    state_ = kBad;
  }
  if (state_ == kBad) {
    pieces_.clear();
    closing_ = true;
    stop_.store(true, std::memory_order_relaxed);
  }
  cv_.notify_all();
}

bool GzipCheck::Complete() const {
  std::unique_lock<std::mutex> lk(mu_);
  cv_.wait(lk, [this] {
    return (pieces_.empty() && idle_) || state_ == kDone || state_ == kBad || closing_;
  });
  return state_ == kBetween || state_ == kDone;
}

std::string GzipCheck::Head() const {
  std::lock_guard<std::mutex> lk(mu_);
  return head_;
}

void GzipCheck::SetState(State s) {
  std::lock_guard<std::mutex> lk(mu_);
  state_ = s;
  if (s == kDone || s == kBad) pieces_.clear();
  cv_.notify_all();
}

bool GzipCheck::NextPiece() {
  std::unique_lock<std::mutex> lk(mu_);
  idle_ = true;
  cv_.notify_all();
  cv_.wait(lk, [this] { return !pieces_.empty() || closing_; });
  if (closing_) return false;
  idle_ = false;
  piece_ = std::move(pieces_.front());
  pieces_.pop_front();
  at_ = 0;
  return true;
}

bool GzipCheck::Byte(unsigned char* b) {
  while (at_ == piece_.size()) {
    if (!NextPiece()) return false;
  }
  *b = static_cast<unsigned char>(piece_[at_++]);
  return true;
}

bool GzipCheck::HeaderByte(unsigned char* b, unsigned long* crc) {
  if (!Byte(b)) return false;
  *crc = crc32(*crc, b, 1);
  return true;
}

bool GzipCheck::Word32(uint32_t* v) {
  *v = 0;
  for (unsigned shift = 0; shift < 32; shift += 8) {
    unsigned char b = 0;
    if (!Byte(&b)) return false;
    *v |= static_cast<uint32_t>(b) << shift;
  }
  return true;
}

unsigned GzipCheck::In(void* self, unsigned char** buf) {
  auto* c = static_cast<GzipCheck*>(self);
  while (c->at_ == c->piece_.size()) {
    if (!c->NextPiece()) return 0;  // ends the inflate with a buffer error
  }
  *buf = reinterpret_cast<unsigned char*>(c->piece_.data()) + c->at_;
  const size_t n = c->piece_.size() - c->at_;
  const unsigned given = n > (1u << 30) ? (1u << 30) : static_cast<unsigned>(n);
  c->at_ += given;
  return given;
}

int GzipCheck::Out(void* self, unsigned char* data, unsigned n) {
  auto* c = static_cast<GzipCheck*>(self);
  if (c->stop_.load(std::memory_order_relaxed)) return 1;
  c->out_ += n;
  if (c->out_ > c->maxOut_) return 1;  // over the limit: refused
  if (c->head_.size() < kHeadBytes) {
    const size_t keep = std::min<size_t>(n, kHeadBytes - c->head_.size());
    std::lock_guard<std::mutex> lk(c->mu_);
    c->head_.append(reinterpret_cast<const char*>(data), keep);
  }
  c->crc_ = Crc32(c->crc_, data, n);
  c->length_ += n;
  return 0;
}

void GzipCheck::Run() {
  try {
    RunChecked();
  } catch (...) {
    SetState(kBad);  // a check that cannot go on does not accept the data
  }
  // Wake a Complete() that waits for a thread that will take no more input.
  std::lock_guard<std::mutex> lk(mu_);
  idle_ = true;
  cv_.notify_all();
}

void GzipCheck::RunChecked() {
  z_stream zs{};
  try {
    window_ = std::make_unique<unsigned char[]>(size_t{1} << kWindowBits);
    // Reserved here: the output callback runs inside zlib and must not throw.
    std::lock_guard<std::mutex> lk(mu_);
    head_.reserve(kHeadBytes);
  } catch (const std::bad_alloc&) {
    SetState(kBad);
    return;
  }
  if (inflateBackInit(&zs, kWindowBits, window_.get()) != Z_OK) {
    SetState(kBad);
    return;
  }
  if (!Check(&zs)) {
    // Ended by the destructor, or the data was refused.
    if (!stop_.load(std::memory_order_relaxed)) SetState(kBad);
  }
  inflateBackEnd(&zs);
}

// Members one after the other. At the start, or after a member, the next two
// bytes say whether a member follows (the gzip magic) or the data is complete
// (anything else, ignored; so is a single byte). False when the data is
// refused or the check is being ended; true when the rest is to be ignored.
bool GzipCheck::Check(z_stream_s* zs) {
  bool first = true;
  for (;;) {
    unsigned char magic[2] = {};
    if (!Byte(&magic[0]) || !Byte(&magic[1])) return false;
    if (magic[0] != 0x1F || magic[1] != 0x8B) {
      if (first) return false;
      SetState(kDone);
      return true;
    }
    SetState(kMember);
    if (!Member(zs)) return false;
    SetState(kBetween);
    first = false;
  }
}

// One member after its magic bytes: the header by zlib's rules (method 8, no
// reserved flag, the optional fields, the header CRC when flagged), the
// deflate data, then the CRC-32 and the length of the output.
bool GzipCheck::Member(z_stream_s* zs) {
  const unsigned char magic[2] = {0x1F, 0x8B};
  unsigned long hcrc = crc32(crc32(0L, Z_NULL, 0), magic, 2);
  unsigned char method = 0;
  unsigned char flags = 0;
  if (!HeaderByte(&method, &hcrc) || !HeaderByte(&flags, &hcrc)) return false;
  if (method != kDeflated || (flags & kReserved) != 0) return false;
  unsigned char b = 0;
  for (int i = 0; i < 6; ++i) {  // time, extra flags, system
    if (!HeaderByte(&b, &hcrc)) return false;
  }
  if (flags & kExtra) {
    unsigned char lo = 0;
    unsigned char hi = 0;
    if (!HeaderByte(&lo, &hcrc) || !HeaderByte(&hi, &hcrc)) return false;
    for (unsigned n = lo | (static_cast<unsigned>(hi) << 8); n > 0; --n) {
      if (!HeaderByte(&b, &hcrc)) return false;
    }
  }
  for (unsigned field : {kName, kComment}) {
    if ((flags & field) == 0) continue;
    do {
      if (!HeaderByte(&b, &hcrc)) return false;
    } while (b != 0);
  }
  if (flags & kHeaderCrc) {
    unsigned char lo = 0;
    unsigned char hi = 0;
    if (!Byte(&lo) || !Byte(&hi)) return false;
    if ((lo | (static_cast<unsigned long>(hi) << 8)) != (hcrc & 0xFFFFu)) return false;
  }

  crc_ = 0;
  length_ = 0;
  // Every input inflateBack sees lies in the current piece (In hands out the
  // rest of it, or takes the next one).
  zs->next_in = nullptr;
  zs->avail_in = 0;
  const int rc = inflateBack(zs, &GzipCheck::In, this, &GzipCheck::Out, this);
  if (rc != Z_STREAM_END) return false;  // damaged, cut short, over the limit, or ended
  // The input it left unused: the trailer begins there.
  at_ = static_cast<size_t>(zs->next_in - reinterpret_cast<unsigned char*>(piece_.data()));

  uint32_t crc = 0;
  uint32_t length = 0;
  if (!Word32(&crc) || !Word32(&length)) return false;
  return crc == crc_ && length == length_;
}

}  // namespace sib
