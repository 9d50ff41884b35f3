#include "component/channel_list_object.h"

#include <new>

#include "component/call_guard.h"
#include "component/ids.h"
#include "component/module_state.h"
#include "component/simple_object.h"
#include "platform/thread.h"
#include "service/channel_list.h"
#include "service/host_event_scope.h"

namespace {

// Enumerates the object's single connection point.
class CEnumOnePoint final : public CSimpleObject<IEnumConnectionPoints, IID_IEnumConnectionPoints> {
 public:
  // Holds a reference on the point, so the point stays counted as in use for as long as the
  // enumerator lives.
  explicit CEnumOnePoint(IConnectionPoint* point) : point_(point) { point_->AddRef(); }
  ~CEnumOnePoint() override { point_->Release(); }
  HRESULT STDMETHODCALLTYPE Next(ULONG count, IConnectionPoint** out, ULONG* fetched) override {
    // COM lets the caller leave out fetched only when asking for at most one item.
    if (out == nullptr || (count > 1 && fetched == nullptr)) return E_POINTER;
    ULONG n = 0;
    if (count > 0 && pos_ == 0) {
      out[0] = point_;
      point_->AddRef();
      pos_ = 1;
      n = 1;
    }
    if (fetched) *fetched = n;
    // S_OK means the full count was delivered. Next(3) from the start hands out one point and
    // returns S_FALSE; Next(0) returns S_OK and moves nothing.
    return n == count ? S_OK : S_FALSE;
  }
  HRESULT STDMETHODCALLTYPE Skip(ULONG count) override {
    if (count == 0) return S_OK;
    // Only a skip of exactly one from the start stays within the single item. Skip(2) also ends
    // behind it, but reports S_FALSE.
    bool ok = pos_ == 0 && count == 1;
    pos_ = 1;
    return ok ? S_OK : S_FALSE;
  }
  HRESULT STDMETHODCALLTYPE Reset() override {
    pos_ = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Clone(IEnumConnectionPoints** out) override {
    if (out == nullptr) return E_POINTER;
    auto* c = new (std::nothrow) CEnumOnePoint(point_);
    if (c == nullptr) return E_OUTOFMEMORY;
    // The copy starts where this enumerator stands, then moves on its own.
    c->pos_ = pos_;
    *out = c;
    return S_OK;
  }

 private:
  IConnectionPoint* point_;
  size_t pos_ = 0;
};

}  // namespace

// The outer object is kept without a reference, as aggregation requires: it owns this one, and a
// reference back would keep both alive for ever. The service is built on the target of cp_, so cp_
// has to be declared before service_.
CChannelListObject::CChannelListObject(IUnknown* outer)
    : inner_(this),
      outer_(outer ? outer : &inner_),
      cp_(this),
      service_(std::make_unique<CChannelList>(cp_.Target())) {
  ModuleLock();
}

CChannelListObject::~CChannelListObject() {
  ModuleUnlock();
  service_.reset();  // members go in reverse order: the service, then the sinks
}

// On failure the class factory drops its reference, so Stop then runs on a service whose own
// construction step did not finish.
HRESULT CChannelListObject::FinalConstruct() {
  return CallGuarded([&] {
    service_->FinalConstruct();
    return S_OK;
  });
}

HRESULT STDMETHODCALLTYPE CChannelListObject::InnerUnknown::QueryInterface(REFIID riid,
                                                                           void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  *ppv = nullptr;
  if (riid == IID_IUnknown) {
    *ppv = this;
  } else if (riid == IID_IChannelList) {
    *ppv = static_cast<IChannelList*>(self_);
  } else if (riid == IID_IConnectionPointContainer) {
    *ppv = static_cast<IConnectionPointContainer*>(self_);
  } else {
    return E_NOINTERFACE;
  }
  // Goes through the returned pointer, so IUnknown adds to this object's count, while the other
  // two interfaces add to the outer object's.
  static_cast<IUnknown*>(*ppv)->AddRef();
  return S_OK;
}

ULONG STDMETHODCALLTYPE CChannelListObject::InnerUnknown::AddRef() { return ++self_->refs_; }

ULONG STDMETHODCALLTYPE CChannelListObject::InnerUnknown::Release() {
  ULONG r = --self_->refs_;
  if (r == 0) {
    self_->refs_ = 1;  // guard against re-entry through the sinks
    if (IsInHostEvent()) {
      // Released from inside an event, on one of the service's own threads:
      // Stop there would wait for this very thread. Another thread ends the
      // object, and its Stop finishes once this event has returned.
      self_->EndElsewhere();
    } else {
      self_->End();
    }
  }
  return r;
}

// Final release: stop the service while the object is still whole.
void CChannelListObject::End() {
  Stop();
  delete this;
}

uint32_t CChannelListObject::EndThread(void* arg) {
  // The module stays loaded until this thread is done with the object.
  ModuleLock();
  static_cast<CChannelListObject*>(arg)->End();
  ModuleUnlock();
  return 0;
}

void CChannelListObject::EndElsewhere() {
  uint32_t id = 0;
  plat::Handle thread = plat::CreateThread(&CChannelListObject::EndThread, this, &id);
  // No thread to be had: the object is left running rather than hang the
  // event's thread; the service's threads go with the process.
  (void)thread;
}

HRESULT STDMETHODCALLTYPE CChannelListObject::QueryInterface(REFIID riid, void** ppv) {
  return outer_->QueryInterface(riid, ppv);
}
ULONG STDMETHODCALLTYPE CChannelListObject::AddRef() { return outer_->AddRef(); }
ULONG STDMETHODCALLTYPE CChannelListObject::Release() { return outer_->Release(); }

HRESULT STDMETHODCALLTYPE CChannelListObject::IsChange(BOOL*) { return E_NOTIMPL; }
HRESULT STDMETHODCALLTYPE CChannelListObject::GetChannelListInfo(BSTR*) { return E_NOTIMPL; }
HRESULT STDMETHODCALLTYPE CChannelListObject::Start(BOOL bP2P) {
  // The caller gets the E_OUTOFMEMORY of the failed Start; the result of the Stop that follows is
  // dropped.
  HRESULT hr = CallGuarded([&] { return service_->Start(bP2P); });
  // A Start cut short by a failed allocation is taken back whole.
  if (hr == E_OUTOFMEMORY) Stop();
  return hr;
}

HRESULT STDMETHODCALLTYPE CChannelListObject::Stop() {
  return CallGuarded([&] { return service_->Stop(); });
}
HRESULT STDMETHODCALLTYPE CChannelListObject::Fresh(ULONG freshFlag, LONG* retFreshFlag) {
  return service_->Fresh(freshFlag, retFreshFlag);
}
HRESULT STDMETHODCALLTYPE CChannelListObject::SetCurLabel(BOOL bCurLabel) {
  return service_->SetCurLabel(bCurLabel);
}

HRESULT STDMETHODCALLTYPE CChannelListObject::EnumConnectionPoints(IEnumConnectionPoints** out) {
  if (out == nullptr) return E_POINTER;
  auto* e = new (std::nothrow) CEnumOnePoint(&cp_);
  if (e == nullptr) return E_OUTOFMEMORY;
  *out = e;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE CChannelListObject::FindConnectionPoint(REFIID riid,
                                                                  IConnectionPoint** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  // There is one outgoing interface, so any other id is refused with the output already set to
  // null.
  if (!(riid == DIID__IChannelListEvents)) return CONNECT_E_NOCONNECTION;
  *out = &cp_;
  // This reference belongs to the caller, who has to release it.
  cp_.AddRef();
  return S_OK;
}
