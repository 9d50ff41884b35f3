// The two events a download raises while it runs: the file service's messages
// and the combined progress. The P2P fetcher raises them; the service passes
// its host events (which extend this interface). Callers ignore results.
#pragma once

#include "platform/types.h"

class IDownloadEvents {
 public:
  virtual ~IDownloadEvents() = default;
  virtual HRESULT STDMETHODCALLTYPE Fire_OnDnMessage(int stateCode, const char* info) = 0;
  virtual HRESULT STDMETHODCALLTYPE Fire_OnProgress(double fraction) = 0;
};
