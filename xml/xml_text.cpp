/*
 * Holds the text either in an owned buffer or as a pointer to the caller's bytes. Assign, Adopt
 * and Borrow replace the whole text, dropping any borrowed pointer first. Edits go through
 * OpenGap, which turns borrowed text into an owned copy, grows the buffer if needed and shifts the
 * tail.
 */
#include "xml/xml_text.h"

#include <cstring>
#include <utility>

bool XmlText::Reserve(size_t capacity) {
  void* grown = kivxml::Realloc(data_.get(), capacity + 1);
  if (grown == nullptr) return false;
  data_.release();
  data_.reset(static_cast<char*>(grown));
  capacity_ = capacity;
  return true;
}

bool XmlText::Assign(const char* text, size_t length) {
  borrowed_ = nullptr;
  if (length > kMaxLength) {
    length_ = 0;
    if (data_) data_.get()[0] = '\0';
    return false;
  }
  if (length > capacity_ || !data_) {
    // A fresh buffer first: `text` may lie in the old one.
    std::unique_ptr<char, kivxml::FreeDeleter> fresh(
        static_cast<char*>(kivxml::Malloc(length + 1)));
    if (!fresh) {
      length_ = 0;
      if (data_) data_.get()[0] = '\0';
      return false;
    }
    if (length != 0) std::memcpy(fresh.get(), text, length);
    data_ = std::move(fresh);
    capacity_ = length;
  } else if (length != 0) {
    // The source may overlap the buffer being kept, which memmove allows.
    std::memmove(data_.get(), text, length);
  }
  data_.get()[length] = '\0';
  length_ = static_cast<uint32_t>(length);
  return true;
}

bool XmlText::Adopt(char* buffer, size_t length) {
  // Ownership is taken before any check, so the early returns free a rejected buffer.
  std::unique_ptr<char, kivxml::FreeDeleter> adopted(buffer);
  borrowed_ = nullptr;
  if (buffer == nullptr) return Assign("", 0);
  if (length > kMaxLength) {
    length_ = 0;
    if (data_) data_.get()[0] = '\0';
    return false;
  }
  data_ = std::move(adopted);
  capacity_ = length;
  length_ = static_cast<uint32_t>(length);
  data_.get()[length] = '\0';
  return true;
}

bool XmlText::Borrow(const char* text, size_t length) {
  borrowed_ = nullptr;
  if (text == nullptr || length == 0) return Assign("", 0);
  if (length > kMaxLength) {
    length_ = 0;
    if (data_) data_.get()[0] = '\0';
    return false;
  }
  borrowed_ = text;
  length_ = static_cast<uint32_t>(length);
  return true;
}

// Copies the borrowed text into a buffer of its own with room for `capacity`
// bytes before the first edit.
bool XmlText::OwnBorrowed(size_t capacity) {
  std::unique_ptr<char, kivxml::FreeDeleter> fresh(
      static_cast<char*>(kivxml::Malloc(capacity + 1)));
  if (!fresh) return false;
  std::memcpy(fresh.get(), borrowed_, length_);
  fresh.get()[length_] = '\0';
  data_ = std::move(fresh);
  capacity_ = capacity;
  borrowed_ = nullptr;
  return true;
}

// The inserted bytes must lie outside this text's own buffer, since OpenGap may move them or free
// their block before they are copied.
bool XmlText::Replace(uint32_t offset, uint32_t removed, const char* inserted,
                      size_t insertedLength) {
  char* gap = OpenGap(offset, removed, insertedLength);
  if (gap == nullptr) return false;
  if (insertedLength != 0) std::memcpy(gap, inserted, insertedLength);
  return true;
}

char* XmlText::OpenGap(uint32_t offset, uint32_t removed, size_t insertedLength) {
  // Subtracting after the offset check avoids the wrap that offset + removed could have in 32
  // bits.
  if (offset > length_ || removed > length_ - offset) return nullptr;
  const size_t newLength = static_cast<size_t>(length_) - removed + insertedLength;
  if (insertedLength > kMaxLength || newLength > kMaxLength) return nullptr;
  if (borrowed_ != nullptr) {
    // An edit that doesn't lengthen the text still needs room for the old length, because
    // OwnBorrowed copies all of it before the tail moves.
    size_t capacity = newLength > length_ ? newLength + newLength / 2 + 128 : length_;
    if (capacity > kMaxLength) capacity = kMaxLength;
    if (!OwnBorrowed(capacity)) return nullptr;
  }
  if (newLength > capacity_ || !data_) {
    // A new length of 1000 reserves 1000 + 500 + 128 = 1628 bytes, so further small insertions
    // need no reallocation.
    size_t capacity = newLength + newLength / 2 + 128;
    if (capacity > kMaxLength) capacity = kMaxLength;
    if (!Reserve(capacity)) return nullptr;
  }
  char* d = data_.get();
  const size_t tail = length_ - offset - removed;
  // Replacing 2 bytes at offset 1 of "abcdef" by 4 moves the 3-byte tail "def" from 3 to 5. The
  // zero byte isn't part of the tail, so it is written anew at 8.
  if (insertedLength != removed)
    std::memmove(d + offset + insertedLength, d + offset + removed, tail);
  d[newLength] = '\0';
  length_ = static_cast<uint32_t>(newLength);
  return d + offset;
}
