#include "platform/page_backer.h"

#include <algorithm>
#include <mutex>

#include "platform/memory.h"
#include "platform/thread.h"

namespace plat {
namespace {

constexpr size_t kPiece = size_t{2} << 20;  // backed per call; a new ask waits at most this

}  // namespace

bool PageBacker::Start() {
  if (thread_.IsValid()) return true;
  try {
    wake_ = CreateEvent(false, false);
    if (!wake_.IsValid()) return false;
    uint32_t id = 0;
    thread_ = CreateThread(&PageBacker::Run, this, &id);
  } catch (...) {
    thread_ = Handle();  // no memory for the thread
  }
  return thread_.IsValid();
}

void PageBacker::Ask(void* block, size_t bytes) {
  if (!thread_.IsValid()) return;
  {
    std::lock_guard<Mutex> g(mu_);
    from_ = static_cast<char*>(block);
    to_ = from_ + bytes;
  }
  SetEvent(wake_);
}

void PageBacker::Stop() {
  if (!thread_.IsValid()) return;
  {
    std::lock_guard<Mutex> g(mu_);
    stop_ = true;
  }
  SetEvent(wake_);
  WaitForSingleObject(thread_, INFINITE);
  thread_ = Handle();
}

uint32_t PageBacker::Run(void* self) {
  auto* b = static_cast<PageBacker*>(self);
  for (;;) {
    WaitForSingleObject(b->wake_, INFINITE);
    for (;;) {
      char* piece = nullptr;
      size_t bytes = 0;
      {
        std::lock_guard<Mutex> g(b->mu_);
        if (b->stop_) return 0;
        if (b->from_ >= b->to_) break;
        piece = b->from_;
        bytes = std::min(kPiece, static_cast<size_t>(b->to_ - b->from_));
        b->from_ += bytes;
      }
      PrefaultPages(piece, bytes);
    }
  }
}

}  // namespace plat
