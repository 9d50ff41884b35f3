// The list fetcher over the file-service library: the file service downloads a
// list file into the cache folder, the fetcher reads and gunzips the cached copy,
// and falls back to the previous copy when the download fails. Download messages
// and byte progress come back through IFileServiceSink and reach the host as
// OnDnMessage and OnProgress.
//
// Threads: Fetch runs on the task-queue workers, possibly several at once; the
// sink operations run on the file service's threads; LoadFileService,
// UnloadFileService, ClearProgress and SetStopFlag run on the host's thread.
// - The status text is kept per calling thread, so each worker's StatusText
//   returns the outcome of its own latest Fetch while fetches overlap.
// - The library is held under a shared lock for the length of each "getfile";
//   UnloadFileService takes it exclusively, so the library is never freed under
//   a running download (set the stop flag first so that download ends promptly).
// - Progress reports are serialised: one report at a time computes and raises its
//   ratio, and the table itself has its own lock, which ClearProgress takes, so
//   emptying the table never waits for a host event handler.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "fetch/download_events.h"
#include "fetch/file_service_lib.h"
#include "fetch/file_service_sink.h"
#include "fetch/list_fetcher.h"
#include "fetch/parsed_copy.h"
#include "platform/shared_mutex.h"
#include "platform/sync.h"
#include "platform/thread_annotations.h"

class CP2PFetcher : public IListFetcher, public IFileServiceSink {
 public:
  explicit CP2PFetcher(IDownloadEvents* owner);
  ~CP2PFetcher() override;
  CP2PFetcher(const CP2PFetcher&) = delete;
  CP2PFetcher& operator=(const CP2PFetcher&) = delete;

  // IListFetcher. Fetch returns an owned text or an empty one.
  ListBuffer Fetch(const char* fileName) override;
  std::string StatusText() override;
  // Bit 0: cached-only from now on, for the fetcher's life. Returns true.
  bool SetMode(uint32_t flags) override;
  // The cached file's bytes that the calling thread's latest Fetch decoded are
  // kept until the task says they parsed (KeepParsed, which stores them as the
  // file's last parsed copy in the cache folder) or asks for that copy.
  void KeepParsed(const char* fileName) override;
  ListBuffer FetchLastParsed(const char* fileName, std::string* status) override;

  // IFileServiceSink.
  bool OnFetchMessage(uint32_t ignored, int stateCode, const char* info) override;
  // Raises OnProgress with done / total summed over the files reported since
  // the last Stop (1/3 and 2/3 while the first cycle has one or two files). A
  // file whose size is not known yet (total 0) counts in neither sum, and a
  // file counts for at most its size, so the fraction stays within [0, 1]; the
  // first cycle ends once every reported file has a size and is complete.
  bool OnFetchProgress(const char* fileName, uint32_t total, uint32_t done) override;

  // Loads the file-service library unless one is loaded already.
  void LoadFileService();
  // Uninitializes and frees the library, after any running "getfile" returned.
  void UnloadFileService();
  // Empties the progress table (Stop). The first-cycle flag stays as it is.
  void ClearProgress();
  // Set at Stop: every later OnFetchMessage answers false. A second Start clears it.
  void SetStopFlag(bool stop);

  // Inspection (service and tests).
  bool HasFileService() const;
  bool IsCachedOnly() const { return cachedOnly_.load(std::memory_order_relaxed); }
  bool StopFlag() const { return stop_.load(std::memory_order_relaxed); }
  bool InFirstCycle() const;
  size_t ProgressEntries() const;

 private:
  struct ThreadFetch {
    uint64_t age = 0;
    std::string status;
    std::string fileName;  // of the latest Fetch
    ListBuffer raw;        // the bytes it decoded, until kept or dropped
  };

  void SetStatus(const std::string& status, const char* fileName, ListBuffer raw);
  ListBuffer TakeRaw(const char* fileName);

  mutable plat::SharedMutex libMu_;
  std::unique_ptr<CFileServiceLib> library_ GUARDED_BY(libMu_);
  IDownloadEvents* owner_;  // not owned

  plat::Mutex reportMu_ ACQUIRED_BEFORE(tableMu_);  // one progress report at a time
  mutable plat::Mutex tableMu_;
  std::map<std::string, uint64_t> progress_ GUARDED_BY(tableMu_);  // total << 32 | done
  bool firstCycle_ GUARDED_BY(tableMu_) = true;

  std::atomic<bool> stop_{false};
  std::atomic<bool> cachedOnly_{false};

  // Status text per calling thread (thread id -> latest fetch), bounded in size.
  mutable plat::Mutex statusMu_;
  std::map<uint32_t, ThreadFetch> status_ GUARDED_BY(statusMu_);
  uint64_t statusAge_ GUARDED_BY(statusMu_) = 0;

  CParsedCopies parsed_;
};
