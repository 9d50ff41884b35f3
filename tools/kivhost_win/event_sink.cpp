/*
 * Receives the library's events through IDispatch and hands them to the host thread. Invoke checks
 * the arguments, copies them into a HostEvent, queues it under the mutex and posts a wake-up; Take
 * empties the queue on the other side. No event is handled on the calling thread.
 */
#include "tools/kivhost_win/event_sink.h"

#include "component/ids.h"

namespace kivhostwin {

HRESULT STDMETHODCALLTYPE EventSink::QueryInterface(REFIID riid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  // The event interface is answered with the IDispatch pointer, since its events arrive through
  // Invoke. A successful query adds a reference, as COM requires.
  if (IsEqualGUID(riid, IID_IUnknown) || IsEqualGUID(riid, IID_IDispatch) ||
      IsEqualGUID(riid, DIID__IChannelListEvents)) {
    *ppv = static_cast<IDispatch*>(this);
    AddRef();
    return S_OK;
  }
  *ppv = nullptr;
  return E_NOINTERFACE;
}

HRESULT STDMETHODCALLTYPE EventSink::GetTypeInfoCount(UINT* count) {
  if (count == nullptr) return E_POINTER;
  *count = 0;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE EventSink::GetTypeInfo(UINT, LCID, ITypeInfo** info) {
  if (info != nullptr) *info = nullptr;
  return E_NOTIMPL;
}

HRESULT STDMETHODCALLTYPE EventSink::GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) {
  return E_NOTIMPL;
}

HRESULT STDMETHODCALLTYPE EventSink::Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* params,
                                            VARIANT*, EXCEPINFO*, UINT*) {
  if (params == nullptr) return E_INVALIDARG;
  HostEvent e;
  e.id = id;
  // IDispatch passes arguments in reverse, so for OnDnMessage a[0] is the text and a[1] the code.
  const VARIANT* a = params->rgvarg;
  UINT n = params->cArgs;
  // Copying text and growing the queue can throw, and an exception must not cross the COM boundary
  // into the caller.
  try {
    switch (id) {
      case DISPID_OnGet:
        if (n != 1 || a[0].vt != VT_LPSTR) return DISP_E_BADPARAMCOUNT;
        if (a[0].pcVal != nullptr) e.text = a[0].pcVal;  // the caller's buffer: copied now
        break;
      case DISPID_OnDnMessage:
        if (n != 2 || a[0].vt != VT_LPSTR || a[1].vt != VT_I4) return DISP_E_BADPARAMCOUNT;
        e.state = a[1].lVal;
        if (a[0].pcVal != nullptr) e.text = a[0].pcVal;
        break;
      case DISPID_OnProgress:
        if (n != 1 || a[0].vt != VT_R8) return DISP_E_BADPARAMCOUNT;
        e.fraction = a[0].dblVal;
        break;
      case DISPID_OnFail:
      case DISPID_OnStart:
        break;
      default:
        return DISP_E_MEMBERNOTFOUND;
    }
    // The lock ends with the try block, so the wake-up is posted after the event is visible and
    // the mutex free.
    std::lock_guard<std::mutex> lk(mu_);
    queue_.push_back(std::move(e));
  } catch (...) {
    return E_OUTOFMEMORY;
  }
  ::PostThreadMessageW(hostThread_, WM_APP, 0, 0);
  return S_OK;
}

// Swapping keeps the lock short. One call may collect several events, so a later wake-up can find
// the queue empty and gets an empty result.
std::deque<HostEvent> EventSink::Take() {
  std::lock_guard<std::mutex> lk(mu_);
  std::deque<HostEvent> out;
  out.swap(queue_);
  return out;
}

}  // namespace kivhostwin
