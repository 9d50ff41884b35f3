#include "channels/schedule_stage.h"

#include <new>

namespace {

// The most bytes one programme takes: four numbers of at most 5 bytes.
constexpr size_t kMaxProgrammeBytes = 20;

uint8_t* PutVarint(uint8_t* p, uint32_t v) {
  while (v >= 0x80) {
    *p++ = static_cast<uint8_t>(v | 0x80);
    v >>= 7;
  }
  *p++ = static_cast<uint8_t>(v);
  return p;
}

uint32_t GetVarint(const uint8_t** p) {
  const uint8_t* q = *p;
  uint32_t v = 0;
  for (int shift = 0;; shift += 7) {
    const uint8_t b = *q++;
    v |= static_cast<uint32_t>(b & 0x7F) << shift;
    if ((b & 0x80) == 0) break;
  }
  *p = q;
  return v;
}

// Small magnitudes of either sign in few bytes.
uint32_t ZigZag(uint32_t v) { return (v << 1) ^ (0u - (v >> 31)); }
uint32_t UnZigZag(uint32_t v) { return (v >> 1) ^ (0u - (v & 1)); }

}  // namespace

void ScheduleStage::Grow(size_t atLeast) {
  size_t capacity = capacity_ == 0 ? 64 * 1024 : capacity_ * 2;
  if (capacity < atLeast) capacity = atLeast;
  void* grown = std::realloc(bytes_.get(), capacity);
  if (grown == nullptr) throw std::bad_alloc();
  (void)bytes_.release();
  bytes_.reset(static_cast<uint8_t*>(grown));
  capacity_ = capacity;
}

void ScheduleStage::AddProgramme(const Programme& p) {
  if (capacity_ - size_ < kMaxProgrammeBytes) Grow(size_ + kMaxProgrammeBytes);
  uint8_t* w = bytes_.get() + size_;
  // Durations are small; times follow one another closely; a name starts a
  // little after the one before and is short.
  w = PutVarint(w, ZigZag(static_cast<uint32_t>(p.duration)));
  w = PutVarint(w, ZigZag(static_cast<uint32_t>(p.time) - time_));
  w = PutVarint(w, p.nameBegin - nameEnd_);
  w = PutVarint(w, p.nameEnd - p.nameBegin);
  size_ = static_cast<size_t>(w - bytes_.get());
  time_ = static_cast<uint32_t>(p.time);
  nameEnd_ = p.nameEnd;
  ++channels_.back().programmes;
}

ScheduleStage::Programme ScheduleStage::Reader::Next() {
  Programme p;
  p.duration = static_cast<int32_t>(UnZigZag(GetVarint(&p_)));
  time_ += UnZigZag(GetVarint(&p_));
  p.time = static_cast<int32_t>(time_);
  p.nameBegin = nameEnd_ + GetVarint(&p_);
  p.nameEnd = p.nameBegin + GetVarint(&p_);
  nameEnd_ = p.nameEnd;
  return p;
}
