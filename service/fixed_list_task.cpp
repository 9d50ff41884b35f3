#include "service/fixed_list_task.h"

#include "channels/list_parsers.h"

namespace {
constexpr int kAttemptsPerRun = 3;
}

bool CGuardedListTask::Run() {
  if (Stopping()) return false;
  if (HasTried() && ElapsedSeconds() < guardSeconds_) return true;  // queued again too soon
  BeforeAttempts();
  for (int i = 0; i < kAttemptsPerRun; ++i) {
    BeginAttempt(cycle.load(std::memory_order_relaxed));
    switch (FetchOnce()) {
      case Outcome::kStopped:
        return false;
      case Outcome::kSucceeded:
        return true;
      case Outcome::kFailed:
        break;
    }
  }
  // The last good data stays in the store: let the composition go ahead with it.
  if (everSucceeded.load(std::memory_order_relaxed)) SignalReady();
  return true;
}

void CFixedListTask::BeforeAttempts() { Store()->ClearFixedChannels(); }

bool CFixedListTask::Parse(const char* text, size_t /*length*/) {
  return ParseFixedList(*Store(), *this, text, FileName().c_str());
}

void CFixedListTask::SignalReady() { Store()->Ready().SignalFixed(); }
