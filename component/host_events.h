// The four host events as the service raises them. The component boundary
// implements this on the ChannelList object's connection point (one call per
// advised sink); tests use a recording implementation. Callers ignore results.
#pragma once

#include "platform/types.h"

class IHostEvents {
 public:
  virtual ~IHostEvents() = default;
  virtual HRESULT Fire_OnGet(const char* xml) = 0;
  virtual HRESULT Fire_OnFail() = 0;
  virtual HRESULT Fire_OnDnMessage(int stateCode, const char* info) = 0;
  virtual HRESULT Fire_OnProgress(double fraction) = 0;
};
