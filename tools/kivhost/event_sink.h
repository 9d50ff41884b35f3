// The host's event sink. The library raises events synchronously on its own
// threads; the sink copies the arguments into a queue of its own and signals
// an event, returning at once, so that nothing the library's threads do waits
// for the host thread (which may be inside Stop). The host thread takes the
// queued events in its loop. Nothing goes through the thread's message queue,
// which Stop's message dispatching may empty.
#pragma once

#include <atomic>
#include <deque>
#include <mutex>
#include <string>

#include "platform/com.h"
#include "platform/sync.h"

namespace kivhost {

// Called on the host thread for the events taken from the queue.
class HostEvents {
 public:
  virtual ~HostEvents() = default;
  virtual void OnList(std::string xml) = 0;
  virtual void OnFail() = 0;
  virtual void OnDnMessage(int code, std::string info) = 0;
  virtual void OnProgress(double fraction) = 0;
};

class QueuedSink : public IDispatch {
 public:
  QueuedSink();

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override;
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override { return --refs_; }  // lives on the host's stack
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override;
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo** info) override;
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, OLECHAR**, UINT, LCID, DISPID*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* p, VARIANT*,
                                   EXCEPINFO*, UINT*) override;

  // Signalled when events are queued (auto-reset).
  const plat::Handle& ready() const { return ready_; }
  // Hands the queued events, oldest first, to `target` (host thread). Stops
  // early when `more` turns false after an event; the rest stay queued.
  template <class More>
  void Deliver(HostEvents* target, More more);
  // Drops what is queued.
  void Clear();

  // References held by the library besides the host's own.
  ULONG refs() const { return refs_; }

 private:
  struct Event {
    DISPID id = 0;
    int code = 0;
    double fraction = 0;
    std::string text;
  };
  bool Pop(Event* e);
  static void Send(HostEvents* target, Event& e);

  std::atomic<ULONG> refs_{1};
  plat::Handle ready_;
  std::mutex mu_;
  std::deque<Event> queue_;
};

template <class More>
void QueuedSink::Deliver(HostEvents* target, More more) {
  Event e;
  while (more() && Pop(&e)) Send(target, e);
}

}  // namespace kivhost
