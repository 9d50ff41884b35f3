// A service stand-in for offline use (the kivlist tools, tests, benchmarks):
// fixed start flags, the code page rule of the real service, no task queue,
// and host events that keep the last composed list.
#pragma once

#include <cstdint>
#include <string>

#include "channels/code_page.h"
#include "channels/host_events.h"
#include "channels/service_link.h"

class COfflineService : public IChannelService, public IHostEvents {
 public:
  // `codePage` 0 = the real rule: the "Tesmora.ini" override, else the system's.
  COfflineService(uint16_t startFlags, uint32_t codePage);

  // IChannelService
  uint16_t StartFlags() const override { return startFlags_; }
  uint32_t GetCodePage() override { return codePage_.Get(); }
  IHostEvents* Events() override { return this; }
  // Offline there is no task queue: requests to fetch a list again are counted
  // and otherwise ignored.
  void QueueFixedRun() override { ++fixedRunRequests_; }
  void QueueTimeVaryRun() override { ++timeVaryRunRequests_; }

  // IHostEvents
  HRESULT STDMETHODCALLTYPE Fire_OnGet(const char* xml) override;
  HRESULT STDMETHODCALLTYPE Fire_OnFail() override;
  HRESULT STDMETHODCALLTYPE Fire_OnDnMessage(int stateCode, const char* info) override;
  HRESULT STDMETHODCALLTYPE Fire_OnProgress(double fraction) override;

  int onGetCount() const { return onGetCount_; }
  // The text of the last OnGet.
  const std::string& lastList() const { return lastList_; }
  int fixedRunRequests() const { return fixedRunRequests_; }
  int timeVaryRunRequests() const { return timeVaryRunRequests_; }

 private:
  const uint16_t startFlags_;
  CodePageSetting codePage_;
  int onGetCount_ = 0;
  std::string lastList_;
  int fixedRunRequests_ = 0;
  int timeVaryRunRequests_ = 0;
};
