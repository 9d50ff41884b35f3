/*
 * Turns the library's IDispatch event calls into closures queued for the thread that constructed
 * the sink. Invoke unpacks the arguments, Post queues the call, and the HostEvents method runs
 * when that thread dispatches the message. The closures hold the bare target pointer and not the
 * sink, so the target must outlive every message still queued.
 */
#include "tools/kivhost/event_sink.h"

#include <new>

#include "component/ids.h"
#include "platform/thread.h"

namespace kivhost {
namespace {

// A VARIANT of another type or a null pointer reads as "", so a std::string is never built from
// null.
const char* Text(const VARIANT& v) { return v.vt == VT_LPSTR && v.pcVal ? v.pcVal : ""; }

}  // namespace

PostingSink::PostingSink(HostEvents* target)
    : target_(target), hostThread_(plat::GetCurrentThreadId()) {}

HRESULT STDMETHODCALLTYPE PostingSink::QueryInterface(REFIID riid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  if (riid == IID_IUnknown || riid == IID_IDispatch || riid == DIID__IChannelListEvents) {
    *ppv = static_cast<IDispatch*>(this);
    AddRef();
    return S_OK;
  }
  *ppv = nullptr;
  return E_NOINTERFACE;
}

void PostingSink::Post(std::function<void()> call) {
  plat::Message m;
  m.id = 1;
  m.call = std::move(call);
  plat::PostThreadMessage(hostThread_, std::move(m));
}

HRESULT STDMETHODCALLTYPE PostingSink::Invoke(DISPID id, REFIID, LCID, uint16_t, DISPPARAMS* p,
                                              VARIANT*, EXCEPINFO*, UINT*) {
  // Nothing may escape into the library: a copy that cannot be made drops the
  // event.
  try {
    HostEvents* t = target_;
    const UINT n = p ? p->cArgs : 0;
    switch (id) {
      case DISPID_OnGet:
        if (n >= 1)
          Post([t, xml = std::string(Text(p->rgvarg[0]))]() mutable { t->OnList(std::move(xml)); });
        break;
      case DISPID_OnFail:
        Post([t] { t->OnFail(); });
        break;
      case DISPID_OnDnMessage:
        // IDispatch passes arguments in reverse order: of the two, the code comes first and so
        // sits in rgvarg[1], the text in rgvarg[0]. A code that is not VT_I4 is passed on as 0.
        if (n >= 2) {
          int code = p->rgvarg[1].vt == VT_I4 ? p->rgvarg[1].lVal : 0;
          Post([t, code, info = std::string(Text(p->rgvarg[0]))]() mutable {
            t->OnDnMessage(code, std::move(info));
          });
        }
        break;
      case DISPID_OnProgress:
        if (n >= 1 && p->rgvarg[0].vt == VT_R8) {
          double v = p->rgvarg[0].dblVal;
          Post([t, v] { t->OnProgress(v); });
        }
        break;
      default:
        break;
    }
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

}  // namespace kivhost
