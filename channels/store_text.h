// A text of a stored entry. The texts of one entry lie side by side in one
// block of the store's memory (EntryTextBlock, below), each
// followed by a zero byte; a StoreText is where in that block its text lies.
// It reads like a string (data(), size(), c_str(), comparisons, conversion
// to std::string and std::string_view) and takes new text by assignment,
// which the block places (and which throws std::bad_alloc, changing nothing,
// when memory runs out).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory_resource>
#include <ostream>
#include <string>
#include <string_view>

#include "channels/channel_record.h"

class EntryTextBlock;

class StoreText {
 public:
  explicit StoreText(EntryTextBlock* block) : block_(block) {}
  StoreText(const StoreText&) = delete;
  // Takes the other's text (not its place).
  StoreText& operator=(const StoreText& other) { return *this = std::string_view(other); }

  StoreText& operator=(std::string_view text);
  StoreText& operator=(const std::string& text) { return *this = std::string_view(text); }
  StoreText& operator=(const char* text) { return *this = std::string_view(text); }
  void assign(const char* text, size_t length) { *this = std::string_view(text, length); }
  void clear() { *this = std::string_view(); }

  inline const char* data() const;
  const char* c_str() const { return data(); }
  size_t size() const { return size_; }
  size_t length() const { return size_; }
  bool empty() const { return size_ == 0; }
  operator std::string_view() const { return std::string_view(data(), size_); }
  operator std::string() const { return std::string(data(), size_); }

  friend bool operator==(const StoreText& a, std::string_view b) {
    return std::string_view(a) == b;
  }
  friend bool operator==(const StoreText& a, const std::string& b) {
    return std::string_view(a) == std::string_view(b);
  }
  friend bool operator==(const StoreText& a, const char* b) {
    return std::string_view(a) == std::string_view(b);
  }
  friend bool operator==(const StoreText& a, const StoreText& b) {
    return std::string_view(a) == std::string_view(b);
  }
  friend std::ostream& operator<<(std::ostream& os, const StoreText& t) {
    return os << std::string_view(t);
  }

 private:
  friend class EntryTextBlock;
  EntryTextBlock* block_;
  uint32_t offset_ = 0;  // in the block, when not empty
  uint32_t size_ = 0;
};

// The block the texts of one entry share: the texts one after the other,
// each with its zero byte, where a change that fits is made in place, and
// laid out afresh in a new block when it does not (so the block holds little
// more than what the entry's texts needed when they were last laid out).
class EntryTextBlock {
 public:
  using Fields = ChannelFields<StoreText>;
  static constexpr size_t kCount = Fields::kTexts.size();

  // The block of the texts of *fields, in `memory`.
  EntryTextBlock(Fields* fields, std::pmr::memory_resource* memory)
      : fields_(fields), memory_(memory) {}
  ~EntryTextBlock();
  EntryTextBlock(const EntryTextBlock&) = delete;
  EntryTextBlock& operator=(const EntryTextBlock&) = delete;

  const char* At(uint32_t offset) const { return base_ + offset; }
  // The memory the block comes from.
  std::pmr::memory_resource* Memory() const { return memory_; }
  // Bytes of the block (for tests and benchmarks).
  size_t Capacity() const { return cap_; }

  // Every text at once, texts[i] becoming the text of Fields::kTexts[i]:
  // laid out afresh, in the present block when they fit there.
  void ReplaceAll(const std::string_view* texts);
  // Only the texts given non-empty (texts[i] as above); the others stay.
  void Overlay(const std::string_view* texts);
  // One text.
  void Set(StoreText& text, std::string_view value) {
    StoreText* which = &text;
    Put(&which, &value, 1);
  }
  // All of these throw std::bad_alloc when memory runs out, leaving every
  // text as it was.

 private:
  // handles[k] takes values[k], k < n (distinct handles of this block).
  void Put(StoreText* const* handles, const std::string_view* values, size_t n);
  // Room for `bytes` in a new block, the old one given back by Commit.
  char* NewBlock(size_t bytes, size_t* capacity);
  // Writes every text, one after the other with its zero byte, from the
  // start of `block` and points the handles there; the bytes used.
  size_t LayOut(char* block, const std::string_view* texts);
  void Commit(char* block, size_t capacity, size_t used);
  bool Holds(std::string_view text) const {
    return !text.empty() && text.data() >= base_ && text.data() < base_ + cap_;
  }

  Fields* fields_;
  std::pmr::memory_resource* memory_;
  char* base_ = nullptr;
  uint32_t cap_ = 0;
  uint32_t used_ = 0;  // bytes written from the start, gaps included
};

inline const char* StoreText::data() const { return size_ == 0 ? "" : block_->At(offset_); }

inline StoreText& StoreText::operator=(std::string_view text) {
  block_->Set(*this, text);
  return *this;
}
