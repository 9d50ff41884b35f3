#include "service/list_task.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "diag/log.h"
#include "platform/clock.h"
#include "service/service_texts.h"
#include "xml/xml_doc.h"

namespace {
constexpr uint32_t kOverdueSeconds = 40;
constexpr int32_t kOverdueFailures = 3;

}  // namespace

CListTask::CListTask(std::string fileName, IListFetcher* fetcher, CChannelStore* store,
                     IListTaskHost* host)
    : fileName_(std::move(fileName)), fetcher_(fetcher), store_(store), host_(host) {}

void CListTask::Force(uint32_t cycleArg) {
  forceNext.store(true, std::memory_order_relaxed);
  // For 0 this takes the minimum as it stands now, including a value raised by the retry rule.
  cycle.store(cycleArg != 0 ? cycleArg : minCycle.load(std::memory_order_relaxed),
              std::memory_order_relaxed);
}

bool CListTask::IsOverdue() {
  const uint32_t start = downloadStart.load(std::memory_order_relaxed);
  if (start == 0) return false;
  // Unsigned subtraction stays right across a wrap of the tick counter: from 1000 ms before the
  // wrap to 39000 ms after it gives 40 s.
  const uint32_t elapsed = (plat::GetTickCount() - start) / 1000;
  // Either limit is enough: 4 failures after 1 s, or no failure after 40 s. Three failures at 39 s
  // are not overdue.
  if (failCount.load(std::memory_order_relaxed) <= kOverdueFailures && elapsed < kOverdueSeconds) {
    return false;
  }
  if (everSucceeded.load(std::memory_order_relaxed)) return false;
  bool expected = false;
  return overdueNotified.compare_exchange_strong(expected, true, std::memory_order_relaxed);
}

std::string CListTask::Status() {
  std::lock_guard<plat::Mutex> g(statusLock_);
  return status_;
}

void CListTask::SetStatus(const std::string& s) {
  std::lock_guard<plat::Mutex> g(statusLock_);
  try {
    status_ = s;
  } catch (const std::bad_alloc&) {
    status_.clear();
  }
}

uint32_t CListTask::ElapsedSeconds() const {
  return (plat::GetTickCount() - lastTry.load(std::memory_order_relaxed)) / 1000;
}

void CListTask::BeginAttempt(uint32_t cycleForLog) {
  // Taken before the fetch, so guards and cycles count from the start of an attempt, however long
  // the download lasts.
  lastTry.store(plat::GetTickCount(), std::memory_order_relaxed);
  tried_.store(true, std::memory_order_relaxed);
  LogLine(svc_text::kLogDn, svc_text::kLogFetchBegin, fileName_.c_str(), cycleForLog);
}

void CListTask::ReportNotParsed(const char* text) {
  IHostEvents* events = host_ ? host_->Events() : nullptr;
  if (events == nullptr) return;
  try {
    // The parser's own message, from the document's reading of the text.
    CXmlDoc doc;
    std::string why;
    if (!doc.BorrowText(text)) {
      why = doc.ErrorText();
    } else if (!doc.FindElement("Channels")) {
      why = "No 'Channels' root element";
    } else {
      why = "The list's content could not be read";
    }
    const std::string message = fileName_ + ": " + why;
    events->Fire_OnDnMessage(kDnStateListNotParsed, message.c_str());
  } catch (const std::bad_alloc&) {
    // The message is dropped; the status still says the parse failed.
  }
}

CListTask::Outcome CListTask::FetchOnce() {
  // 0 means "no fetch has begun"; a fetch that begins at tick 0 is noted as 1.
  const uint32_t now = plat::GetTickCount();
  downloadStart.store(now != 0 ? now : 1, std::memory_order_relaxed);

  ListBuffer text = fetcher_ ? fetcher_->Fetch(fileName_.c_str()) : ListBuffer();

  if (Stopping()) return Outcome::kStopped;

  bool ok = false;
  std::string status;
  if (!text) {
    if (fetcher_) status = fetcher_->StatusText();
  } else if (!Parse(text.data(), text.size())) {
    status = svc_text::kStatusParseFailed;
    ReportNotParsed(text.data());
  } else {
    ok = true;
    fetcher_->KeepParsed(fileName_.c_str());
    status = svc_text::kStatusSuccess;
  }
  // A copy that cannot be read or parsed does not take the place of the last
  // one that parsed: that copy is read instead, so the list stays (for a host
  // started afterwards too) until a good one comes.
  if (!ok && fetcher_) {
    ListBuffer kept = fetcher_->FetchLastParsed(fileName_.c_str(), nullptr);
    if (Stopping()) return Outcome::kStopped;
    if (kept && Parse(kept.data(), kept.size())) {
      ok = true;
      text = std::move(kept);
      status += ",";
      status += svc_text::kStatusParsedCopyUsed;
    }
  }
  if (ok) {
    everSucceeded.store(true, std::memory_order_relaxed);
    SignalReady();
    if (LogEnabled()) {
      LogLine(svc_text::kLogState, svc_text::kLogFetchDone, fileName_.c_str(),
              static_cast<unsigned>(std::strlen(text.data())));
    }
  }
  if (!ok && !everSucceeded.load(std::memory_order_relaxed)) {
    // Retry rule: before the first success the cycles grow by 5 s per failure.
    const int32_t fails = failCount.fetch_add(1, std::memory_order_relaxed);
    const uint32_t retry = 5u * static_cast<uint32_t>(fails);
    cycle.store(retry, std::memory_order_relaxed);
    minCycle.store(retry, std::memory_order_relaxed);
  }
  SetStatus(status);
  LogLine(svc_text::kLogDn, svc_text::kLogOutcome, fileName_.c_str(), status.c_str());
  return ok ? Outcome::kSucceeded : Outcome::kFailed;
}
