// The four host events as the service raises them: the download events, the
// composed list (raised by the composer) and the overdue download (raised by
// the monitor). The component boundary implements this on the ChannelList
// object's connection point (one call per advised sink); tests use a
// recording implementation. Callers ignore results.
#pragma once

#include "fetch/download_events.h"
#include "platform/types.h"

class IHostEvents : public IDownloadEvents {
 public:
  virtual HRESULT STDMETHODCALLTYPE Fire_OnGet(const char* xml) = 0;
  virtual HRESULT STDMETHODCALLTYPE Fire_OnFail() = 0;
};
