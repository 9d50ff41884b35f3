/*
 * Declares the command line with CLI11, binds the options to the fields of Options and maps the
 * parse result to the status main acts on. Options not given leave their fields at the defaults,
 * so the caller sees a complete set either way.
 */
#include "tools/kivhost/options.h"

#include <CLI/CLI.hpp>

namespace kivhost {

int ParseOptions(int argc, char** argv, Options* o) {
  CLI::App app{
      "kivhost: a host for the channel list library. It creates ChannelList through the\n"
      "registry (ProgID KivChannelListGet.ChannelList -> CLSID -> InprocServer32), starts it\n"
      "and shows the events: download messages, progress, overdue warnings and a summary of\n"
      "every channel list. Ctrl-C or SIGTERM stops it cleanly.",
      "kivhost"};
  app.get_formatter()->column_width(28);
  // These two flags are accepted so that the defaults can be spelled out and conflicts caught.
  // Their values are not passed on: the default is simply module or vod staying false.
  bool p2pFlag = false, liveFlag = false;
  auto* p2p = app.add_flag("--p2p", p2pFlag, "fetch through the file service (the default)");
  auto* module = app.add_flag("--module", o->module, "fetch through the download module");
  // Giving both flags of a pair is a parse error and ends in kExitUsage, so StartFlags gets one
  // fetch path and one list family.
  p2p->excludes(module);
  module->excludes(p2p);
  auto* live = app.add_flag("--live", liveFlag, "the live lists (the default)");
  auto* vod = app.add_flag("--vod", o->vod, "the on-demand lists");
  live->excludes(vod);
  vod->excludes(live);
  app.add_flag("--once", o->once, "stop after the first channel list");
  app.add_option("--out", o->out, "write every channel list to FILE (replaced atomically)")
      ->type_name("FILE");
  app.add_flag("--print", o->print,
               "write every channel list to standard output (messages go to standard error)");
  // Bound to an optional, so --fresh 0 stays distinct from no --fresh at all.
  app.add_option("--fresh", o->fresh, "call Fresh(N) after Start (1 = refresh the lists now)")
      ->type_name("N");
  app.add_option("--label", o->label, "call SetCurLabel(0|1) before Start")
      ->check(CLI::IsMember({0, 1}));
  // Zero passes the check and means no limit. Negative values must be refused here because
  // main.cpp converts the number to an unsigned millisecond count.
  app.add_option("--timeout", o->timeout,
                 "stop after S seconds (with --once: give up, exit status 4)")
      ->type_name("S")
      ->check(CLI::NonNegativeNumber);
  app.add_option("--lib", o->lib, "load the library from PATH instead of through the registry")
      ->type_name("PATH");
  app.add_flag("--register", o->registerOnly,
               "register the library (DllRegisterServer of --lib PATH, else the one beside "
               "kivhost or installed) and exit");
  app.add_flag("--demo", o->demo,
               "run in a temporary prefix against the shipped samples, the stand-ins and the "
               "library registered there");
  app.footer(
      "Exit status: 0 stopped normally (after --once's list, --timeout, Ctrl-C or SIGTERM);\n"
      "1 the library could not be loaded, created or advised, or --out could not be written;\n"
      "2 wrong arguments; 3 not set up (the component is not registered, or the file service\n"
      "or download module is missing: register them, or try --demo); 4 --once got no list\n"
      "within --timeout.\n"
      "The prefix is KIV_PREFIX (default ~/.config/kivchannellist).");
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    // CallForHelp derives from ParseError, so its handler has to come first; otherwise --help
    // would end as a usage error. Here exit prints the help and returns 0.
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    // Called for its message; CLI11's own error number is dropped in favour of the documented
    // status 2.
    app.exit(e);
    return kExitUsage;
  }
  return -1;
}

}  // namespace kivhost
