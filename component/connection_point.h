// The ChannelList object's one connection point, for _IChannelListEvents. Its
// reference count is its container's. The sink table and the event raisers
// live in a shared CEventSinks (see there why), which the connection point
// empties when the object goes.
#pragma once

#include <memory>

#include "channels/host_events.h"
#include "component/event_sinks.h"
#include "platform/com.h"

class CEventConnectionPoint : public IConnectionPoint, public IHostEvents {
 public:
  // May throw std::bad_alloc (the sink table is allocated here).
  explicit CEventConnectionPoint(IConnectionPointContainer* container);
  ~CEventConnectionPoint() override;  // releases every sink still advised
  CEventConnectionPoint(const CEventConnectionPoint&) = delete;
  CEventConnectionPoint& operator=(const CEventConnectionPoint&) = delete;

  // IUnknown (delegates the count to the container)
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override;
  ULONG STDMETHODCALLTYPE AddRef() override;
  ULONG STDMETHODCALLTYPE Release() override;
  // IConnectionPoint
  HRESULT STDMETHODCALLTYPE GetConnectionInterface(IID* iid) override;
  HRESULT STDMETHODCALLTYPE GetConnectionPointContainer(IConnectionPointContainer** out) override;
  HRESULT STDMETHODCALLTYPE Advise(IUnknown* sink, DWORD* cookie) override;
  HRESULT STDMETHODCALLTYPE Unadvise(DWORD cookie) override;
  HRESULT STDMETHODCALLTYPE EnumConnections(IEnumConnections** out) override;

  // Event raisers: every advised sink once, in cookie order. Any thread.
  HRESULT STDMETHODCALLTYPE Fire_OnGet(const char* xml) override { return sinks_->Fire_OnGet(xml); }
  HRESULT STDMETHODCALLTYPE Fire_OnFail() override { return sinks_->Fire_OnFail(); }
  HRESULT STDMETHODCALLTYPE Fire_OnDnMessage(int stateCode, const char* info) override {
    return sinks_->Fire_OnDnMessage(stateCode, info);
  }
  HRESULT STDMETHODCALLTYPE Fire_OnProgress(double fraction) override {
    return sinks_->Fire_OnProgress(fraction);
  }

  // The shared event target the service raises its events on.
  std::shared_ptr<IHostEvents> Target() const { return sinks_; }

 private:
  IConnectionPointContainer* container_;
  const std::shared_ptr<CEventSinks> sinks_;
};
