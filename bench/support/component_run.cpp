/*
 * Measures one life of the channel list component: Start to the first delivered list, then Stop,
 * then the last Release here. RunComponent prepares a temporary prefix and registry values, loads
 * the library, creates the object through its class factory and connects a TimingSink to its
 * events. The calling thread then handles messages until the sink signals its event or the time
 * runs out. The sink has to be connected before Start, or the first list could be missed.
 */
#include "bench/support/component_run.h"

#include <atomic>
#include <chrono>
#include <cstring>

#include "bench/support/offline_pipeline.h"
#include "component/ids.h"
#include "component/interfaces.h"
#include "platform/crt.h"
#include "platform/file.h"
#include "platform/ini.h"
#include "platform/library.h"
#include "platform/paths.h"
#include "platform/registry.h"
#include "platform/testing/temp_prefix.h"
#include "platform/thread.h"

namespace pipeline_bench {
namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double, std::milli>(b - a).count();
}

// Notes the time and length of the first list; ignores the other events.
class TimingSink : public IDispatch {
 public:
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (riid == IID_IUnknown || riid == IID_IDispatch || riid == DIID__IChannelListEvents) {
      *ppv = static_cast<IDispatch*>(this);
      AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++refs_; }
  // Never deletes: the sink lives on the stack of RunComponent, and the count starts at 1 for that
  // owner.
  ULONG Release() override { return --refs_; }
  HRESULT GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
  HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT GetIDsOfNames(REFIID, char16_t**, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  HRESULT Invoke(DISPID id, REFIID, LCID, uint16_t, DISPPARAMS* p, VARIANT*, EXCEPINFO*,
                 UINT*) override {
    // The exchange comes last so that an event without a usable string does not use up the one
    // chance to record. The time and length are stored before the event is signalled, so the woken
    // thread finds both.
    if (id == DISPID_OnGet && p->cArgs >= 1 && p->rgvarg[0].vt == VT_LPSTR && p->rgvarg[0].pcVal &&
        !first_.exchange(true)) {
      at = Clock::now();
      bytes = std::strlen(p->rgvarg[0].pcVal);
      plat::SetEvent(got);
    }
    return S_OK;
  }

  Clock::time_point at;
  size_t bytes = 0;
  plat::Handle got = plat::CreateEvent(true, false);

 private:
  std::atomic<bool> first_{false};
  std::atomic<ULONG> refs_{1};
};

bool WaitForList(TimingSink& sink, double seconds) {
  const auto end = Clock::now() + std::chrono::duration<double>(seconds);
  while (Clock::now() < end) {
    // Waits in steps of at most 50 ms so that the deadline is checked even when nothing arrives.
    // Any result but the sink's event leads to emptying the message queue, which lets work posted
    // to this thread run during the wait.
    uint32_t r = plat::MsgWaitForMultipleObjects(1, &sink.got, false, 50, plat::QS_ALLINPUT);
    if (r == plat::WAIT_OBJECT_0) return true;
    plat::Message m;
    while (plat::PeekMessage(&m, true)) plat::DispatchMessage(m);
  }
  return false;
}

bool Register(const std::string& buildDir, const std::string& listDir) {
  plat::RegKey k;
  if (k.Create("Zelvo.VORL") != ERROR_SUCCESS) return false;
  k.SetString(nullptr, plat::FromNativePath(buildDir + "/standins/libvorl.so"));
  k.SetString("source", "file://" + listDir);
  return PrepareViewer();
}

}  // namespace

ComponentResult RunComponent(const std::string& buildDir, const std::string& listDir,
                             double timeoutSeconds) {
  ComponentResult result;
  kivtest::TempPrefix prefix(936);
  // The library and the stand-in read the prefix from the environment.
  plat::SetEnv("KIV_PREFIX", prefix.dir().c_str());
  if (!Register(buildDir, listDir)) return result;
  plat::HMODULE h = plat::LoadLibrary((buildDir + "/component/libKivChannelListGet.so").c_str());
  if (h == nullptr) return result;
  using GetClassFn = HRESULT (*)(REFCLSID, REFIID, void**);
  auto getClass = reinterpret_cast<GetClassFn>(plat::GetProcAddress(h, "DllGetClassObject"));
  IClassFactory* factory = nullptr;
  IChannelList* cl = nullptr;
  if (!getClass ||
      FAILED(getClass(CLSID_ChannelList, IID_IClassFactory, reinterpret_cast<void**>(&factory)))) {
    return result;
  }
  HRESULT hr = factory->CreateInstance(nullptr, IID_IChannelList, reinterpret_cast<void**>(&cl));
  // Released before hr is checked, so the factory reference is given up whether or not creation
  // succeeded.
  factory->Release();
  if (FAILED(hr)) return result;
  IConnectionPointContainer* cpc = nullptr;
  IConnectionPoint* cp = nullptr;
  TimingSink sink;
  DWORD cookie = 0;
  cl->QueryInterface(IID_IConnectionPointContainer, reinterpret_cast<void**>(&cpc));
  if (!cpc || FAILED(cpc->FindConnectionPoint(DIID__IChannelListEvents, &cp)) ||
      FAILED(cp->Advise(&sink, &cookie))) {
    return result;
  }
  const auto t0 = Clock::now();
  cl->Start(1 | 4);
  const bool got = WaitForList(sink, timeoutSeconds);
  const auto t1 = Clock::now();
  cl->Stop();
  const auto t2 = Clock::now();
  // Disconnects the sink before it goes out of scope. These three calls fall between t2 and t3, so
  // they count neither as Stop nor as Release time.
  cp->Unadvise(cookie);
  cp->Release();
  cpc->Release();
  const auto t3 = Clock::now();
  cl->Release();
  const auto t4 = Clock::now();
  result.ok = got;
  // Uses the moment noted inside Invoke, not t1, which leaves out the delay in waking this thread.
  // After a timeout the result is 0.
  result.firstListMs = got ? Ms(t0, sink.at) : 0;
  result.bytes = sink.bytes;
  result.stopMs = Ms(t1, t2);
  result.releaseMs = Ms(t3, t4);
  return result;
}

}  // namespace pipeline_bench
