#include "component/class_factory.h"

#include <atomic>

#include "component/bulletin_board.h"
#include "component/call_guard.h"
#include "component/channel_list_object.h"
#include "component/ids.h"
#include "component/module_state.h"
#include "platform/immortal.h"

namespace {

// Holds the module's own reference (count 1) for ever; each caller's reference
// beyond it keeps the module locked.
template <typename Object, bool kFinalConstruct>
class CClassFactory : public IClassFactory {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    if (ppv == nullptr) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IClassFactory) {
      *ppv = static_cast<IClassFactory*>(this);
      AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override {
    ULONG r = ++refs_;
    if (r == 2) ModuleLock();
    return r;
  }
  ULONG STDMETHODCALLTYPE Release() override {
    ULONG r = --refs_;
    if (r == 1) ModuleUnlock();
    return r;
  }

  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override {
    if (ppv == nullptr) return E_POINTER;
    *ppv = nullptr;
    if (outer != nullptr && !(riid == IID_IUnknown)) return CLASS_E_NOAGGREGATION;
    // A constructor that throws has given back what it took (the object takes
    // the module lock only once it is whole).
    Object* obj = nullptr;
    HRESULT hr = CallGuarded([&] {
      obj = new Object(outer);
      return S_OK;
    });
    if (FAILED(hr)) return hr;
    IUnknown* inner = obj->Inner();
    inner->AddRef();  // temporary reference over the final step and the query
    if constexpr (kFinalConstruct) hr = obj->FinalConstruct();
    if (SUCCEEDED(hr)) hr = inner->QueryInterface(riid, ppv);
    inner->Release();  // destroys the object when a step failed
    return hr;
  }

  HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) override {
    if (lock) {
      ModuleLock();
    } else {
      ModuleUnlock();
    }
    return S_OK;
  }

 private:
  std::atomic<ULONG> refs_{1};
};

}  // namespace

IClassFactory* FactoryFor(REFCLSID clsid) {
  if (clsid == CLSID_ChannelList) {
    static auto* f = plat::Immortal(new CClassFactory<CChannelListObject, true>());
    return f;
  }
  if (clsid == CLSID_BulletinBoard) {
    static auto* f = plat::Immortal(new CClassFactory<CBulletinBoardObject, false>());
    return f;
  }
  return nullptr;
}
