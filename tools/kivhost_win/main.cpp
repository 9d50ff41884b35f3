// kivhost.exe: the channel-list host as a Windows program. It creates
// ChannelList through the system's component model (CoInitialize apartment,
// CLSIDFromProgID, CoCreateInstance in-process), advises an IDispatch sink on
// the _IChannelListEvents connection point, calls Start, runs a message loop
// while it waits for the lists, then Stop, Unadvise, Release and
// CoUninitialize. `kivhost --help` lists the options and exit statuses.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "component/ids.h"
#include "component/interfaces.h"
#include "platform/thread.h"
#include "platform/win32_headers.h"
#include "tools/kivhost_win/demo_setup.h"
#include "tools/kivhost_win/event_sink.h"

namespace kivhostwin {
namespace {

// Arguments are parsed first, the demo registration runs if asked for, and only then is the COM
// apartment opened for RunHost. RunHost creates the component, connects the sink that Host owns,
// and makes one or two rounds of Start, wait and Stop. Events collect in the sink;
// Host::WaitForLists takes them out between window messages and passes each to Host::Handle, which
// prints it and counts the lists. That count, the outFailed flag and the time limit decide when a
// wait ends.
enum ExitStatus : int {
  kExitOk = 0,
  kExitFailure = 1,   // creation, Advise or --out failed, or the module stayed loaded
  kExitUsage = 2,     // wrong arguments
  kExitNotSetUp = 3,  // the component is not registered, or --demo could not register it
  kExitNoList = 4,    // no list before --timeout
};

constexpr char kHelp[] =
    "usage: kivhost [--demo | --register] [--source URL] [--module] [--vod] [--flags N]\n"
    "               [--once] [--restart] [--timeout S] [--out FILE] [--print]\n"
    "Creates KivChannelListGet.ChannelList, advises an event sink, calls Start and\n"
    "shows the events until the first list (--once), a time limit or forever.\n"
    "  --demo      registers KivChannelListGet.dll and the stand-ins (vorl.dll,\n"
    "              zmod.dll) found beside kivhost.exe or in the build tree, points\n"
    "              them at the sample lists (or --source) and runs --once\n"
    "  --register  the registration of --demo only\n"
    "  --source U  base URL of the list files for --demo/--register (http://,\n"
    "              https:// or file:///)\n"
    "  --module    fetch through the download module (default: the file service)\n"
    "  --vod       the on-demand family (default: live)\n"
    "  --flags N   the Start flags as a number (bit 0 file service, bit 1 download\n"
    "              module, bit 2 live, bit 3 on demand); overrides --module/--vod\n"
    "  --once      Stop after the first list\n"
    "  --restart   after the first list: Stop, Start again, and wait for another\n"
    "  --timeout S give up after S seconds (default 60 with --demo or --once)\n"
    "  --out FILE  writes each list to FILE, exactly as OnGet delivers it\n"
    "  --print     writes each list to standard output\n"
    "Exit status: 0 done, 1 failure, 2 usage, 3 not registered, 4 no list in time.\n";

// A negative flags or timeout means that the option was not given. ParseOptions replaces such a
// timeout, and RunHost works out the flags from module and vod.
struct Options {
  bool demo = false;
  bool registerOnly = false;
  bool module = false;
  bool vod = false;
  long flags = -1;
  bool once = false;
  bool restart = false;
  double timeout = -1;
  bool print = false;
  std::string source;
  std::string out;
};

// Returns the exit status to end with, or -1 to go on. Help returns 0, so the caller must test for
// >= 0 and not for nonzero.
int ParseOptions(int argc, char** argv, Options* o) {
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    // Takes the next argument by advancing the loop's own i, so the loop does not read it again as
    // an option.
    auto value = [&](const char* what) -> const char* {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "kivhost: %s needs %s\n%s", a.c_str(), what, kHelp);
        return nullptr;
      }
      return argv[++i];
    };
    const char* v = nullptr;
    if (a == "--help" || a == "-h") {
      std::fputs(kHelp, stdout);
      return kExitOk;
    } else if (a == "--demo") {
      o->demo = true;
    } else if (a == "--register") {
      o->registerOnly = true;
    } else if (a == "--module") {
      o->module = true;
    } else if (a == "--vod") {
      o->vod = true;
    } else if (a == "--once") {
      o->once = true;
    } else if (a == "--restart") {
      o->restart = true;
    } else if (a == "--print") {
      o->print = true;
    } else if (a == "--source" || a == "--out" || a == "--flags" || a == "--timeout") {
      if ((v = value("a value")) == nullptr) return kExitUsage;
      char* end = nullptr;
      if (a == "--source") {
        o->source = v;
      } else if (a == "--out") {
        o->out = v;
      } else if (a == "--flags") {
        // Base 0 accepts 10, 0xA and 012 for the same flags.
        o->flags = std::strtol(v, &end, 0);
      } else {
        o->timeout = std::strtod(v, &end);
      }
      // end stays null for --source and --out, which skip this test. For numbers, 5x stops at the
      // x, and an empty argument leaves end at v. An explicit -1 passes and counts as not given.
      if (end != nullptr && (*end != '\0' || end == v || o->flags < -1 || o->timeout < -1)) {
        std::fprintf(stderr, "kivhost: %s: not a number: %s\n%s", a.c_str(), v, kHelp);
        return kExitUsage;
      }
    } else {
      std::fprintf(stderr, "kivhost: unknown option %s\n%s", a.c_str(), kHelp);
      return kExitUsage;
    }
  }
  // This must come before the timeout default, so that --demo alone gets 60 seconds. Without
  // --once or --restart the default is 0, which WaitForLists takes as no limit.
  if (o->demo) o->once = true;
  if (o->timeout < 0) o->timeout = o->once || o->restart ? 60 : 0;
  return -1;
}

