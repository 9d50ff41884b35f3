// What the channel data, the parsers and the composer need from the service
// object that owns the store, and the list-task fields the parsers write.
// The service implements IChannelService; tests and offline tools implement
// it with fixed answers, so the parsers and the composer run without threads.
#pragma once

#include <atomic>
#include <cstdint>

#include "channels/code_page.h"
#include "channels/host_events.h"

// The bits of the Start argument (its low 16 bits are kept as StartFlags()).
enum StartFlag : uint32_t {
  kStartFileService = 1,     // fetch through the P2P file service
  kStartDownloadModule = 2,  // fetch through the XML download module
  kStartLive = 4,            // the live family of lists
  kStartVod = 8,             // the on-demand family
};

class IChannelService {
 public:
  virtual ~IChannelService() = default;
  // Low 16 bits of the last Start argument; kStartLive set = live family.
  virtual uint16_t StartFlags() const = 0;
  // The ANSI code page deciding the list language and the composed root name
  // (the override when set, else the system's, stored at first use).
  virtual uint32_t GetCodePage() = 0;
  // True when GetCodePage() is a Chinese code page.
  bool IsChineseCodePage() { return ::IsChineseCodePage(GetCodePage()); }
  // The host events (never null).
  virtual IHostEvents* Events() = 0;
  // Queue one run of the fixed / time-varying list task, due at once. Ignored
  // while the service is stopping, and by offline tools.
  virtual void QueueFixedRun() = 0;
  virtual void QueueTimeVaryRun() = 0;
};

// The fields of a list task that its parser reads and writes. The service's
// list task derives from this. Shared across threads without locks, hence atomic
// (relaxed): the host thread (Force), the workers and the monitor all touch them.
struct ListTaskFields {
  std::atomic<uint32_t> cycle{0};        // seconds
  std::atomic<uint32_t> minCycle{0};     // seconds
  std::atomic<uint32_t> idleCycle{900};  // seconds
  // Frequently-varying task only: the stamps of the last parsed list.
  std::atomic<uint32_t> lastFixedTimeStamp{0};
  std::atomic<uint32_t> lastVaryTimeStamp{0};
};
