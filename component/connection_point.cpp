/*
 * Connects a host's sinks to the shared sink table and lists them through an enumerator. Advise
 * queries the sink for the event interface and hands the resulting reference to the table, which
 * gives back a cookie for Unadvise. EnumConnections wraps a snapshot whose items hold their own
 * references, so later Advise and Unadvise calls do not disturb an enumeration under way.
 */
#include "component/connection_point.h"

#include <new>

#include "component/ids.h"
#include "component/simple_object.h"

namespace {

// Enumerates a snapshot of the connections; each holds a reference to its
// sink, which it is given with the items.
class CEnumConnections final : public CSimpleObject<IEnumConnections, IID_IEnumConnections> {
 public:
  explicit CEnumConnections(std::vector<CONNECTDATA>&& items) : items_(std::move(items)) {}
  ~CEnumConnections() override {
    for (auto& c : items_) c.pUnk->Release();
  }
  // Gives up to `count` items, each with a reference the caller must release. With 2 items left,
  // Next(4) gives 2 and S_FALSE. `fetched` may be null only for a count of at most 1, where the
  // result alone tells whether an item came.
  HRESULT STDMETHODCALLTYPE Next(ULONG count, CONNECTDATA* out, ULONG* fetched) override {
    if (out == nullptr || (count > 1 && fetched == nullptr)) return E_POINTER;
    ULONG n = 0;
    while (n < count && pos_ < items_.size()) {
      out[n] = items_[pos_++];
      out[n].pUnk->AddRef();
      ++n;
    }
    if (fetched) *fetched = n;
    return n == count ? S_OK : S_FALSE;
  }
  // Stops at the end: with 3 items and pos_ at 2, Skip(2) leaves pos_ at 3 and gives S_FALSE,
  // while Skip(1) lands there with S_OK.
  HRESULT STDMETHODCALLTYPE Skip(ULONG count) override {
    pos_ += count;
    if (pos_ > items_.size()) {
      pos_ = items_.size();
      return S_FALSE;
    }
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Reset() override {
    pos_ = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Clone(IEnumConnections** out) override {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    std::vector<CONNECTDATA> copy;
    // Exceptions must not cross a COM call. References are added only after the copy succeeded, so
    // this failure has none to give back.
    try {
      copy = items_;
    } catch (const std::bad_alloc&) {
      return E_OUTOFMEMORY;
    }
    for (auto& c : copy) c.pUnk->AddRef();
    auto* c = new (std::nothrow) CEnumConnections(std::move(copy));
    if (c == nullptr) {
      for (auto& d : copy) d.pUnk->Release();  // not moved from when the allocation failed
      return E_OUTOFMEMORY;
    }
    // The clone continues from the same position, not from the start.
    c->pos_ = pos_;
    *out = c;
    return S_OK;
  }

 private:
  std::vector<CONNECTDATA> items_;
  size_t pos_ = 0;
};

}  // namespace

CEventConnectionPoint::CEventConnectionPoint(IConnectionPointContainer* container)
    : container_(container), sinks_(std::make_shared<CEventSinks>()) {}

CEventConnectionPoint::~CEventConnectionPoint() { sinks_->RemoveAll(); }

HRESULT STDMETHODCALLTYPE CEventConnectionPoint::QueryInterface(REFIID riid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  if (riid == IID_IUnknown || riid == IID_IConnectionPoint) {
    *ppv = static_cast<IConnectionPoint*>(this);
    AddRef();
    return S_OK;
  }
  *ppv = nullptr;
  return E_NOINTERFACE;
}

ULONG STDMETHODCALLTYPE CEventConnectionPoint::AddRef() { return container_->AddRef(); }
ULONG STDMETHODCALLTYPE CEventConnectionPoint::Release() { return container_->Release(); }

HRESULT STDMETHODCALLTYPE CEventConnectionPoint::GetConnectionInterface(IID* iid) {
  if (iid == nullptr) return E_POINTER;
  *iid = DIID__IChannelListEvents;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE
CEventConnectionPoint::GetConnectionPointContainer(IConnectionPointContainer** out) {
  if (out == nullptr) return E_POINTER;
  *out = container_;
  container_->AddRef();
  return S_OK;
}

HRESULT STDMETHODCALLTYPE CEventConnectionPoint::Advise(IUnknown* sink, DWORD* cookie) {
  if (sink == nullptr || cookie == nullptr) return E_POINTER;
  *cookie = 0;
  IDispatch* events = nullptr;
  HRESULT hr = sink->QueryInterface(DIID__IChannelListEvents, reinterpret_cast<void**>(&events));
  // Only a missing interface, or success with a null pointer, turns into CONNECT_E_CANNOTCONNECT;
  // other failures reach the host unchanged.
  if (hr == E_NOINTERFACE) return CONNECT_E_CANNOTCONNECT;
  if (FAILED(hr) || events == nullptr) return FAILED(hr) ? hr : CONNECT_E_CANNOTCONNECT;
  // The reference from QueryInterface passes to the table, which releases it if it cannot store
  // the sink, so there is no Release here.
  return sinks_->Add(events, cookie);
}

HRESULT STDMETHODCALLTYPE CEventConnectionPoint::Unadvise(DWORD cookie) {
  return sinks_->Remove(cookie);
}

HRESULT STDMETHODCALLTYPE CEventConnectionPoint::EnumConnections(IEnumConnections** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  std::vector<CONNECTDATA> items;
  try {
    items = sinks_->Connections();
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  auto* e = new (std::nothrow) CEnumConnections(std::move(items));
  if (e == nullptr) {
    for (auto& c : items) c.pUnk->Release();  // not moved from when the allocation failed
    return E_OUTOFMEMORY;
  }
  *out = e;
  return S_OK;
}
