// A host outside the source tree: built only against the installed public
// header, it loads the installed library, creates ChannelList, advises a sink,
// starts the live lists through the file service and waits for the first
// composed list (at most 60 s). Exit status 0 when one arrived.
//
//   host [LIBRARY]     default: KIV_CHANNEL_LIST_LIBRARY, given by the build
#include <dlfcn.h>
#include <kivchannellist/channel_list_host.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#ifndef KIV_CHANNEL_LIST_LIBRARY
#define KIV_CHANNEL_LIST_LIBRARY kiv::kLibraryFile  // found by the loader's search
#endif

namespace {

// Lives on main's stack, so AddRef and Release return fixed counts and never delete it. main must
// therefore unadvise it before returning.
class Sink : public kiv::IDispatch {
 public:
  kiv::HRESULT QueryInterface(kiv::REFIID riid, void** ppv) override {
    if (riid == kiv::IID_IUnknown || riid == kiv::IID_IDispatch ||
        riid == kiv::DIID__IChannelListEvents) {
      *ppv = this;
      return kiv::S_OK;
    }
    *ppv = nullptr;
    return kiv::E_NOINTERFACE;
  }
  kiv::ULONG AddRef() override { return 2; }
  kiv::ULONG Release() override { return 1; }
  kiv::HRESULT GetTypeInfoCount(kiv::UINT*) override { return kiv::E_NOTIMPL; }
  kiv::HRESULT GetTypeInfo(kiv::UINT, kiv::LCID, kiv::ITypeInfo**) override {
    return kiv::E_NOTIMPL;
  }
  kiv::HRESULT GetIDsOfNames(kiv::REFIID, char16_t**, kiv::UINT, kiv::LCID, kiv::DISPID*) override {
    return kiv::E_NOTIMPL;
  }
  kiv::HRESULT Invoke(kiv::DISPID id, kiv::REFIID, kiv::LCID, uint16_t, kiv::DISPPARAMS* p,
                      kiv::VARIANT*, kiv::EXCEPINFO*, kiv::UINT*) override {
    // The argument count is tested before rgvarg[0] is read. Other events, or an OnGet of another
    // shape, are ignored but still answered with S_OK.
    if (id == kiv::DISPID_OnGet && p->cArgs == 1 && p->rgvarg[0].vt == kiv::VT_LPSTR) {
      // The size is stored before `got`, so once main sees `got` set, `bytes` is already valid.
      // Both are atomic because the event may arrive on a thread other than the one polling.
      bytes = std::string(p->rgvarg[0].pszVal).size();
      got = true;
    }
    return kiv::S_OK;
  }
  std::atomic<bool> got{false};
  std::atomic<size_t> bytes{0};
};

}  // namespace

int main(int argc, char** argv) {
  const char* path = argc > 1 ? argv[1] : KIV_CHANNEL_LIST_LIBRARY;
  // RTLD_NOW resolves the library's functions at once, so a missing symbol fails here and not in
  // the middle of the run.
  void* lib = dlopen(path, RTLD_NOW | RTLD_LOCAL);
  if (!lib) {
    std::fprintf(stderr, "host: %s\n", dlerror());
    return 1;
  }
  auto get = reinterpret_cast<kiv::DllGetClassObjectFn>(dlsym(lib, "DllGetClassObject"));
  kiv::IClassFactory* factory = nullptr;
  kiv::IChannelList* cl = nullptr;
  // The tests run in order and stop at the first failure: `get` is called only if it was found,
  // and `factory` is used only after it was obtained.
  if (!get ||
      kiv::Failed(get(kiv::CLSID_ChannelList, kiv::IID_IClassFactory,
                      reinterpret_cast<void**>(&factory))) ||
      kiv::Failed(
          factory->CreateInstance(nullptr, kiv::IID_IChannelList, reinterpret_cast<void**>(&cl)))) {
    std::fprintf(stderr, "host: cannot create ChannelList\n");
    return 1;
  }
  factory->Release();
  kiv::IConnectionPointContainer* cpc = nullptr;
  kiv::IConnectionPoint* cp = nullptr;
  kiv::DWORD cookie = 0;
  Sink sink;
  // The result is not tested directly; `cpc` starts as null, and the next condition checks it.
  cl->QueryInterface(kiv::IID_IConnectionPointContainer, reinterpret_cast<void**>(&cpc));
  if (!cpc || kiv::Failed(cpc->FindConnectionPoint(kiv::DIID__IChannelListEvents, &cp)) ||
      kiv::Failed(cp->Advise(&sink, &cookie))) {
    std::fprintf(stderr, "host: cannot advise\n");
    return 1;
  }
  // Started only after the sink is advised, so that the first list cannot arrive unnoticed.
  cl->Start(kiv::kStartFileService | kiv::kStartLive);
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  // Looks every 50 ms and leaves early once a list has come; the steady clock keeps the limit
  // unaffected by changes of the system time.
  while (!sink.got && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  // Work is stopped and the sink disconnected before the interfaces are released. This runs on a
  // timeout too, as the outcome is judged only afterwards.
  cl->Stop();
  cp->Unadvise(cookie);
  cp->Release();
  cpc->Release();
  cl->Release();
  if (!sink.got) {
    std::fprintf(stderr, "host: no channel list\n");
    return 1;
  }
  std::printf("host: OnGet with %zu bytes\n", sink.bytes.load());
  return 0;
}
