// The schedules of a time-varying list as read, held until the whole list is
// known to be good and the store may take them: per channel its ID, per
// programme its duration, its time and where its (still encoded) name lies
// in the list's text. Both are packed as variable-length deltas, about 7
// bytes a programme where an element table would take 32 per element; the
// text must stay unchanged until the stage has been read. Beside them, one
// small record per channel tells how much room its schedule takes, so that
// the room can be made before the schedule is read back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <utility>

class ScheduleStage {
 public:
  struct Programme {
    int32_t duration;
    int32_t time;
    uint32_t nameBegin;  // offsets in the text
    uint32_t nameEnd;
  };
  // One channel as staged: its ID, its programmes and the bytes of their
  // names as they stand in the text (decoding never lengthens a name).
  struct Channel {
    uint32_t id;
    uint32_t programmes;
    uint32_t nameBytes;
  };
  // One thing staged: a channel, or a programme of the last channel.
  struct Item {
    bool channel;
    uint32_t id;  // channels
    Programme programme;
  };

  ScheduleStage() = default;
  ScheduleStage(ScheduleStage&& other) noexcept { *this = std::move(other); }
  ScheduleStage& operator=(ScheduleStage&& other) noexcept {
    bytes_ = std::move(other.bytes_);
    size_ = std::exchange(other.size_, 0);
    capacity_ = std::exchange(other.capacity_, 0);
    time_ = std::exchange(other.time_, 0);
    nameEnd_ = std::exchange(other.nameEnd_, 0);
    channels_ = std::move(other.channels_);
    channelCount_ = std::exchange(other.channelCount_, 0);
    channelCapacity_ = std::exchange(other.channelCapacity_, 0);
    return *this;
  }

  // Room for `bytes` staged bytes before the stage grows. A stage filled on
  // a helper thread is given its room by the thread that made it: the stage
  // grows with realloc, which keeps a block in the heap it came from, so that
  // the helper's own heap is left with nothing to keep when the stage goes.
  // Both may throw std::bad_alloc.
  void Reserve(size_t bytes);
  // The same for `channels` channel records.
  void ReserveChannels(size_t channels);
  void AddChannel(uint32_t id);
  // Programmes come in text order (their names do not go backwards).
  void AddProgramme(const Programme& p);

  // The channels in the order they were added.
  size_t ChannelCount() const { return channelCount_; }
  const Channel* Channels() const { return channels_.get(); }

  // Reads the items back in the order they were added.
  class Reader {
   public:
    explicit Reader(const ScheduleStage& stage)
        : p_(stage.bytes_.get()), end_(stage.bytes_.get() + stage.size_) {}
    // False after the last item.
    bool Next(Item* item);

   private:
    const uint8_t* p_;
    const uint8_t* end_;
    uint32_t time_ = 0;
    uint32_t nameEnd_ = 0;
  };

 private:
  struct Free {
    void operator()(void* p) const { std::free(p); }
  };
  uint8_t* Room();

  std::unique_ptr<uint8_t, Free> bytes_;
  size_t size_ = 0;
  size_t capacity_ = 0;
  uint32_t time_ = 0;     // the last programme's time
  uint32_t nameEnd_ = 0;  // the last programme's name end
  std::unique_ptr<Channel, Free> channels_;
  size_t channelCount_ = 0;
  size_t channelCapacity_ = 0;
};
