// The ChannelList object's one connection point, for _IChannelListEvents, and
// the four event raisers. Its reference count is its container's.
#pragma once

#include <mutex>
#include <vector>

#include "channels/host_events.h"
#include "platform/com.h"

class CEventConnectionPoint : public IConnectionPoint, public IHostEvents {
 public:
  explicit CEventConnectionPoint(IConnectionPointContainer* container);
  ~CEventConnectionPoint() override;  // releases every sink still advised
  CEventConnectionPoint(const CEventConnectionPoint&) = delete;
  CEventConnectionPoint& operator=(const CEventConnectionPoint&) = delete;

  // IUnknown (delegates the count to the container)
  HRESULT QueryInterface(REFIID riid, void** ppv) override;
  ULONG AddRef() override;
  ULONG Release() override;
  // IConnectionPoint
  HRESULT GetConnectionInterface(IID* iid) override;
  HRESULT GetConnectionPointContainer(IConnectionPointContainer** out) override;
  HRESULT Advise(IUnknown* sink, DWORD* cookie) override;
  HRESULT Unadvise(DWORD cookie) override;
  HRESULT EnumConnections(IEnumConnections** out) override;

  // Event raisers: every advised sink once, in cookie order. Any thread.
  HRESULT Fire_OnGet(const char* xml) override;
  HRESULT Fire_OnFail() override;
  HRESULT Fire_OnDnMessage(int stateCode, const char* info) override;
  HRESULT Fire_OnProgress(double fraction) override;

 private:
  // Calls Invoke(dispid) on every sink with the given arguments.
  HRESULT Raise(DISPID id, VARIANT* args, UINT count, bool wantResult);
  // The sink in `slot` with a reference added, or null (empty or beyond the table).
  IDispatch* SinkAt(size_t slot);

  IConnectionPointContainer* container_;
  std::mutex mu_;                  // guards sinks_ against Advise/Unadvise
  std::vector<IDispatch*> sinks_;  // null = empty slot; cookie = index + 1
};
