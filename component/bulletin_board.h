// The BulletinBoard object: no methods, no state; it only keeps the module
// loaded while it lives.
#pragma once

#include <atomic>

#include "component/interfaces.h"
#include "platform/sync.h"

class CBulletinBoardObject final : public IBulletinBoard {
 public:
  explicit CBulletinBoardObject(IUnknown* outer);
  CBulletinBoardObject(const CBulletinBoardObject&) = delete;
  CBulletinBoardObject& operator=(const CBulletinBoardObject&) = delete;

  IUnknown* Inner() { return &inner_; }
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override;
  ULONG STDMETHODCALLTYPE AddRef() override;
  ULONG STDMETHODCALLTYPE Release() override;

 private:
  class InnerUnknown : public IUnknown {
   public:
    explicit InnerUnknown(CBulletinBoardObject* self) : self_(self) {}
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;

   private:
    CBulletinBoardObject* self_;
  };
  ~CBulletinBoardObject();

  InnerUnknown inner_;
  IUnknown* outer_;
  std::atomic<ULONG> refs_{0};  // interlocked: free-threaded object
  plat::CriticalSection lock_;  // the free-threaded model's lock; nothing to guard
};
