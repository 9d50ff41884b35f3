/*
 * Implements the ownership rules of ListBuffer: owned_ says whether to free, and mapped_ which
 * way.
 */
#include "fetch/list_buffer.h"

#include <cstdlib>
#include <cstring>

#include "fetch/list_alloc.h"
#include "platform/memory.h"

ListBuffer& ListBuffer::operator=(ListBuffer&& other) noexcept {
  // Without this test, a self-move would free the very text it is about to keep.
  if (this != &other) {
    Reset();
    data_ = other.data_;
    size_ = other.size_;
    mapped_ = other.mapped_;
    owned_ = other.owned_;
    other.data_ = nullptr;
    other.size_ = 0;
    other.mapped_ = 0;
    other.owned_ = false;
  }
  return *this;
}

ListBuffer ListBuffer::Copy(std::string_view text) {
  char* p = static_cast<char*>(ListAlloc(text.size() + 1));
  if (p == nullptr) return {};
  std::memcpy(p, text.data(), text.size());
  p[text.size()] = '\0';
  return Owned(p, text.size());
}

// Page blocks are withheld because the caller would pass them to std::free.
char* ListBuffer::Release() {
  char* p = owned_ && mapped_ == 0 ? data_ : nullptr;
  if (p != nullptr) {
    data_ = nullptr;
    size_ = 0;
    owned_ = false;
  }
  return p;
}

void ListBuffer::Reset() {
  if (owned_ && mapped_ != 0) {
    const plat::PageBlock block{data_, mapped_};
    plat::FreePageBlocks(&block, 1);
  } else if (owned_) {
    std::free(data_);
  }
  // Clearing everything makes a second Reset, such as the destructor's, harmless.
  data_ = nullptr;
  size_ = 0;
  mapped_ = 0;
  owned_ = false;
}
