// The ChannelList object the host creates: IChannelList over the channel list
// service, the connection point for its events, and the aggregation plumbing.
#pragma once

#include <atomic>
#include <memory>

#include "component/connection_point.h"
#include "component/interfaces.h"

class CChannelList;

class CChannelListObject final : public IChannelList, public IConnectionPointContainer {
 public:
  // outer: the aggregating object, or null. May throw std::bad_alloc; the
  // module lock is taken only once the object is whole.
  explicit CChannelListObject(IUnknown* outer);
  CChannelListObject(const CChannelListObject&) = delete;
  CChannelListObject& operator=(const CChannelListObject&) = delete;

  // The final construction step, run by the class factory before the object
  // is handed out. E_OUTOFMEMORY when it could not be completed.
  HRESULT FinalConstruct();
  // The object's own (non-delegating) IUnknown.
  IUnknown* Inner() { return &inner_; }

  // IUnknown of every interface: delegates to the outer object when aggregated.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override;
  ULONG STDMETHODCALLTYPE AddRef() override;
  ULONG STDMETHODCALLTYPE Release() override;

  // IChannelList
  HRESULT STDMETHODCALLTYPE IsChange(BOOL* bChange) override;
  HRESULT STDMETHODCALLTYPE GetChannelListInfo(BSTR* bstrXml) override;
  HRESULT STDMETHODCALLTYPE Start(BOOL bP2P) override;
  HRESULT STDMETHODCALLTYPE Stop() override;
  HRESULT STDMETHODCALLTYPE Fresh(ULONG freshFlag, LONG* retFreshFlag) override;
  HRESULT STDMETHODCALLTYPE SetCurLabel(BOOL bCurLabel) override;

  // IConnectionPointContainer
  HRESULT STDMETHODCALLTYPE EnumConnectionPoints(IEnumConnectionPoints** out) override;
  HRESULT STDMETHODCALLTYPE FindConnectionPoint(REFIID riid, IConnectionPoint** out) override;

  CEventConnectionPoint& Events() { return cp_; }
  CChannelList& Service() { return *service_; }  // for the tests

 private:
  class InnerUnknown : public IUnknown {
   public:
    explicit InnerUnknown(CChannelListObject* self) : self_(self) {}
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;

   private:
    CChannelListObject* self_;
  };

  ~CChannelListObject();
  // The last release: Stop, then delete, on this thread or (inside an event)
  // on a thread of its own.
  void End();
  void EndElsewhere();
  static uint32_t EndThread(void* arg);

  InnerUnknown inner_;
  IUnknown* outer_;             // the aggregating object, or &inner_
  std::atomic<ULONG> refs_{0};  // plain apartment count; atomic only for the race detector
  CEventConnectionPoint cp_;    // first member of the service, as the host sees it
  std::unique_ptr<CChannelList> service_;
};