size_t Count(const std::string& text, const char* what) {
  size_t n = 0;
  // The search resumes after each match, so matches do not overlap. what must not be empty, or p
  // would never advance.
  for (size_t p = 0; (p = text.find(what, p)) != std::string::npos; p += std::strlen(what)) ++n;
  return n;
}

bool WriteFile(const std::string& path, const std::string& data) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  bool ok = std::fwrite(data.data(), 1, data.size(), f) == data.size();
  // Buffered data may reach the disk only at fclose, so its result counts too. It stands first so
  // that the file is closed even after a short write.
  return std::fclose(f) == 0 && ok;
}

// Create it on the thread that calls WaitForLists, because the sink is given the id of the
// constructing thread. The options are kept by reference and must outlive the host.
class Host {
 public:
  explicit Host(const Options& o) : o_(o), sink_(::GetCurrentThreadId()) {}

  // Waits in a message loop until `lists` lists have arrived in all, or the
  // time limit. False when the time ran out.
  bool WaitForLists(int lists, ULONGLONG startTick);
  bool outFailed = false;
  int received = 0;
  EventSink& Sink() { return sink_; }

 private:
  void Handle(const HostEvent& e, ULONGLONG startTick);

  const Options& o_;
  EventSink sink_;
  // Starts at -1 so that a first progress of 0% is still printed.
  int lastPercent_ = -1;
};

void Host::Handle(const HostEvent& e, ULONGLONG startTick) {
  switch (e.id) {
    case DISPID_OnGet: {
      ++received;
      double s = static_cast<double>(::GetTickCount64() - startTick) / 1000.0;
      std::printf("list %d, %.1f s after Start: %zu channels, %zu bytes", received, s,
                  Count(e.text, "<Channel>"), e.text.size());
      if (!o_.out.empty()) {
        if (WriteFile(o_.out, e.text)) {
          std::printf("; written to %s", o_.out.c_str());
        } else {
          outFailed = true;
          std::printf("; cannot write %s", o_.out.c_str());
        }
      }
      std::printf("\n");
      if (o_.print) std::fwrite(e.text.data(), 1, e.text.size(), stdout);
      break;
    }
    case DISPID_OnDnMessage:
      if (e.state != 2) std::printf("message %d: %s\n", e.state, e.text.c_str());  // 2: heartbeat
      break;
    case DISPID_OnProgress: {
      // Adding 0.5 makes the truncating cast round to nearest: 0.426 gives 43.1 and so 43. Repeats
      // of the same percentage are not printed.
      int percent = static_cast<int>(e.fraction * 100.0 + 0.5);
      if (percent != lastPercent_) std::printf("progress %d%%\n", percent);
      lastPercent_ = percent;
      break;
    }
    case DISPID_OnFail:
      std::printf("OnFail: a list is overdue\n");
      break;
    default:
      std::printf("event %ld\n", static_cast<long>(e.id));
  }
  std::fflush(stdout);
}

bool Host::WaitForLists(int lists, ULONGLONG startTick) {
  // The limit runs from startTick, which RunHost takes before Start, so time spent inside Start
  // counts. A timeout of 2.5 ends 2500 ms after it; a deadline of 0 stands for none.
  ULONGLONG deadline = o_.timeout > 0 ? startTick + static_cast<ULONGLONG>(o_.timeout * 1000) : 0;
  while (received < lists && !outFailed) {
    ULONGLONG now = ::GetTickCount64();
    if (deadline != 0 && now >= deadline) return false;
    // Waits at most half a second, so the sink is looked at again even if no message wakes the
    // thread. With 200 ms left it waits 200.
    DWORD wait =
        deadline == 0 ? 500 : static_cast<DWORD>(deadline - now < 500 ? deadline - now : 500);
    ::MsgWaitForMultipleObjects(0, nullptr, FALSE, wait, plat::QS_ALLINPUT);
    MSG msg;
    // Empties the whole queue, since the wait above does not wake for messages that were already
    // there when the queue was last examined.
    while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      ::TranslateMessage(&msg);
      ::DispatchMessageW(&msg);
    }
    for (const HostEvent& e : sink_.Take()) Handle(e, startTick);
  }
  return true;
}

