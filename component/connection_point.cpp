#include "component/connection_point.h"

#include <atomic>
#include <new>

#include "component/ids.h"
#include "component/simple_object.h"

namespace {

// Enumerates a snapshot of the connections; each holds a reference to its sink.
class CEnumConnections final : public CSimpleObject<IEnumConnections, IID_IEnumConnections> {
 public:
  explicit CEnumConnections(std::vector<CONNECTDATA> items) : items_(std::move(items)) {
    for (auto& c : items_) c.pUnk->AddRef();
  }
  ~CEnumConnections() override {
    for (auto& c : items_) c.pUnk->Release();
  }
  HRESULT Next(ULONG count, CONNECTDATA* out, ULONG* fetched) override {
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
  HRESULT Skip(ULONG count) override {
    pos_ += count;
    if (pos_ > items_.size()) {
      pos_ = items_.size();
      return S_FALSE;
    }
    return S_OK;
  }
  HRESULT Reset() override {
    pos_ = 0;
    return S_OK;
  }
  HRESULT Clone(IEnumConnections** out) override {
    if (out == nullptr) return E_POINTER;
    auto* c = new (std::nothrow) CEnumConnections(items_);
    if (c == nullptr) return E_OUTOFMEMORY;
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
    : container_(container) {}

CEventConnectionPoint::~CEventConnectionPoint() {
  for (IDispatch* s : sinks_) {
    if (s) s->Release();
  }
}

HRESULT CEventConnectionPoint::QueryInterface(REFIID riid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  if (riid == IID_IUnknown || riid == IID_IConnectionPoint) {
    *ppv = static_cast<IConnectionPoint*>(this);
    AddRef();
    return S_OK;
  }
  *ppv = nullptr;
  return E_NOINTERFACE;
}

ULONG CEventConnectionPoint::AddRef() { return container_->AddRef(); }
ULONG CEventConnectionPoint::Release() { return container_->Release(); }

HRESULT CEventConnectionPoint::GetConnectionInterface(IID* iid) {
  if (iid == nullptr) return E_POINTER;
  *iid = DIID__IChannelListEvents;
  return S_OK;
}

HRESULT CEventConnectionPoint::GetConnectionPointContainer(IConnectionPointContainer** out) {
  if (out == nullptr) return E_POINTER;
  *out = container_;
  container_->AddRef();
  return S_OK;
}

HRESULT CEventConnectionPoint::Advise(IUnknown* sink, DWORD* cookie) {
  if (sink == nullptr || cookie == nullptr) return E_POINTER;
  *cookie = 0;
  IDispatch* events = nullptr;
  HRESULT hr = sink->QueryInterface(DIID__IChannelListEvents, reinterpret_cast<void**>(&events));
  if (hr == E_NOINTERFACE) return CONNECT_E_CANNOTCONNECT;
  if (FAILED(hr) || events == nullptr) return FAILED(hr) ? hr : CONNECT_E_CANNOTCONNECT;
  std::lock_guard<std::mutex> lk(mu_);
  for (size_t i = 0; i < sinks_.size(); ++i) {
    if (sinks_[i] == nullptr) {
      sinks_[i] = events;
      *cookie = static_cast<DWORD>(i + 1);
      return S_OK;
    }
  }
  // Full: grow 1, 4, then doubling.
  size_t old = sinks_.size();
  size_t grown = old == 0 ? 1 : old == 1 ? 4 : old * 2;
  try {
    sinks_.resize(grown, nullptr);
  } catch (const std::bad_alloc&) {
    events->Release();
    return CONNECT_E_ADVISELIMIT;
  }
  sinks_[old] = events;
  *cookie = static_cast<DWORD>(old + 1);
  return S_OK;
}

HRESULT CEventConnectionPoint::Unadvise(DWORD cookie) {
  IDispatch* sink = nullptr;
  {
    std::lock_guard<std::mutex> lk(mu_);
    if (cookie == 0 || cookie > sinks_.size() || sinks_[cookie - 1] == nullptr)
      return CONNECT_E_NOCONNECTION;
    sink = sinks_[cookie - 1];
    sinks_[cookie - 1] = nullptr;
  }
  sink->Release();
  return S_OK;
}

HRESULT CEventConnectionPoint::EnumConnections(IEnumConnections** out) {
  if (out == nullptr) return E_POINTER;
  std::vector<CONNECTDATA> items;
  {
    std::lock_guard<std::mutex> lk(mu_);
    for (size_t i = 0; i < sinks_.size(); ++i) {
      if (sinks_[i]) items.push_back(CONNECTDATA{sinks_[i], static_cast<DWORD>(i + 1)});
    }
  }
  auto* e = new (std::nothrow) CEnumConnections(std::move(items));
  if (e == nullptr) return E_OUTOFMEMORY;
  *out = e;
  return S_OK;
}

IDispatch* CEventConnectionPoint::SinkAt(size_t slot) {
  std::lock_guard<std::mutex> lk(mu_);
  if (slot >= sinks_.size() || sinks_[slot] == nullptr) return nullptr;
  sinks_[slot]->AddRef();
  return sinks_[slot];
}

HRESULT CEventConnectionPoint::Raise(DISPID id, VARIANT* args, UINT count, bool wantResult) {
  HRESULT hr = S_OK;
  size_t size;
  {
    std::lock_guard<std::mutex> lk(mu_);
    size = sinks_.size();
  }
  for (size_t i = 0; i < size; ++i) {
    IDispatch* sink = SinkAt(i);
    if (sink == nullptr) continue;
    DISPPARAMS params{count ? args : nullptr, nullptr, count, 0};
    VARIANT result;
    plat::VariantInit(&result);
    hr = sink->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &params,
                      wantResult ? &result : nullptr, nullptr, nullptr);
    plat::VariantClear(&result);
    sink->Release();
  }
  return hr;
}

HRESULT CEventConnectionPoint::Fire_OnGet(const char* xml) {
  VARIANT v[1];
  plat::VariantInit(&v[0]);
  v[0].vt = VT_LPSTR;
  v[0].pszVal = const_cast<char*>(xml);
  HRESULT hr = Raise(DISPID_OnGet, v, 1, false);
  plat::VariantClear(&v[0]);
  return hr;
}

HRESULT CEventConnectionPoint::Fire_OnFail() { return Raise(DISPID_OnFail, nullptr, 0, false); }

HRESULT CEventConnectionPoint::Fire_OnDnMessage(int stateCode, const char* info) {
  VARIANT v[2];
  plat::VariantInit(&v[0]);
  plat::VariantInit(&v[1]);
  v[0].vt = VT_LPSTR;  // arguments in reverse order: the text first
  v[0].pszVal = const_cast<char*>(info);
  v[1].vt = VT_I4;
  v[1].lVal = stateCode;
  HRESULT hr = Raise(DISPID_OnDnMessage, v, 2, true);
  plat::VariantClear(&v[0]);
  plat::VariantClear(&v[1]);
  return hr;
}

HRESULT CEventConnectionPoint::Fire_OnProgress(double fraction) {
  VARIANT v[1];
  plat::VariantInit(&v[0]);
  v[0].vt = VT_R8;
  v[0].dblVal = fraction;
  HRESULT hr = Raise(DISPID_OnProgress, v, 1, false);
  plat::VariantClear(&v[0]);
  return hr;
}
