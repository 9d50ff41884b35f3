// The sink table of the ChannelList object's connection point and the four
// event raisers over it.
//
// Shared ownership: the connection point holds it, and so does the service,
// whose download monitor raises OnFail on a thread of its own. Stop terminates
// a monitor that is still inside a sink after 2 s, and the host may then
// release the object; once the sink returns, that thread goes on through the
// rest of the raise. So the table lives as long as the last thread that holds
// it, and holds a module lock meanwhile: the module cannot be unloaded under a
// thread that still runs its code. The connection point empties the table
// (releasing every sink still advised) when the object goes.
#pragma once

#include <mutex>
#include <vector>

#include "channels/host_events.h"
#include "platform/com.h"

class CEventSinks final : public IHostEvents {
 public:
  // Largest argument count of an event (OnDnMessage).
  static constexpr UINT kMaxArgs = 2;

  CEventSinks();
  ~CEventSinks() override;
  CEventSinks(const CEventSinks&) = delete;
  CEventSinks& operator=(const CEventSinks&) = delete;

  // Stores an already queried sink in the first empty slot (the table grows
  // 1, 4, then doubling) and gives its 1-based cookie. On
  // CONNECT_E_ADVISELIMIT the sink's reference is released.
  HRESULT Add(IDispatch* sink, DWORD* cookie);
  // Empties the cookie's slot and releases its sink; CONNECT_E_NOCONNECTION
  // when it names none.
  HRESULT Remove(DWORD cookie);
  // The stored sinks with their cookies, each with a reference added. May
  // throw std::bad_alloc (no reference is then left behind).
  std::vector<CONNECTDATA> Connections();
  // Releases every sink; the table is empty afterwards.
  void RemoveAll();

  // Every advised sink once, in cookie order; any thread.
  HRESULT STDMETHODCALLTYPE Fire_OnGet(const char* xml) override;
  HRESULT STDMETHODCALLTYPE Fire_OnFail() override;
  HRESULT STDMETHODCALLTYPE Fire_OnDnMessage(int stateCode, const char* info) override;
  HRESULT STDMETHODCALLTYPE Fire_OnProgress(double fraction) override;

 private:
  // Fills up to kMaxArgs variants (in Invoke's reverse order) and gives
  // their count.
  using BuildArgs = UINT (*)(VARIANT* args, const void* context);

  // Calls Invoke(id) on every sink, with arguments built afresh for each
  // sink, so that a sink that writes to its arguments changes nothing for
  // the sinks after it.
  HRESULT Raise(DISPID id, bool wantResult, BuildArgs build, const void* context);
  // The sink in `slot` with a reference added, or null (empty or beyond the table).
  IDispatch* SinkAt(size_t slot);

  std::mutex mu_;                  // guards sinks_ against Advise/Unadvise
  std::vector<IDispatch*> sinks_;  // null = empty slot; cookie = index + 1
};
