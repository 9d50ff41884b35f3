// The two events a download raises while it runs: the file service's messages
// and the combined progress. The P2P fetcher raises them; the service passes
// its host events (which extend this interface). Callers ignore results.
#pragma once

#include "platform/types.h"

// The library's own OnDnMessage state code, beside the file service's: a
// list file that was fetched but could not be read as a list. The text is
// "<list file name>: <the parser's message>" (code page 936 bytes). A host
// shows it to say why it still has the last good list, or none.
inline constexpr int kDnStateListNotParsed = 9001;

class IDownloadEvents {
 public:
  virtual ~IDownloadEvents() = default;
  virtual HRESULT STDMETHODCALLTYPE Fire_OnDnMessage(int stateCode, const char* info) = 0;
  virtual HRESULT STDMETHODCALLTYPE Fire_OnProgress(double fraction) = 0;
};