// Releases an interface pointer at the end of the scope.
template <class T>
struct Ref {
  // Fill a Ref only once, as neither Out nor &p releases an earlier pointer, and do not copy it,
  // or both copies would release the same one.
  T* p = nullptr;
  ~Ref() { Clear(); }
  void Clear() {
    if (p != nullptr) p->Release();
    p = nullptr;
  }
  void** Out() { return reinterpret_cast<void**>(&p); }
};

int RunHost(const Options& o) {
  // With no options this is 1 | 4 = 5; --module with --vod gives 2 | 8 = 10.
  long flags = o.flags >= 0 ? o.flags : (o.module ? 2 : 1) | (o.vod ? 8 : 4);
  // The message queue of this thread exists before any event is posted to it.
  MSG peek;
  ::PeekMessageW(&peek, nullptr, 0, 0, PM_NOREMOVE);

  CLSID clsid;
  HRESULT hr = ::CLSIDFromProgID(L"KivChannelListGet.ChannelList", &clsid);
  if (FAILED(hr)) {
    std::fprintf(stderr,
                 "kivhost: KivChannelListGet.ChannelList is not registered (0x%08lX); run\n"
                 "  wine regsvr32 KivChannelListGet.dll   or   kivhost --demo\n",
                 static_cast<unsigned long>(hr));
    return kExitNotSetUp;
  }
  // Declared outside the block below so that the sink outlives the connection and its reference
  // count can be read after the Refs have released theirs.
  Host host(o);
  int status = kExitOk;
  {
    Ref<IChannelList> list;
    hr = ::CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IChannelList, list.Out());
    if (FAILED(hr)) {
      std::fprintf(stderr, "kivhost: CoCreateInstance failed: 0x%08lX\n",
                   static_cast<unsigned long>(hr));
      return kExitFailure;
    }
    Ref<IConnectionPointContainer> cpc;
    Ref<IConnectionPoint> cp;
    DWORD cookie = 0;
    if (FAILED(hr = list.p->QueryInterface(IID_IConnectionPointContainer, cpc.Out())) ||
        FAILED(hr = cpc.p->FindConnectionPoint(DIID__IChannelListEvents, &cp.p)) ||
        FAILED(hr = cp.p->Advise(&host.Sink(), &cookie))) {
      std::fprintf(stderr, "kivhost: cannot advise the event sink: 0x%08lX\n",
                   static_cast<unsigned long>(hr));
      return kExitFailure;
    }
    std::printf("kivhost: ChannelList created, sink advised (cookie %lu), Start(%ld)\n",
                static_cast<unsigned long>(cookie), flags);
    int rounds = o.restart ? 2 : 1;
    for (int round = 1; round <= rounds && status == kExitOk; ++round) {
      ULONGLONG start = ::GetTickCount64();
      hr = list.p->Start(flags);
      if (FAILED(hr)) {
        std::printf("kivhost: Start returned 0x%08lX (the download module could not be loaded)\n",
                    static_cast<unsigned long>(hr));
      }
      bool wait = o.once || o.restart;
      // received carries over between rounds: after one list, the second round waits for a total
      // of 2. Without --once or --restart the target is out of reach in practice, so the time
      // limit or a failed write ends the wait.
      if (!host.WaitForLists(wait ? host.received + 1 : 1 << 30, start)) {
        std::printf("kivhost: no list within %.0f s\n", o.timeout);
        if (wait) status = kExitNoList;
      }
      list.p->Stop();
      if (round < rounds) std::printf("kivhost: stopped; Start again\n");
    }
    if (host.outFailed) status = kExitFailure;
    cp.p->Unadvise(cookie);
  }
  // The last Release has run: the module may go now.
  ::CoFreeUnusedLibraries();
  bool unloaded = ::GetModuleHandleW(L"KivChannelListGet.dll") == nullptr;
  std::printf("kivhost: %d list(s) received; module unloaded after the last Release: %s\n",
              host.received, unloaded ? "yes" : "no");
  // The component should have given back its references by now, leaving one. A higher count
  // replaces the status found so far, even kExitNoList.
  if (host.Sink().References() != 1) {
    std::printf("kivhost: the sink still holds %lu references\n",
                static_cast<unsigned long>(host.Sink().References()));
    status = kExitFailure;
  }
  return status;
}

}  // namespace
}  // namespace kivhostwin

int main(int argc, char** argv) {
  using namespace kivhostwin;
  Options o;
  int parsed = ParseOptions(argc, argv, &o);
  if (parsed >= 0) return parsed;
  if (o.demo || o.registerOnly) {
    DemoFiles files;
    if (!FindDemoFiles(&files) || !RegisterDemo(files, o.source)) return kExitNotSetUp;
    if (o.registerOnly) return kExitOk;
  }
  HRESULT hr = ::CoInitialize(nullptr);
  if (FAILED(hr)) {
    std::fprintf(stderr, "kivhost: CoInitialize failed: 0x%08lX\n", static_cast<unsigned long>(hr));
    return kExitFailure;
  }
  // RunHost has released its interfaces by the time it returns, as must happen before
  // CoUninitialize.
  int status = RunHost(o);
  ::CoUninitialize();
  return status;
}
