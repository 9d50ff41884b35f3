// The host's event sink. The library raises events synchronously on its own
// threads; the sink copies the arguments and posts each event to the host
// thread's message queue, returning at once, so that nothing the library's
// threads do waits for the host thread (which may be inside Stop).
#pragma once

#include <atomic>
#include <functional>
#include <string>

#include "platform/com.h"

namespace kivhost {

// Called on the host thread when it dispatches the posted events.
class HostEvents {
 public:
  virtual ~HostEvents() = default;
  virtual void OnList(std::string xml) = 0;
  virtual void OnFail() = 0;
  virtual void OnDnMessage(int code, std::string info) = 0;
  virtual void OnProgress(double fraction) = 0;
};

class PostingSink : public IDispatch {
 public:
  // Posts to the calling thread's queue.
  explicit PostingSink(HostEvents* target);

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override;
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override { return --refs_; }
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, OLECHAR**, UINT, LCID, DISPID*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID, LCID, uint16_t, DISPPARAMS* p, VARIANT*,
                                   EXCEPINFO*, UINT*) override;

  // References held by the library (the sink lives on the host's stack).
  ULONG refs() const { return refs_; }

 private:
  void Post(std::function<void()> call);

  HostEvents* target_;
  uint32_t hostThread_;
  std::atomic<ULONG> refs_{1};
};

}  // namespace kivhost
