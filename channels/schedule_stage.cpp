#include "channels/schedule_stage.h"

#include <algorithm>
#include <new>

namespace {

constexpr size_t kMinGrowth = 64 * 1024;
// The most bytes one item takes: a 64-bit head and three numbers of at most
// 5 bytes.
constexpr size_t kMaxItemBytes = 10 + 3 * 5;

uint8_t* PutVarint(uint8_t* p, uint64_t v) {
  while (v >= 0x80) {
    *p++ = static_cast<uint8_t>(v | 0x80);
    v >>= 7;
  }
  *p++ = static_cast<uint8_t>(v);
  return p;
}

uint64_t GetVarint(const uint8_t** p) {
  const uint8_t* q = *p;
  uint64_t v = 0;
  for (int shift = 0;; shift += 7) {
    const uint8_t b = *q++;
    v |= static_cast<uint64_t>(b & 0x7F) << shift;
    if ((b & 0x80) == 0) break;
  }
  *p = q;
  return v;
}

// Small magnitudes of either sign in few bytes.
uint32_t ZigZag(uint32_t v) { return (v << 1) ^ (0u - (v >> 31)); }
uint32_t UnZigZag(uint32_t v) { return (v >> 1) ^ (0u - (v & 1)); }

}  // namespace

void ScheduleStage::Reserve(size_t bytes) {
  if (bytes <= capacity_) return;
  void* grown = std::realloc(bytes_.get(), bytes);
  if (grown == nullptr) throw std::bad_alloc();
  (void)bytes_.release();
  bytes_.reset(static_cast<uint8_t*>(grown));
  capacity_ = bytes;
}

void ScheduleStage::ReserveChannels(size_t channels) {
  if (channels <= channelCapacity_) return;
  if (channels > SIZE_MAX / sizeof(Channel)) throw std::bad_alloc();
  void* grown = std::realloc(channels_.get(), channels * sizeof(Channel));
  if (grown == nullptr) throw std::bad_alloc();
  (void)channels_.release();
  channels_.reset(static_cast<Channel*>(grown));
  channelCapacity_ = channels;
}

// Room for one item, growing by half as much again when it runs out.
uint8_t* ScheduleStage::Room() {
  if (capacity_ - size_ < kMaxItemBytes) {
    Reserve(std::max(capacity_ + capacity_ / 2, size_ + kMinGrowth));
  }
  return bytes_.get() + size_;
}

// The head of an item: a channel's ID or a programme's duration, and which.
void ScheduleStage::AddChannel(uint32_t id) {
  if (channelCount_ == channelCapacity_) {
    ReserveChannels(std::max<size_t>(channelCapacity_ + channelCapacity_ / 2, 1024));
  }
  uint8_t* w = PutVarint(Room(), (uint64_t{id} << 1) | 1);
  size_ = static_cast<size_t>(w - bytes_.get());
  channels_.get()[channelCount_++] = {id, 0, 0};
}

void ScheduleStage::AddProgramme(const Programme& p) {
  uint8_t* w = Room();
  // Durations are small; times follow one another closely; a name starts a
  // little after the one before and is short.
  w = PutVarint(w, uint64_t{ZigZag(static_cast<uint32_t>(p.duration))} << 1);
  w = PutVarint(w, ZigZag(static_cast<uint32_t>(p.time) - time_));
  w = PutVarint(w, p.nameBegin - nameEnd_);
  w = PutVarint(w, p.nameEnd - p.nameBegin);
  size_ = static_cast<size_t>(w - bytes_.get());
  time_ = static_cast<uint32_t>(p.time);
  nameEnd_ = p.nameEnd;
  if (channelCount_ != 0) {
    Channel& c = channels_.get()[channelCount_ - 1];
    ++c.programmes;
    c.nameBytes += p.nameEnd - p.nameBegin;
  }
}

bool ScheduleStage::Reader::Next(Item* item) {
  if (p_ == end_) return false;
  const uint64_t head = GetVarint(&p_);
  item->channel = (head & 1) != 0;
  if (item->channel) {
    item->id = static_cast<uint32_t>(head >> 1);
    return true;
  }
  Programme& p = item->programme;
  p.duration = static_cast<int32_t>(UnZigZag(static_cast<uint32_t>(head >> 1)));
  time_ += UnZigZag(static_cast<uint32_t>(GetVarint(&p_)));
  p.time = static_cast<int32_t>(time_);
  p.nameBegin = nameEnd_ + static_cast<uint32_t>(GetVarint(&p_));
  p.nameEnd = p.nameBegin + static_cast<uint32_t>(GetVarint(&p_));
  nameEnd_ = p.nameEnd;
  return true;
}
