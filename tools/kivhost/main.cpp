// kivhost: a host for the channel list library, run the way its users run a
// host, from one source on Linux and Windows. It creates ChannelList through
// the registry, advises a sink that queues the events for this thread, starts
// the service with the flags the options name and shows what happens until the
// first list (--once, --demo), the second (--restart), a time limit, or Ctrl-C
// / SIGTERM. `kivhost --help` lists the options and exit statuses.
#include <cstdio>
#include <string>

#include "component/ids.h"
#include "component/interfaces.h"
#include "platform/clock.h"
#include "platform/codepage.h"
#include "platform/console.h"
#include "platform/file.h"
#include "platform/terminal.h"
#include "platform/thread.h"
#include "tools/kivhost/component_loader.h"
#include "tools/kivhost/demo_setup.h"
#include "tools/kivhost/event_sink.h"
#include "tools/kivhost/event_view.h"
#include "tools/kivhost/list_summary.h"
#include "tools/kivhost/message_boxes.h"
#include "tools/kivhost/options.h"
#include "tools/kivhost/preflight.h"
#include "tools/kivhost/received_verdicts.h"
#include "tools/kivhost/refresh_note.h"
#include "tools/kivhost/terminal.h"

namespace kivhost {
namespace {

// One decimal is kept, so 1340 ms reads "1.3 s".
std::string Seconds(uint64_t ms) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.1f s", static_cast<double>(ms) / 1000.0);
  return buf;
}

// The events as the host thread takes them from the sink.
class Host : public HostEvents {
 public:
  Host(const Options& o, EventView* view, const ListChoice& lists)
      : o_(o), view_(view), lists_(lists), codePage_(plat::GetACP()) {}

  // A new Start: list times count from here.
  void Started() { start_ = plat::GetTickCount64(); }

  void OnList(std::string xml) override {
    if (Done()) return;
    ++lists_received_;
    const double now = Elapsed();
    const ListSummary summary = Summarize(xml);
    std::string line = "list " + std::to_string(lists_received_) + ", " +
                       Seconds(plat::GetTickCount64() - start_) +
                       " after Start: " + Describe(summary);
    if (!o_.out.empty()) {
      if (plat::WriteWholeFileAtomic(o_.out, xml)) {
        line += "; written to " + o_.out;
      } else {
        const std::string why = plat::LastSystemErrorText();
        view_->Line(line + view_->CachedCopyNote());
        view_->Line("kivhost: cannot write " + o_.out + ": " + why);
        outFailed_ = true;
        return;
      }
    }
    view_->Line(line + view_->CachedCopyNote());
    ShowVerdicts(summary.channels);
    if (o_.print) {
      std::fwrite(xml.data(), 1, xml.size(), stdout);
      std::fflush(stdout);
    }
    if (!Done() && !lists_.files.empty()) {
      const double began = view_->LastStart(lists_.files[0]);
      view_->Line(NextRefreshNote(lists_.files[0], !o_.label || *o_.label != 0,
                                  began >= 0 ? now - began : 0));
    }
  }
  void OnFail() override { view_->Fail(); }
  void OnDnMessage(int code, std::string info) override {
    view_->SetNow(Elapsed());
    // The library's own texts are code page 936; the file service's are the
    // system's.
    view_->DnMessage(code, ForTerminal(info, code == kDnStateListNotParsed ? 936 : codePage_));
  }
  void OnProgress(double fraction) override { view_->Progress(fraction); }

  // The run has what it waited for, or cannot go on.
  bool Done() const { return outFailed_ || (wanted_ > 0 && lists_received_ >= wanted_); }
  void Want(int lists) { wanted_ = lists; }
  int lists() const { return lists_received_; }
  bool outFailed() const { return outFailed_; }

 private:
  // Why the other channels are not in the list: the file service's cached
  // lists counted per rule in the viewer's context (the download module keeps
  // no copy to read again).
  void ShowVerdicts(size_t published) {
    if (o_.UsesModule()) {
      if (lists_received_ == 1) {
        view_->Line(
            "why: the download module keeps no copy of the lists to count per rule; the file "
            "service's run (--p2p) shows the counts, or kivlist explain --counts on the lists");
      }
      return;
    }
    VerdictCounts counts;
    std::string error;
    if (!CountReceivedVerdicts(lists_.files, lists_.vod, &counts, &error)) {
      view_->Line("why: the cached lists cannot be counted: " + ForTerminal(error, 936));
      return;
    }
    std::string line = VerdictLine(counts);
    if (counts[Verdict::kPublished] != published) {
      line += " (the cached lists changed since this list was composed)";
    }
    view_->Line(line);
  }

  double Elapsed() const { return static_cast<double>(plat::GetTickCount64() - first_) / 1000.0; }

