// Where the texts of an entry go in their shared block.
#include "channels/store_text.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

namespace {

constexpr size_t kGrain = 16;

size_t RoundUp(size_t v) { return (v + kGrain - 1) / kGrain * kGrain; }

// The room a text takes: its bytes and a zero byte; none when empty.
size_t Room(size_t size) { return size == 0 ? 0 : size + 1; }

}  // namespace

EntryTextBlock::~EntryTextBlock() {
  if (base_ != nullptr) memory_->deallocate(base_, cap_, 1);
}

char* EntryTextBlock::NewBlock(size_t bytes, size_t* capacity) {
  if (bytes > std::numeric_limits<uint32_t>::max() / 2) throw std::bad_alloc();
  // The first block fits the texts exactly. One that replaces a block grown
  // too small has room for a quarter more, rounded up to one of a few sizes
  // (two per doubling): texts whose lengths vary from refresh to refresh
  // soon fit in place, and the blocks given back come in sizes that the
  // next ones can take.
  if (base_ != nullptr) {
    bytes += bytes / 4;
    size_t step = 64;
    while (step < bytes && step * 2 > step) {
      if (step + step / 2 >= bytes) {
        step += step / 2;
        break;
      }
      step *= 2;
    }
    bytes = std::max(bytes, step);
  }
  *capacity = RoundUp(bytes);
  return static_cast<char*>(memory_->allocate(*capacity, 1));
}

void EntryTextBlock::Commit(char* block, size_t capacity, size_t used) {
  if (base_ != nullptr) memory_->deallocate(base_, cap_, 1);
  base_ = block;
  cap_ = static_cast<uint32_t>(capacity);
  used_ = static_cast<uint32_t>(used);
}

size_t EntryTextBlock::LayOut(char* block, const std::string_view* texts) {
  size_t at = 0;
  for (size_t i = 0; i < kCount; ++i) {
    StoreText& t = fields_->*Fields::kTexts[i];
    const std::string_view v = texts[i];
    t.size_ = static_cast<uint32_t>(v.size());
    t.offset_ = 0;
    if (v.empty()) continue;
    std::memcpy(block + at, v.data(), v.size());
    block[at + v.size()] = '\0';
    t.offset_ = static_cast<uint32_t>(at);
    at += v.size() + 1;
  }
  return at;
}

void EntryTextBlock::ReplaceAll(const std::string_view* texts) {
  size_t total = 0;
  bool aliased = false;
  for (size_t i = 0; i < kCount; ++i) {
    total += Room(texts[i].size());
    aliased |= Holds(texts[i]);
  }
  // A refresh mostly fits where the previous list's texts were. Texts read
  // from this very block are copied into a new one.
  char* block = base_;
  size_t capacity = cap_;
  if (aliased || total > cap_) block = NewBlock(total, &capacity);
  const size_t at = LayOut(block, texts);
  if (block != base_) {
    Commit(block, capacity, at);
  } else {
    used_ = static_cast<uint32_t>(at);
  }
}

void EntryTextBlock::Overlay(const std::string_view* texts) {
  StoreText* handles[kCount];
  std::string_view values[kCount];
  size_t n = 0;
  for (size_t i = 0; i < kCount; ++i) {
    if (texts[i].empty()) continue;
    handles[n] = &(fields_->*Fields::kTexts[i]);
    values[n++] = texts[i];
  }
  if (n != 0) Put(handles, values, n);
}

void EntryTextBlock::Put(StoreText* const* handles, const std::string_view* values, size_t n) {
  // In place: a text that is no longer than the one it replaces takes its
  // room; a longer one goes after the last text written, when the block
  // has room there.
  size_t append = 0;
  bool aliased = false;
  for (size_t k = 0; k < n; ++k) {
    const size_t size = values[k].size();
    if (size > handles[k]->size_) append += Room(size);
    aliased |= Holds(values[k]);
  }
  if (!aliased && append <= cap_ - used_) {
    for (size_t k = 0; k < n; ++k) {
      StoreText& t = *handles[k];
      const std::string_view v = values[k];
      if (v.empty()) {
        t.size_ = 0;
        t.offset_ = 0;
        continue;
      }
      if (v.size() > t.size_) {
        t.offset_ = used_;
        used_ += static_cast<uint32_t>(v.size() + 1);
      }
      std::memcpy(base_ + t.offset_, v.data(), v.size());
      base_[t.offset_ + v.size()] = '\0';
      t.size_ = static_cast<uint32_t>(v.size());
    }
    return;
  }
  // Otherwise every text is laid out afresh in a new block, without the
  // gaps that replaced texts left.
  std::string_view final[kCount];
  for (size_t i = 0; i < kCount; ++i) final[i] = fields_->*Fields::kTexts[i];
  for (size_t k = 0; k < n; ++k) {
    for (size_t i = 0; i < kCount; ++i) {
      if (&(fields_->*Fields::kTexts[i]) == handles[k]) final[i] = values[k];
    }
  }
  size_t total = 0;
  for (size_t i = 0; i < kCount; ++i) total += Room(final[i].size());
  size_t capacity = 0;
  char* block = NewBlock(total, &capacity);
  Commit(block, capacity, LayOut(block, final));
}
