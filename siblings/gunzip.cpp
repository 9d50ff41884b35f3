/*
 * Inflates gzip data with zlib, either whole into a string or piece by piece for the verdict
 * alone. Gunzip walks the members of one buffer with a single z_stream. GzipCheck does the same as
 * a state machine: Feed passes bytes to Decide at a member boundary and to FeedMember inside a
 * member, and those two call each other as members begin and end.
 */
#include "siblings/gunzip.h"

#include <zlib.h>

#include <new>

namespace sib {

bool LooksGzip(std::string_view data) {
  return data.size() >= 2 && static_cast<unsigned char>(data[0]) == 0x1F &&
         static_cast<unsigned char>(data[1]) == 0x8B;
}

bool Gunzip(std::string_view data, std::string* out, size_t maxOut) {
  out->clear();
  if (!LooksGzip(data)) return false;
  z_stream zs{};
  // 16 + MAX_WBITS makes zlib expect a gzip wrapper and check its CRC-32 and length, so
  // Z_STREAM_END already means an intact member.
  if (inflateInit2(&zs, 16 + MAX_WBITS) != Z_OK) return false;
  const unsigned char* next = reinterpret_cast<const unsigned char*>(data.data());
  size_t left = data.size();
  bool ok = false;
  unsigned char chunk[16384];
  for (;;) {
    zs.next_in = const_cast<unsigned char*>(next);
    zs.avail_in = static_cast<uInt>(left > (1u << 30) ? (1u << 30) : left);
    size_t offered = zs.avail_in;
    zs.next_out = chunk;
    zs.avail_out = sizeof chunk;
    int rc = inflate(&zs, Z_NO_FLUSH);
    size_t produced = sizeof chunk - zs.avail_out;
    // Tested before appending, so *out never grows beyond maxOut; exactly maxOut bytes still pass.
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

GzipCheck::GzipCheck(size_t maxOut) : maxOut_(maxOut) {
  try {
    zs_ = std::make_unique<z_stream>();
  } catch (const std::bad_alloc&) {
    // kBad makes Feed ignore its input, so the missing zs_ is never dereferenced.
    state_ = kBad;
    return;
  }
  if (inflateInit2(zs_.get(), 16 + MAX_WBITS) != Z_OK) {
    zs_.reset();
    state_ = kBad;
  }
}

GzipCheck::~GzipCheck() {
  if (zs_) inflateEnd(zs_.get());
}

// kBetween counts as complete because the data may end right after a member, or with one stray
// byte held back.
bool GzipCheck::Complete() const { return state_ == kBetween || state_ == kDone; }

void GzipCheck::Feed(const char* data, size_t n) {
  const auto* p = reinterpret_cast<const unsigned char*>(data);
  if (state_ == kMagic || state_ == kBetween) {
    Decide(p, n);
  } else if (state_ == kMember) {
    FeedMember(p, n);
  }
}

// At the start, or after a member: the next two bytes say whether a member
// follows (the gzip magic) or the data is complete (anything else, ignored).
void GzipCheck::Decide(const unsigned char* p, size_t n) {
  // The magic can be split over two Feed calls: a 1F ending one piece is held until the 8B that
  // opens the next.
  while (n > 0 && heldCount_ < 2) {
    held_[heldCount_++] = *p++;
    --n;
  }
  if (heldCount_ < 2) return;
  const bool magic = held_[0] == 0x1F && held_[1] == 0x8B;
  if (!magic) {
    state_ = state_ == kMagic ? kBad : kDone;
    return;
  }
  if (state_ == kBetween && inflateReset(zs_.get()) != Z_OK) {
    state_ = kBad;
    return;
  }
  state_ = kMember;
  heldCount_ = 0;
  // The held bytes were already taken from the input, so the inflater must get them before the
  // rest of the piece.
  const unsigned char head[2] = {held_[0], held_[1]};
  FeedMember(head, 2);
  if (state_ == kMember) {
    FeedMember(p, n);
  } else if (state_ == kBetween) {
    Feed(reinterpret_cast<const char*>(p), n);
  }
}

void GzipCheck::FeedMember(const unsigned char* p, size_t n) {
  unsigned char scratch[16384];
  while (state_ == kMember) {
    zs_->next_in = const_cast<unsigned char*>(p);
    zs_->avail_in = static_cast<uInt>(n > (1u << 30) ? (1u << 30) : n);
    const size_t offered = zs_->avail_in;
    zs_->next_out = scratch;
    zs_->avail_out = sizeof scratch;
    const int rc = inflate(zs_.get(), Z_NO_FLUSH);
    out_ += sizeof scratch - zs_->avail_out;
    const size_t used = offered - zs_->avail_in;
    p += used;
    n -= used;
    // out_ runs on over all members, so the limit applies to their sum, as in Gunzip.
    if (out_ > maxOut_) {
      state_ = kBad;
      return;
    }
    if (rc == Z_STREAM_END) {
      state_ = kBetween;
      Decide(p, n);
      return;
    }
    // Z_BUF_ERROR: no progress without more input, which may still come.
    if (rc == Z_BUF_ERROR || (rc == Z_OK && n == 0 && zs_->avail_out != 0)) return;
    if (rc != Z_OK) {
      state_ = kBad;  // damaged data or a bad CRC-32 or length
      return;
    }
  }
}

}  // namespace sib