  const Options& o_;
  EventView* view_;
  const ListChoice& lists_;
  uint32_t codePage_;
  uint64_t first_ = plat::GetTickCount64();
  uint64_t start_ = first_;
  int lists_received_ = 0;
  int wanted_ = 0;
  bool outFailed_ = false;
};

// Loads the library: from --lib, else through the registry (--demo has
// registered it, or found it registered).
bool Load(const Options& o, LoadedComponent* comp, int* status) {
  std::string error;
  bool notRegistered = false;
  bool ok = !o.lib.empty() && !o.demo ? comp->LoadFile(o.lib, &error)
                                      : comp->LoadRegistered(&error, &notRegistered);
  if (!ok) {
    std::fprintf(stderr, "kivhost: %s\n", error.c_str());
    *status = notRegistered ? kExitNotSetUp : kExitFailure;
  }
  return ok;
}

std::string RegistryPlace() {
#ifdef _WIN32
  return "the system's registry";
#else
  return plat::PrefixDir();
#endif
}

// The prefix and the registry file, before anything reads them: false (the
// reason printed) when the prefix is refused; a registry file read only in
// part is a warning.
bool PreflightPrefix() {
  const std::string refused = CheckPrefix();
  if (!refused.empty()) {
    std::fprintf(stderr, "%s\n", refused.c_str());
    return false;
  }
  const std::string partly = CheckRegistryFile();
  if (!partly.empty()) std::fprintf(stderr, "%s\n", partly.c_str());
  return true;
}

int RegisterOnly(const Options& o, const char* argv0) {
  if (!PreflightPrefix()) return kExitFailure;
  LoadedComponent comp;
  std::string error;
  const std::string lib = o.lib.empty() ? FindLibrary(argv0) : o.lib;
  if (lib.empty()) {
    std::fprintf(stderr, "kivhost: no library to register beside kivhost; give --lib PATH\n");
    return kExitFailure;
  }
  if (!comp.LoadFile(lib, &error)) {
    std::fprintf(stderr, "kivhost: %s\n", error.c_str());
    return kExitFailure;
  }
  HRESULT hr = comp.Register();
  if (FAILED(hr)) {
    std::fprintf(stderr,
                 "kivhost: DllRegisterServer of %s refused the registration: %s; HKEY_CLASSES_ROOT "
                 "in %s could not be written (on Windows register as an administrator, or "
                 "check who may write there)\n",
                 lib.c_str(), HrText(hr).c_str(), RegistryPlace().c_str());
    return kExitFailure;
  }
  std::printf("kivhost: registered %s as %s in %s\n", comp.path().c_str(), kProgId,
              RegistryPlace().c_str());
  return kExitOk;
}

// Takes the queued events until the host has what it waits for, the deadline
// (0: none) or a stop request. Window messages of the thread are dispatched
// meanwhile, as a host's apartment needs.
void RunLoop(Host& host, QueuedSink& sink, uint64_t deadline) {
  const plat::Handle ready = sink.ready();
  while (!plat::StopRequested() && !host.Done() &&
         (deadline == 0 || plat::GetTickCount64() < deadline)) {
    plat::MsgWaitForMultipleObjects(1, &ready, false, 100, plat::QS_ALLINPUT);
    plat::Message m;
    while (plat::PeekMessage(&m, true)) plat::DispatchMessage(m);
    sink.Deliver(&host, [&host] { return !host.Done(); });
  }
}

int Run(const Options& o, const char* argv0) {
  FILE* out = o.print ? stderr : stdout;
  if (o.print) {
    std::fflush(stdout);
    plat::SetBinaryStdout();
  }
  if (!o.out.empty()) {
    std::string why;
    if (!plat::ProbeWritable(o.out, &why)) {
      std::fprintf(stderr, "kivhost: cannot write --out %s: %s\n", o.out.c_str(), why.c_str());
      return kExitFailure;
    }
  }
  // From here on Ctrl-C ends the run through the loop, so that what --demo set
  // up is always taken back.
  plat::CatchStopSignals();
  Apartment apartment;
  if (!apartment.ok()) {
    std::fprintf(stderr, "kivhost: CoInitialize failed with %s\n", HrText(apartment.hr()).c_str());
    return kExitFailure;
  }
  DemoSetup demo;
  if (o.demo && !demo.Prepare(argv0, o.lib, o.source, out)) return kExitNotSetUp;
  // A refused prefix reads as an empty registry: say so rather than "not
  // registered".
  if (!PreflightPrefix()) return kExitNotSetUp;
  // The module is released before the demo's setup is taken back.
  LoadedComponent comp;
  int status = kExitOk;
  if (!Load(o, &comp, &status)) return status;
  const bool module = o.UsesModule();
  std::string missing = module ? CheckDownloadModule(comp.path()) : CheckFileService();
  if (missing.empty()) {
    missing = module ? CheckSettingLengths("zelvo\\XMLFactory", "download module")
                     : CheckSettingLengths("Zelvo.VORL", "file service");
  }
  if (!missing.empty()) {
    std::fprintf(stderr, "%s\n", missing.c_str());
    return kExitNotSetUp;
  }

  const long flags = o.StartFlags();
  const ListChoice lists = ChooseLists(flags);
  // The download module's fetcher shows its message boxes on standard error.
  MessageBoxes boxes(module);
  if (o.print && boxes.stream()) out = boxes.stream();
  EventView view(out, plat::IsTerminal(out), lists.files, lists.NotFoundHint());
  view.Line(lists.Describe());
  std::string error;
  IChannelList* cl = comp.Create(&error);
  if (cl == nullptr) {
    view.Line("kivhost: " + error);
    return kExitFailure;
  }
  Host host(o, &view, lists);
  QueuedSink sink;
  IConnectionPointContainer* cpc = nullptr;
  IConnectionPoint* cp = nullptr;
  DWORD cookie = 0;
  HRESULT hr = cl->QueryInterface(IID_IConnectionPointContainer, reinterpret_cast<void**>(&cpc));
  if (SUCCEEDED(hr)) hr = cpc->FindConnectionPoint(DIID__IChannelListEvents, &cp);
  if (SUCCEEDED(hr)) hr = cp->Advise(&sink, &cookie);
  if (FAILED(hr)) {
    view.Line("kivhost: cannot advise the event sink: " + HrText(hr));
    if (cp) cp->Release();
    if (cpc) cpc->Release();
    cl->Release();
    return kExitFailure;
  }
  if (o.label) cl->SetCurLabel(*o.label);
  const uint64_t first = plat::GetTickCount64();
  const uint64_t deadline = o.timeout > 0 ? first + static_cast<uint64_t>(o.timeout * 1000.0) : 0;
  const int rounds = o.restart ? 2 : 1;
  uint64_t stopTook = 0;
  for (int round = 1; round <= rounds; ++round) {
    host.Started();
    hr = cl->Start(static_cast<BOOL>(flags));
    view.Line("kivhost: " + comp.path() + ", Start(" + std::to_string(flags) + ") = " + HrText(hr) +
              (module ? ", download module" : ", file service") +
              (lists.vod ? ", on-demand" : ", live") + " lists");
    if (FAILED(hr) && module) {
      view.Line(
          "warning: Start could not load the download module; the library tries again at "
          "every fetch");
    }
    if (o.fresh) {
      LONG ret = 0;
      cl->Fresh(static_cast<ULONG>(*o.fresh), &ret);
    }
    host.Want(o.ListsWanted() == 0 ? 0 : round);
    RunLoop(host, sink, deadline);
    const uint64_t stopBegin = plat::GetTickCount64();
    cl->Stop();
    stopTook += plat::GetTickCount64() - stopBegin;
    // Events queued while the library stopped belong to the round that is over.
    sink.Clear();
    if (round < rounds && host.lists() >= round && !plat::StopRequested()) {
      view.Line("kivhost: stopped after list " + std::to_string(round) + "; Start again");
      continue;
    }
    break;
  }
  cp->Unadvise(cookie);
  cp->Release();
  cpc->Release();
  cl->Release();
  const bool unloaded = comp.Unload();
  const uint64_t ran = plat::GetTickCount64() - first;
  view.EndBar();  // nothing is drawn after the last line
  view.Line("kivhost: stopped " + Seconds(ran) + " after Start (Stop took " + Seconds(stopTook) +
            "), " + std::to_string(host.lists()) + " channel list" +
            (host.lists() == 1 ? "" : "s") + "; module unloaded after the last Release: " +
            (unloaded ? "yes" : "no") + (plat::StopRequested() ? " (interrupted)" : ""));
  if (host.outFailed()) return kExitFailure;
  if (sink.refs() != 1) {
    std::fprintf(stderr, "kivhost: the library still holds %lu references to the sink\n",
                 static_cast<unsigned long>(sink.refs() - 1));
    return kExitFailure;
  }
  if (o.ListsWanted() > host.lists()) {
    if (plat::StopRequested()) {
      std::fprintf(stderr, "kivhost: interrupted before channel list %d\n", host.lists() + 1);
    } else {
      std::fprintf(stderr, "kivhost: no channel list %d within %s\n", host.lists() + 1,
                   Seconds(static_cast<uint64_t>(o.timeout * 1000)).c_str());
    }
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
