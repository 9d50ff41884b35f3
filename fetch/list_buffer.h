// The text of a list file on its way from a fetcher to a parser: a
// NUL-terminated buffer and the number of bytes before the terminating NUL,
// either owned (a std::malloc'd buffer released with std::free, or a block of
// whole pages released with plat::FreePageBlocks, when the text goes) or
// borrowed (the fetcher's own buffer, valid until that fetcher's next Fetch
// on the same thread). Move-only; an empty text means "no list".
#pragma once

#include <cstddef>
#include <string_view>

class ListBuffer {
 public:
  ListBuffer() = default;
  // Takes over a std::malloc'd buffer of `size` bytes plus a terminating NUL.
  static ListBuffer Owned(char* data, size_t size) { return ListBuffer(data, size, true); }
  // Takes over a block of `mapped` bytes from ListAllocPages holding `size`
  // bytes plus a terminating NUL.
  static ListBuffer OwnedPages(char* data, size_t size, size_t mapped) {
    ListBuffer b(data, size, true);
    b.mapped_ = mapped;
    return b;
  }
  // An owned copy of `text`; empty when no memory can be had.
  static ListBuffer Copy(std::string_view text);
  // Refers to a buffer someone else keeps.
  static ListBuffer Borrowed(const char* data, size_t size) {
    return ListBuffer(const_cast<char*>(data), size, false);
  }
  ~ListBuffer() { Reset(); }
  ListBuffer(ListBuffer&& other) noexcept
      : data_(other.data_), size_(other.size_), mapped_(other.mapped_), owned_(other.owned_) {
    other.data_ = nullptr;
    other.size_ = 0;
    other.mapped_ = 0;
    other.owned_ = false;
  }
  ListBuffer& operator=(ListBuffer&& other) noexcept;
  ListBuffer(const ListBuffer&) = delete;
  ListBuffer& operator=(const ListBuffer&) = delete;

  const char* data() const { return data_; }
  size_t size() const { return size_; }
  bool owned() const { return owned_; }
  explicit operator bool() const { return data_ != nullptr; }

  // Hands an owned heap buffer over to the caller (who frees it with
  // std::free), leaving the text empty; null (and the text unchanged) when
  // not owned or not a heap buffer.
  char* Release();
  void Reset();

 private:
  ListBuffer(char* data, size_t size, bool owned) : data_(data), size_(size), owned_(owned) {}
  char* data_ = nullptr;
  size_t size_ = 0;
  size_t mapped_ = 0;  // not 0: a block of whole pages of this size
  bool owned_ = false;
};
