// Reference counting and QueryInterface for the small helper objects (the
// enumerators): they answer to IUnknown and one interface and delete
// themselves on their last release.
#pragma once

#include <atomic>

#include "platform/com.h"

template <typename Interface, const IID& kIid>
class CSimpleObject : public Interface {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    if (ppv == nullptr) return E_POINTER;
    if (riid == IID_IUnknown || riid == kIid) {
      *ppv = static_cast<Interface*>(this);
      AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override {
    ULONG r = --refs_;
    if (r == 0) delete this;
    return r;
  }

 protected:
  CSimpleObject() = default;
  virtual ~CSimpleObject() = default;

 private:
  std::atomic<ULONG> refs_{1};
};
