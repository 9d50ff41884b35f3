// The schedules of a time-varying list as read, held until the whole list is
// known to be good and the store may take them: per channel its ID, per
// programme its duration, its time and where its (still encoded) name lies
// in the list's text. Programmes are packed as variable-length deltas, about
// 7 bytes each where an element table would take 32 per element, and the
// text must stay unchanged until the stage has been read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

class ScheduleStage {
 public:
  struct Channel {
    uint32_t id;
    uint32_t programmes;
  };
  struct Programme {
    int32_t duration;
    int32_t time;
    uint32_t nameBegin;  // offsets in the text
    uint32_t nameEnd;
  };

  // Both may throw std::bad_alloc. Programmes belong to the last channel
  // added and come in text order (their names do not go backwards).
  void AddChannel(uint32_t id) { channels_.push_back({id, 0}); }
  void AddProgramme(const Programme& p);

  const std::vector<Channel>& Channels() const { return channels_; }

  // Reads the programmes back in the order they were added.
  class Reader {
   public:
    explicit Reader(const ScheduleStage& stage) : p_(stage.bytes_.get()) {}
    Programme Next();

   private:
    const uint8_t* p_;
    uint32_t time_ = 0;
    uint32_t nameEnd_ = 0;
  };

 private:
  struct Free {
    void operator()(uint8_t* p) const { std::free(p); }
  };
  void Grow(size_t atLeast);

  std::vector<Channel> channels_;
  // Grown with realloc, which moves a large block by remapping its pages
  // rather than copying them.
  std::unique_ptr<uint8_t, Free> bytes_;
  size_t size_ = 0;
  size_t capacity_ = 0;
  uint32_t time_ = 0;     // the last programme's time
  uint32_t nameEnd_ = 0;  // the last programme's name end
};
