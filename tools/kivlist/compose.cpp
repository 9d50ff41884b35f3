// kivlist compose: parses a fixed, a time-varying and a frequently-varying
// list into one store and writes the composed channel list to standard
// output, byte for byte as the host would receive it with OnGet.
#include "compose/compose.h"

#include <cstdio>
#include <memory>
#include <string>

#include "platform/terminal.h"
#include "tools/kivlist/command.h"
#include "tools/kivlist/list_session.h"
#include "tools/kivlist/terminal_text.h"

namespace {

constexpr char kAbout[] =
    "Parses the three list files (gzip or plain) in the order fixed, time-varying,\n"
    "frequently-varying and writes the composed channel list to standard output.\n";
constexpr char kAboutEnd[] =
    " --log writes the\n"
    "diagnostic logs into the current directory.\n"
    "\n"
    "Exit status: 0 at least one channel published, 3 none published (the list is\n"
    "still written), 1 a file cannot be read or parsed, 2 wrong usage.";

int RunCompose(const kivlist::ListOptions& o) {
  kivlist::ListSession session;
  std::string error;
  if (!session.Open(o, false, &error)) {
    kivlist::PrintError("kivlist compose: " + error + "\n");
    return 1;
  }
  // The service's item waits for all three lists before it composes; offline
  // they are all parsed by now.
  ComposeReport report;
  report.wantText = true;
  Compose(session.store(), session.context(), &report);
  if (!report.composed) {
    std::fprintf(stderr, "kivlist compose: the list could not be composed\n");
    return 1;
  }
  // The list's own bytes: binary standard output, so that Windows writes no CR
  // before each LF.
  if (!plat::SetBinaryStdout()) {
    std::fprintf(stderr, "kivlist compose: cannot switch standard output to binary\n");
    return 1;
  }
  if (std::fwrite(report.text.data(), 1, report.text.size(), stdout) != report.text.size() ||
      std::fflush(stdout) != 0) {
    std::fprintf(stderr, "kivlist compose: cannot write standard output\n");
    return 1;
  }
  return report.published > 0 ? 0 : 3;
}

kivlist::Registration reg("compose", "compose the channel list from three list files",
                          [](CLI::App* app) -> kivlist::RunFn {
                            auto o = std::make_shared<kivlist::ListOptions>();
                            app->footer(std::string(kAbout) + kivlist::kViewerOptionsHelp +
                                        kAboutEnd);
                            kivlist::AddListOptions(app, o.get(), false);
                            app->add_flag("--log", o->log,
                                          "write the diagnostic logs into the current directory");
                            return [o] { return RunCompose(*o); };
                          });

}  // namespace
