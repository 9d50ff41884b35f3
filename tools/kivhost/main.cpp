// kivhost: a small host for the channel list library. It loads the shared
// library, creates a ChannelList object, advises an event sink, starts the
// service and prints the events as they arrive.
//
//   kivhost --demo            temporary prefix, stand-in file service serving the
//                             sample lists; waits for the first composed list
//   kivhost [--flags N] [--seconds S] [--lib PATH] [--out FILE]
//                             uses the prefix as it is (KIV_PREFIX or default)
#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "component/ids.h"
#include "component/interfaces.h"
#include "platform/clock.h"
#include "platform/codepage.h"
#include "platform/display.h"
#include "platform/file.h"
#include "platform/ini.h"
#include "platform/library.h"
#include "platform/paths.h"
#include "platform/registry.h"
#include "platform/thread.h"
#include "tools/kivhost/demo_setup.h"

namespace {

std::mutex g_print;

// Element text as a person reads it: the five named references undone.
std::string Unescape(std::string s) {
  static const struct {
    const char* ref;
    char c;
  } kRefs[] = {{"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}, {"&amp;", '&'}};
  for (const auto& r : kRefs) {
    for (size_t p = 0; (p = s.find(r.ref, p)) != std::string::npos; ++p) {
      s.replace(p, std::strlen(r.ref), 1, r.c);
    }
  }
  return s;
}

class PrintingSink : public IDispatch {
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
  ULONG Release() override { return --refs_; }
  HRESULT GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
  HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT GetIDsOfNames(REFIID, char16_t**, UINT, LCID, DISPID*) override { return E_NOTIMPL; }

  HRESULT Invoke(DISPID id, REFIID, LCID, uint16_t, DISPPARAMS* p, VARIANT*, EXCEPINFO*,
                 UINT*) override {
    std::lock_guard<std::mutex> lk(g_print);
    switch (id) {
      case DISPID_OnGet:
        if (p->cArgs >= 1 && p->rgvarg[0].vt == VT_LPSTR && p->rgvarg[0].pszVal) {
          OnGet(p->rgvarg[0].pszVal);
        }
        break;
      case DISPID_OnFail:
        std::printf("OnFail: a list download is overdue\n");
        ++fails;
        break;
      case DISPID_OnDnMessage:
        if (p->cArgs >= 2) {
          const char* info = p->rgvarg[0].pszVal ? p->rgvarg[0].pszVal : "";
          std::printf("OnDnMessage(%d, %s)\n", p->rgvarg[1].lVal,
                      plat::ToUtf8ForDisplay(info, 936).c_str());
        }
        break;
      case DISPID_OnProgress:
        if (p->cArgs >= 1) std::printf("OnProgress(%.3f)\n", p->rgvarg[0].dblVal);
        break;
      default:
        break;
    }
    std::fflush(stdout);
    return S_OK;
  }

  std::string lastList;
  std::atomic<int> lists{0};
  std::atomic<int> fails{0};
  plat::Handle got = plat::CreateEvent(true, false);

 private:
  void OnGet(const char* xml) {
    lastList = xml;
    int channels = 0;
    for (const char* s = xml; (s = std::strstr(s, "<Channel>")) != nullptr; s += 9) ++channels;
    std::printf("OnGet: %zu bytes, %d channels\n", lastList.size(), channels);
    int shown = 0;
    for (const char* s = xml; shown < 5 && (s = std::strstr(s, "<Name>")) != nullptr; ++shown) {
      s += 6;
      const char* e = std::strstr(s, "</Name>");
      if (!e) break;
      std::printf("  %s\n", plat::ToUtf8ForDisplay(Unescape(std::string(s, e)), 936).c_str());
      s = e;
    }
    ++lists;
    plat::SetEvent(got);
  }
  std::atomic<ULONG> refs_{1};
};

struct Options {
  bool demo = false;
  long flags = 1 | 4;
  long seconds = 60;
  std::string lib;
  std::string out;
};

bool Parse(int argc, char** argv, Options* o) {
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto next = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
    if (a == "--demo") {
      o->demo = true;
    } else if (a == "--flags" && i + 1 < argc) {
      o->flags = std::strtol(next(), nullptr, 0);
    } else if (a == "--seconds" && i + 1 < argc) {
      o->seconds = std::strtol(next(), nullptr, 10);
    } else if (a == "--lib" && i + 1 < argc) {
      o->lib = next();
    } else if (a == "--out" && i + 1 < argc) {
      o->out = next();
    } else {
      std::fprintf(stderr,
                   "usage: kivhost [--demo] [--flags N] [--seconds S] [--lib PATH] [--out FILE]\n"
                   "  --demo     run against the sample lists in a temporary prefix\n"
                   "  --flags    Start flags (default 5: P2P file service, live lists)\n"
                   "  --seconds  how long to wait for the first channel list (default 60)\n"
                   "  --lib      path of libKivChannelListGet.so\n"
                   "  --out      write the last composed list there\n");
      return false;
    }
  }
  return true;
}

// Runs the host's message loop until the sink has a list or the time is up.
bool WaitForList(PrintingSink& sink, long seconds) {
  uint64_t end = plat::GetTickCount64() + static_cast<uint64_t>(seconds) * 1000;
  while (plat::GetTickCount64() < end) {
    uint32_t r = plat::MsgWaitForMultipleObjects(1, &sink.got, false, 200, plat::QS_ALLINPUT);
    if (r == plat::WAIT_OBJECT_0) return true;
    plat::Message m;
    while (plat::PeekMessage(&m, true)) plat::DispatchMessage(m);
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  Options opt;
  if (!Parse(argc, argv, &opt)) return 2;
  kivhost::DemoSetup demo;
  if (opt.demo && !demo.Prepare(argv[0])) return 1;
  std::string lib = opt.lib.empty() ? kivhost::FindLibrary(argv[0]) : opt.lib;
  plat::HMODULE h = plat::LoadLibrary(lib.c_str());
  if (h == nullptr) {
    std::fprintf(stderr, "kivhost: cannot load %s\n", lib.c_str());
    return 1;
  }
  using GetClassFn = HRESULT (*)(REFCLSID, REFIID, void**);
  auto getClass = reinterpret_cast<GetClassFn>(plat::GetProcAddress(h, "DllGetClassObject"));
  IClassFactory* factory = nullptr;
  IChannelList* cl = nullptr;
  if (!getClass ||
      FAILED(getClass(CLSID_ChannelList, IID_IClassFactory, reinterpret_cast<void**>(&factory))) ||
      FAILED(factory->CreateInstance(nullptr, IID_IChannelList, reinterpret_cast<void**>(&cl)))) {
    std::fprintf(stderr, "kivhost: cannot create the ChannelList object\n");
    return 1;
  }
  factory->Release();
  IConnectionPointContainer* cpc = nullptr;
  IConnectionPoint* cp = nullptr;
  PrintingSink sink;
  DWORD cookie = 0;
  cl->QueryInterface(IID_IConnectionPointContainer, reinterpret_cast<void**>(&cpc));
  if (!cpc || FAILED(cpc->FindConnectionPoint(DIID__IChannelListEvents, &cp)) ||
      FAILED(cp->Advise(&sink, &cookie))) {
    std::fprintf(stderr, "kivhost: cannot advise the event sink\n");
    return 1;
  }
  std::printf("Start(%ld) = 0x%08X\n", opt.flags,
              static_cast<unsigned>(cl->Start(static_cast<BOOL>(opt.flags))));
  bool got = WaitForList(sink, opt.seconds);
  cl->Stop();
  cp->Unadvise(cookie);
  cp->Release();
  cpc->Release();
  cl->Release();
  if (got && !opt.out.empty()) {
    std::lock_guard<std::mutex> lk(g_print);
    plat::WriteWholeFileAtomic(opt.out, sink.lastList);
  }
  if (!got) {
    std::fprintf(stderr, "kivhost: no channel list within %ld s\n", opt.seconds);
    return 1;
  }
  std::printf("kivhost: received %d channel list(s)\n", sink.lists.load());
  return 0;
}
