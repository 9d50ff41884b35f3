// The host's sink for _IChannelListEvents: an IDispatch that the library calls
// on its own threads. It copies each event into a queue and wakes the host
// thread with a posted message; the host thread handles the events in its
// message loop.
#pragma once

#include <atomic>
#include <deque>
#include <mutex>
#include <string>

#include "component/interfaces.h"

namespace kivhostwin {

struct HostEvent {
  DISPID id = 0;
  int state = 0;        // OnDnMessage
  double fraction = 0;  // OnProgress
  std::string text;     // OnGet, OnDnMessage (code page 936 bytes)
};

class EventSink : public IDispatch {
 public:
  // Events wake `hostThread` with WM_APP.
  explicit EventSink(DWORD hostThread) : hostThread_(hostThread) {}
  virtual ~EventSink() = default;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override;
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override { return --refs_; }  // owned by the host
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override;
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo** info) override;
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override;
  HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID riid, LCID lcid, WORD flags,
                                   DISPPARAMS* params, VARIANT* result, EXCEPINFO* excep,
                                   UINT* argErr) override;

  // Moves the queued events out (host thread).
  std::deque<HostEvent> Take();
  ULONG References() const { return refs_.load(); }

 private:
  DWORD hostThread_;
  std::atomic<ULONG> refs_{1};
  std::mutex mu_;
  std::deque<HostEvent> queue_;
};

}  // namespace kivhostwin
