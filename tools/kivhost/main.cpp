// kivhost: a host for the channel list library, run the way its users run a
// host. It creates ChannelList through the registry, advises a sink that posts
// the events to this thread, starts the service with the flags the options
// name and shows what happens until the first list (--once), a time limit, or
// Ctrl-C / SIGTERM. `kivhost --help` lists the options and exit statuses.
#include <cstdio>
#include <string>

#include "component/ids.h"
#include "component/interfaces.h"
#include "platform/clock.h"
#include "platform/codepage.h"
#include "platform/console.h"
#include "platform/display.h"
#include "platform/file.h"
#include "platform/thread.h"
#include "tools/kivhost/component_loader.h"
#include "tools/kivhost/demo_setup.h"
#include "tools/kivhost/event_sink.h"
#include "tools/kivhost/event_view.h"
#include "tools/kivhost/list_summary.h"
#include "tools/kivhost/message_boxes.h"
#include "tools/kivhost/options.h"
#include "tools/kivhost/preflight.h"

namespace kivhost {
namespace {

// One decimal is kept, so 1340 ms reads "1.3 s".
std::string Seconds(uint64_t ms) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.1f s", static_cast<double>(ms) / 1000.0);
  return buf;
}

// The events as the host thread dispatches them.
class Host : public HostEvents {
 public:
  Host(const Options& o, EventView* view, uint64_t startTick)
      : o_(o), view_(view), start_(startTick), codePage_(plat::GetACP()) {}

  void OnList(std::string xml) override {
    // Once the run is over, a late list must change neither the count nor the --out file, since
    // Run reads both outcomes afterwards.
    if (done_) return;
    ++lists_;
    std::string line = "list " + std::to_string(lists_) + ", " +
                       Seconds(plat::GetTickCount64() - start_) +
                       " after Start: " + Describe(Summarize(xml));
    // The file is written before the line is shown, so that the line can say whether it got there.
    // A failed write still shows the summary, then ends the run, and Run turns outFailed_ into
    // kExitFailure.
    if (!o_.out.empty()) {
      if (plat::WriteWholeFileAtomic(o_.out, xml)) {
        line += "; written to " + o_.out;
      } else {
        view_->Line(line);
        view_->Line("kivhost: cannot write " + o_.out);
        outFailed_ = done_ = true;
        return;
      }
    }
    view_->Line(line);
    if (o_.print) {
      // The XML goes out by length, byte for byte, and is flushed at once so that a reader on a
      // pipe gets the whole list while kivhost keeps running.
      std::fwrite(xml.data(), 1, xml.size(), stdout);
      std::fflush(stdout);
    }
    if (o_.once) done_ = true;
  }
  void OnFail() override { view_->Fail(); }
  void OnDnMessage(int code, std::string info) override {
    view_->DnMessage(code, plat::ToUtf8ForDisplay(info, codePage_));
  }
  void OnProgress(double fraction) override { view_->Progress(fraction); }

  bool done() const { return done_; }
  int lists() const { return lists_; }
  bool outFailed() const { return outFailed_; }

