/*
 * Stores the host's sinks in slots and calls them one after another when an event is raised. Each
 * Fire_ method gives Raise an event id, a builder function and a pointer to its data, and Raise
 * fills new arguments for each sink before calling Invoke. Raise, Remove and RemoveAll call Invoke
 * and Release without holding mu_, so a sink can advise or unadvise from inside its handler
 * without deadlock.
 */
#include "component/event_sinks.h"

#include <new>

#include "component/ids.h"
#include "component/module_state.h"

CEventSinks::CEventSinks() { ModuleLock(); }

CEventSinks::~CEventSinks() {
  RemoveAll();
  ModuleUnlock();
}

HRESULT CEventSinks::Add(IDispatch* sink, DWORD* cookie) {
  std::lock_guard<std::mutex> lk(mu_);
  for (size_t i = 0; i < sinks_.size(); ++i) {
    if (sinks_[i] == nullptr) {
      sinks_[i] = sink;
      *cookie = static_cast<DWORD>(i + 1);
      return S_OK;
    }
  }
  // Full: grow 1, 4, then doubling.
  const size_t old = sinks_.size();
  const size_t grown = old == 0 ? 1 : old == 1 ? 4 : old * 2;
  try {
    // A failed resize leaves the table as it was, so the sinks already advised keep their slots
    // and cookies.
    sinks_.resize(grown, nullptr);
  } catch (const std::bad_alloc&) {
    sink->Release();
    return CONNECT_E_ADVISELIMIT;
  }
  sinks_[old] = sink;
  *cookie = static_cast<DWORD>(old + 1);
  return S_OK;
}

HRESULT CEventSinks::Remove(DWORD cookie) {
  IDispatch* sink = nullptr;
  {
    std::lock_guard<std::mutex> lk(mu_);
    if (cookie == 0 || cookie > sinks_.size() || sinks_[cookie - 1] == nullptr)
      return CONNECT_E_NOCONNECTION;
    sink = sinks_[cookie - 1];
    sinks_[cookie - 1] = nullptr;
  }
  sink->Release();
  return S_OK;
}

std::vector<CONNECTDATA> CEventSinks::Connections() {
  std::vector<CONNECTDATA> items;
  std::lock_guard<std::mutex> lk(mu_);
  // Counted first so that push_back never has to allocate: a throw midway would strand the
  // references already added.
  size_t count = 0;
  for (IDispatch* s : sinks_) count += s != nullptr;
  items.reserve(count);  // the only step that may throw
  for (size_t i = 0; i < sinks_.size(); ++i) {
    if (sinks_[i] == nullptr) continue;
    sinks_[i]->AddRef();
    items.push_back(CONNECTDATA{sinks_[i], static_cast<DWORD>(i + 1)});
  }
  return items;
}

void CEventSinks::RemoveAll() {
  std::vector<IDispatch*> gone;
  {
    std::lock_guard<std::mutex> lk(mu_);
    // The table drops to size 0, so a raise still under way gets null from SinkAt for its
    // remaining slots.
    gone.swap(sinks_);
  }
  for (IDispatch* s : gone) {
    if (s) s->Release();
  }
}

IDispatch* CEventSinks::SinkAt(size_t slot) {
  std::lock_guard<std::mutex> lk(mu_);
  if (slot >= sinks_.size() || sinks_[slot] == nullptr) return nullptr;
  // Added under the lock; otherwise a Remove on another thread could release the last reference
  // before this one is taken.
  sinks_[slot]->AddRef();
  return sinks_[slot];
}

// Returns the result of the last sink called, or S_OK if there was none; a failing sink does not
// end the loop.
HRESULT CEventSinks::Raise(DISPID id, bool wantResult, BuildArgs build, const void* context) {
  HRESULT hr = S_OK;
  size_t size;
  {
    std::lock_guard<std::mutex> lk(mu_);
    // Read once: a sink stored beyond this size during the raise misses the event.
    size = sinks_.size();
  }
  for (size_t i = 0; i < size; ++i) {
    IDispatch* sink = SinkAt(i);
    if (sink == nullptr) continue;
    VARIANT args[kMaxArgs];
    for (VARIANT& v : args) plat::VariantInit(&v);
    const UINT count = build ? build(args, context) : 0;
    DISPPARAMS params{count ? args : nullptr, nullptr, count, 0};
    VARIANT result;
    plat::VariantInit(&result);
    hr = sink->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &params,
                      wantResult ? &result : nullptr, nullptr, nullptr);
    plat::VariantClear(&result);
    // Clears all kMaxArgs variants, not cArgs of them, since the sink may have changed that count.
    for (VARIANT& v : args) plat::VariantClear(&v);
    sink->Release();
  }
  return hr;
}

HRESULT STDMETHODCALLTYPE CEventSinks::Fire_OnGet(const char* xml) {
  return Raise(
      DISPID_OnGet, false,
      [](VARIANT* v, const void* text) -> UINT {
        v[0].vt = VT_LPSTR;
        v[0].pcVal = const_cast<char*>(static_cast<const char*>(text));
        return 1;
      },
      xml);
}

HRESULT STDMETHODCALLTYPE CEventSinks::Fire_OnFail() {
  return Raise(DISPID_OnFail, false, nullptr, nullptr);
}

HRESULT STDMETHODCALLTYPE CEventSinks::Fire_OnDnMessage(int stateCode, const char* info) {
  // The builder is a plain function pointer and cannot capture, so both values travel behind one
  // pointer. A local is enough because Raise runs every builder before it returns.
  struct Message {
    int code;
    const char* text;
  } const message{stateCode, info};
  return Raise(
      DISPID_OnDnMessage, true,
      [](VARIANT* v, const void* context) -> UINT {
        const auto* m = static_cast<const Message*>(context);
        v[0].vt = VT_LPSTR;  // arguments in reverse order: the text first
        v[0].pcVal = const_cast<char*>(m->text);
        v[1].vt = VT_I4;
        v[1].lVal = m->code;
        return 2;
      },
      &message);
}

HRESULT STDMETHODCALLTYPE CEventSinks::Fire_OnProgress(double fraction) {
  return Raise(
      DISPID_OnProgress, false,
      [](VARIANT* v, const void* context) -> UINT {
        v[0].vt = VT_R8;
        v[0].dblVal = *static_cast<const double*>(context);
        return 1;
      },
      &fraction);
}
