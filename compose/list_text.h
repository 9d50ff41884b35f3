// The composed list's text built in one piece from the published entries:
// the exact length of every channel's element first, so that the text is
// allocated once at its final size and never grows or moves, then the bytes.
// Both steps split a long list into contiguous runs of channels that threads
// work on side by side; each run's bytes land at their final place, so the
// text is the same whatever the number of threads.
//
// The entries are only read. The caller keeps every writer away from them
// for the whole call (the composer holds the store lock).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "channels/channel_entry.h"
#include "compose/value_escaper.h"

// A finished text: zero-terminated, either in a buffer of its own or in a
// std::string for a caller that keeps it.
class ListText {
 public:
  ListText() = default;
  ListText(const ListText&) = delete;
  ListText& operator=(const ListText&) = delete;

  const char* Text() const { return text_; }
  size_t Length() const { return length_; }
  // The text as a string: moved out when it was built as one, copied
  // otherwise.
  std::string TakeString();

  // Makes room for `length` bytes and their zero; the bytes are written by the
  // caller through Data(). As a string the room is cleared first; the buffer
  // is not touched, so that the threads that fill it take its pages.
  void Allocate(size_t length, bool asString);
  char* Data() { return data_; }
  // Makes room for up to `capacity` bytes and a zero, in whole pages from
  // the system that are not touched here; SetLength then ends the text, once
  // it is written. Throws std::bad_alloc when there is no such room.
  void AllocateRoom(size_t capacity);
  void SetLength(size_t length);
  // Back to the empty text.
  void Reset();
  // The same, giving pages of a long text back on up to `threads` threads
  // (at most four) side by side: a single thread takes about as long for
  // 170 MB as writing them took on several.
  void Release(size_t threads);

 private:
  // A block of pages from the system, given back when it goes.
  struct Pages {
    void* block = nullptr;
    size_t bytes = 0;
    Pages() = default;
    Pages(const Pages&) = delete;
    Pages& operator=(const Pages&) = delete;
    ~Pages();
  };

  std::unique_ptr<Pages> pages_;
  std::unique_ptr<char[]> buffer_;
  std::string string_;
  char* data_ = nullptr;
  const char* text_ = "";
  size_t length_ = 0;
};

// At most this many threads build one text.
inline constexpr size_t kMaxListThreads = 8;
// A list of fewer channels than this per thread is not worth another thread.
inline constexpr size_t kChannelsPerListThread = 2048;

// The number of threads for a list of `channels` channels on this machine:
// 1 for short lists, at most kMaxListThreads and the machine's hardware
// threads.
size_t ListThreadsFor(size_t channels);

// Marks an element whose length was not measured ahead.
inline constexpr uint64_t kUnmeasured = UINT64_MAX;

// Builds `head`, the elements of `entries` in order, then `tail` into `out`,
// with `threads` threads (1 = on the calling thread only; more are used only
// when there are that many entries). `measured`: empty, or the elements'
// lengths (ChannelTextLength) measured ahead, in the order of `entries`,
// kUnmeasured for those still to measure. `asString`: keep the text in a
// string (ListText::TakeString moves it out). False, with `out` empty, when
// the lengths and the bytes written disagree, which only a fault in the
// writer or a wrong length measured ahead could cause. Throws std::bad_alloc
// when the text cannot be allocated.
bool BuildListText(const std::string& head, const std::vector<const ChannelEntry*>& entries,
                   std::vector<uint64_t> measured, const std::string& tail,
                   const ValueEscaper& escaper, size_t threads, bool asString, ListText* out);