 private:
  // The options and the view are borrowed. Both must outlive this object; in Run the view is
  // declared before the host and is therefore destroyed after it.
  const Options& o_;
  EventView* view_;
  uint64_t start_;
  uint32_t codePage_;
  int lists_ = 0;
  bool done_ = false;
  bool outFailed_ = false;
};

// Loads the library: from --lib, else through the registry. --demo registers
// the library beside kivhost in its temporary prefix first.
bool Load(const Options& o, const char* argv0, LoadedComponent* comp, int* status) {
  std::string error;
  if (o.demo) {
    // This holder serves registration and goes out of scope before the real load. With --demo,
    // --lib picks the library to register, while comp still takes the registry route.
    LoadedComponent reg;
    if (!reg.LoadFile(o.lib.empty() ? FindLibrary(argv0) : o.lib, &error) ||
        FAILED(reg.Register())) {
      std::fprintf(stderr, "kivhost: cannot register the library in the demo prefix: %s\n",
                   error.c_str());
      *status = kExitFailure;
      return false;
    }
  }
  bool notRegistered = false;
  // A direct load needs --lib without --demo; the other three combinations go through the
  // registry. LoadRegistered alone can set notRegistered, which separates exit status 3 from 1. On
  // success *status is left as the caller set it.
  bool ok = !o.lib.empty() && !o.demo ? comp->LoadFile(o.lib, &error)
                                      : comp->LoadRegistered(&error, &notRegistered);
  if (!ok) {
    std::fprintf(stderr, "kivhost: %s\n", error.c_str());
    *status = notRegistered ? kExitNotSetUp : kExitFailure;
  }
  return ok;
}

// Handles --register by itself: no demo prefix, no preflight and no message loop. A load failure
// and a failed DllRegisterServer both end in kExitFailure, told apart by the message.
int RegisterOnly(const Options& o, const char* argv0) {
  LoadedComponent comp;
  std::string error;
  const std::string lib = o.lib.empty() ? FindLibrary(argv0) : o.lib;
  if (!comp.LoadFile(lib, &error)) {
    std::fprintf(stderr, "kivhost: %s\n", error.c_str());
    return kExitFailure;
  }
  HRESULT hr = comp.Register();
  if (FAILED(hr)) {
    std::fprintf(stderr, "kivhost: DllRegisterServer of %s failed with %s\n", lib.c_str(),
                 HrText(hr).c_str());
    return kExitFailure;
  }
  std::printf("kivhost: registered %s as %s in %s\n", comp.path().c_str(), kProgId,
              plat::PrefixDir().c_str());
  return kExitOk;
}

// Dispatches the posted events until the run is over.
void RunLoop(const Options& o, Host& host, uint64_t start) {
  // Seconds become whole milliseconds, so 2.5 gives 2500; 0 switches the limit off in the loop
  // condition.
  const uint64_t limit = static_cast<uint64_t>(o.timeout * 1000.0);
  while (!plat::StopRequested() && !host.done() &&
         (limit == 0 || plat::GetTickCount64() - start < limit)) {
    // The wait ends after 100 ms even with no message, because the stop request and the time limit
    // are tested between waits and an idle queue would otherwise hide them.
    plat::MsgWaitForMultipleObjects(0, nullptr, false, 100, plat::QS_ALLINPUT);
    // The queue is drained before the next wait. Testing done() ahead of each message keeps events
    // queued behind the final list from being dispatched.
    plat::Message m;
    while (!host.done() && plat::PeekMessage(&m, true)) plat::DispatchMessage(m);
  }
}

// Runs one session: set up, load, check the sibling library, advise, start, loop, then tear down
// in reverse. The early returns before Create need no release; after it, each exit has to release
// the interfaces obtained so far.
int Run(const Options& o, const char* argv0) {
  // Declared ahead of comp, so the demo setup is destroyed after the loaded library's holder.
  DemoSetup demo;
  if (o.demo && !demo.Prepare(argv0)) return kExitNotSetUp;
  LoadedComponent comp;
  int status = kExitOk;
  if (!Load(o, argv0, &comp, &status)) return status;
  // The module check needs the path of the library actually loaded, because it searches beside
  // that file; hence it comes after Load.
  const std::string missing = o.module ? CheckDownloadModule(comp.path()) : CheckFileService();
  if (!missing.empty()) {
    std::fprintf(stderr, "%s\n", missing.c_str());
    return kExitNotSetUp;
  }

  // With --print, standard output carries nothing but XML, so messages move to standard error.
  FILE* out = o.print ? stderr : stdout;
  // The download module's fetcher shows its message boxes on standard error.
  MessageBoxes boxes(o.module);
  // While standard error is captured, the view writes to the original stream; its own lines would
  // otherwise be read back and treated as the library's.
  if (o.print && boxes.stream()) out = boxes.stream();
  EventView view(out, plat::IsTerminal(out), ListFiles(o.vod));
  std::string error;
  IChannelList* cl = comp.Create(&error);
  if (cl == nullptr) {
    view.Line("kivhost: " + error);
    return kExitFailure;
  }
  // Taken before the sink is advised and Start is called, so both the times shown per list and the
  // --timeout limit include the duration of Start itself.
  const uint64_t start = plat::GetTickCount64();
  Host host(o, &view, start);
  // The sink lives on this stack frame and points at host, so it must be unadvised before Run
  // returns.
  PostingSink sink(&host);
  IConnectionPointContainer* cpc = nullptr;
  IConnectionPoint* cp = nullptr;
  DWORD cookie = 0;
  cl->QueryInterface(IID_IConnectionPointContainer, reinterpret_cast<void**>(&cpc));
  // The tests short-circuit: cpc is checked before it is used, and cp before Advise. Both pointers
  // begin as null, which lets the cleanup release just what was obtained.
  if (cpc == nullptr || FAILED(cpc->FindConnectionPoint(DIID__IChannelListEvents, &cp)) ||
      FAILED(cp->Advise(&sink, &cookie))) {
    view.Line("kivhost: cannot advise the event sink");
    if (cp) cp->Release();
    if (cpc) cpc->Release();
    cl->Release();
    return kExitFailure;
  }
  // Signals are caught before Start, so that an interrupt during the run ends the loop and still
  // reaches Stop and Unadvise.
  plat::CatchStopSignals();
  // The option is tested for presence, not for its value: --label 0 is a real call.
  if (o.label) cl->SetCurLabel(*o.label);
  // The defaults give 1 | 4 = 5; --module with --vod gives 2 | 8 = 10.
  const long flags = o.StartFlags();
  HRESULT hr = cl->Start(static_cast<BOOL>(flags));
  view.Line("kivhost: " + comp.path() + ", Start(" + std::to_string(flags) + ") = " + HrText(hr) +
            (o.module ? ", download module" : ", file service") +
            (o.vod ? ", on-demand" : ", live") + " lists");
  // A failed Start does not end the run. The loop goes on, and with --once and a timeout the
  // missing list decides the exit status.
  if (FAILED(hr) && o.module) {
    view.Line(
        "warning: Start could not load the download module; the library tries again at "
        "every fetch");
  }
  if (o.fresh) {
    LONG ret = 0;
    cl->Fresh(static_cast<ULONG>(*o.fresh), &ret);
  }
  RunLoop(o, host, start);

  const uint64_t stopBegin = plat::GetTickCount64();
  // The library is stopped while the sink is still connected, then disconnected, and the object
  // itself is released last.
  cl->Stop();
  cp->Unadvise(cookie);
  cp->Release();
  cpc->Release();
  cl->Release();
  // Events posted while the library stopped are dropped: the run is over.
  for (plat::Message m; plat::PeekMessage(&m, true);) {
  }
  view.Line("kivhost: stopped in " + Seconds(plat::GetTickCount64() - stopBegin) + " after " +
            std::to_string(host.lists()) + " channel list" + (host.lists() == 1 ? "" : "s") +
            (plat::StopRequested() ? " (interrupted)" : ""));
  view.EndBar();
  if (host.outFailed()) return kExitFailure;
  // The loop ends by a stop request, by done() or by the limit. With no list and no stop request,
  // the limit is what remains, so this is the case for status 4.
  if (o.once && host.lists() == 0 && !plat::StopRequested()) {
    std::fprintf(stderr, "kivhost: no channel list within %s\n",
                 Seconds(static_cast<uint64_t>(o.timeout * 1000)).c_str());
    return kExitNoList;
  }
  return kExitOk;
}

}  // namespace
}  // namespace kivhost

int main(int argc, char** argv) {
  kivhost::Options o;
  int status = kivhost::ParseOptions(argc, argv, &o);
  // Status 0 after --help also ends here; -1 alone means go on.
  if (status >= 0) return status;
  if (o.registerOnly) return kivhost::RegisterOnly(o, argv[0]);
  return kivhost::Run(o, argv[0]);
}
