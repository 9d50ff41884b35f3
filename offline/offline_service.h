// A service stand-in for offline use (the kivlist tools, tests, benchmarks):
// fixed start flags, the code page rule of the real service, and host events
// that keep the last composed list. A composition is given its code page,
// its family and these events as its context.
#pragma once

#include <cstdint>
#include <string>

#include "channels/code_page.h"
#include "channels/host_events.h"
#include "channels/list_family.h"

class COfflineService : public IHostEvents {
 public:
  // `codePage` 0 = the real rule: the "Tesmora.ini" override, else the system's.
  COfflineService(uint16_t startFlags, uint32_t codePage);

  uint16_t StartFlags() const { return startFlags_; }
  uint32_t GetCodePage() { return codePage_.Get(); }
  bool IsLive() const { return IsLiveStart(startFlags_); }

  // IHostEvents
  HRESULT STDMETHODCALLTYPE Fire_OnGet(const char* xml) override;
  HRESULT STDMETHODCALLTYPE Fire_OnFail() override;
  HRESULT STDMETHODCALLTYPE Fire_OnDnMessage(int stateCode, const char* info) override;
  HRESULT STDMETHODCALLTYPE Fire_OnProgress(double fraction) override;

  int onGetCount() const { return onGetCount_; }
  // The text of the last OnGet.
  const std::string& lastList() const { return lastList_; }

 private:
  const uint16_t startFlags_;
  CodePageSetting codePage_;
  int onGetCount_ = 0;
  std::string lastList_;
};
