/*
 * Turns the library's IDispatch calls into queue entries and replays them as HostEvents calls.
 * Invoke checks and copies the arguments on the calling thread, queues the entry under mu_ and
 * signals ready_. Deliver, on the host thread, alternates Pop and Send, so the handlers run with
 * mu_ free and Invoke can go on queueing meanwhile.
 */
#include "tools/kivhost/event_sink.h"

#include "component/ids.h"

namespace kivhost {
namespace {

// A null pointer or another variant type reads as an empty string.
const char* Text(const VARIANT& v) { return v.vt == VT_LPSTR && v.pcVal ? v.pcVal : ""; }

}  // namespace

QueuedSink::QueuedSink() : ready_(plat::CreateEvent(false, false)) {}

HRESULT STDMETHODCALLTYPE QueuedSink::QueryInterface(REFIID riid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  if (riid == IID_IUnknown || riid == IID_IDispatch || riid == DIID__IChannelListEvents) {
    *ppv = static_cast<IDispatch*>(this);
    AddRef();
    return S_OK;
  }
  *ppv = nullptr;
  return E_NOINTERFACE;
}

HRESULT STDMETHODCALLTYPE QueuedSink::GetTypeInfoCount(UINT* count) {
  if (count == nullptr) return E_POINTER;
  *count = 0;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE QueuedSink::GetTypeInfo(UINT, LCID, ITypeInfo** info) {
  if (info != nullptr) *info = nullptr;
  return E_NOTIMPL;
}

HRESULT STDMETHODCALLTYPE QueuedSink::Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* p, VARIANT*,
                                             EXCEPINFO*, UINT*) {
  // Nothing may escape into the library: a copy that cannot be made drops the
  // event.
  try {
    Event e;
    e.id = id;
    // Null parameters count as no arguments: OnGet is then refused, while OnFail, which reads
    // none, is still queued.
    const UINT n = p ? p->cArgs : 0;
    switch (id) {
      case DISPID_OnGet:
        if (n < 1) return DISP_E_BADPARAMCOUNT;
        e.text = Text(p->rgvarg[0]);  // the caller's buffer: copied now
        break;
      case DISPID_OnFail:
        break;
      case DISPID_OnDnMessage:
        if (n < 2) return DISP_E_BADPARAMCOUNT;
        // IDispatch passes arguments last first, so the text is at 0 and the code at 1.
        e.code = p->rgvarg[1].vt == VT_I4 ? p->rgvarg[1].lVal : 0;
        e.text = Text(p->rgvarg[0]);
        break;
      case DISPID_OnProgress:
        if (n < 1 || p->rgvarg[0].vt != VT_R8) return DISP_E_BADPARAMCOUNT;
        e.fraction = p->rgvarg[0].dblVal;
        break;
      default:
        return S_OK;
    }
    std::lock_guard<std::mutex> lk(mu_);
    queue_.push_back(std::move(e));
  } catch (...) {
    return E_OUTOFMEMORY;
  }
  // Several entries can share one signal of the auto-reset event, so a waiter must drain the
  // queue, not take one entry per wake.
  plat::SetEvent(ready_);
  return S_OK;
}

bool QueuedSink::Pop(Event* e) {
  std::lock_guard<std::mutex> lk(mu_);
  if (queue_.empty()) return false;
  *e = std::move(queue_.front());
  queue_.pop_front();
  return true;
}

void QueuedSink::Clear() {
  std::lock_guard<std::mutex> lk(mu_);
  queue_.clear();
}

// Leaves e.text moved from; Pop assigns the whole entry again before the next Send.
void QueuedSink::Send(HostEvents* t, Event& e) {
  switch (e.id) {
    case DISPID_OnGet:
      t->OnList(std::move(e.text));
      break;
    case DISPID_OnFail:
      t->OnFail();
      break;
    case DISPID_OnDnMessage:
      t->OnDnMessage(e.code, std::move(e.text));
      break;
    case DISPID_OnProgress:
      t->OnProgress(e.fraction);
      break;
    default:
      break;
  }
}

}  // namespace kivhost
