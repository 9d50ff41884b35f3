// The document's text: a byte string that grows by half as much again plus
// 128 bytes whenever an edit makes it outgrow its buffer. Always followed by
// a zero byte so that it can be handed out as a C string. The text is either
// its own buffer (copied or adopted) or a caller's text read in place
// (borrowed), which the first edit copies.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "xml/xml_alloc.h"

class XmlText {
 public:
  // Offsets in element records are 32-bit, so the text stays below 4 GiB.
  static constexpr size_t kMaxLength = 0xFFFFFFF0u;

  const char* Data() const { return borrowed_ ? borrowed_ : data_ ? data_.get() : ""; }
  const uint8_t* Bytes() const { return reinterpret_cast<const uint8_t*>(Data()); }
  uint32_t Length() const { return length_; }
  size_t Capacity() const { return capacity_; }

  // Replaces the whole text with a copy of `length` bytes; false (and an
  // empty text) when memory runs out or the text is too long.
  bool Assign(const char* text, size_t length);

  // Takes over `buffer` (a block of std::malloc, or of kivxml::Malloc, holding
  // `length` bytes and a zero byte after them) as the whole text, without a
  // copy. The buffer is the text's from then on in every case; false (and an
  // empty text) when the text is too long.
  bool Adopt(char* buffer, size_t length);

  // Reads `text` (`length` bytes and a zero byte after them) in place as the
  // whole text; the caller keeps it unchanged and alive for as long as this
  // text refers to it (until the next Assign, Adopt, Borrow or edit). False
  // (and an empty text) when the text is too long.
  bool Borrow(const char* text, size_t length);
  bool IsBorrowed() const { return borrowed_ != nullptr; }

  // Replaces `removed` bytes at `offset` by `inserted` bytes. False, with the
  // text unchanged, when memory runs out or the text would be too long.
  bool Replace(uint32_t offset, uint32_t removed, const char* inserted, size_t insertedLength);

  // The same, leaving `insertedLength` bytes at `offset` for the caller to
  // write; null (text unchanged) on failure.
  char* OpenGap(uint32_t offset, uint32_t removed, size_t insertedLength);

 private:
  bool Reserve(size_t capacity);
  bool OwnBorrowed(size_t capacity);

  std::unique_ptr<char, kivxml::FreeDeleter> data_;
  const char* borrowed_ = nullptr;  // the caller's text, when borrowed
  uint32_t length_ = 0;
  size_t capacity_ = 0;  // bytes available for text, the zero byte not counted
};
