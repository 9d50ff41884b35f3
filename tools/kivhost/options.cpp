/*
 * Declares kivhost's options with CLI11, parses the arguments into Options and settles the
 * timeout. Conflicts and value ranges are declared on the options themselves, so parse rejects a
 * bad command line before the code after it runs. What the declarations cannot express, the
 * version printout and a default timeout that depends on the kind of run, is handled after
 * parsing.
 */
#include "tools/kivhost/options.h"

#include <CLI/CLI.hpp>
#include <cstdio>

#include "component/module_info.h"

namespace kivhost {

int ParseOptions(int argc, char** argv, Options* o) {
  CLI::App app{
      "kivhost: a host for the channel list library. It creates ChannelList through the\n"
      "registry (ProgID KivChannelListGet.ChannelList; on Windows through the system's\n"
      "component model, elsewhere through the prefix's registry file), starts it and shows the\n"
      "events: download messages, progress, overdue warnings and a summary of every channel\n"
      "list. Ctrl-C or SIGTERM stops it cleanly.",
      "kivhost"};
  app.get_formatter()->column_width(28);
  // --p2p and --live set only these locals. The choice itself is held in o->module and o->vod,
  // where false already means the file service and the live lists; the two flags exist to spell
  // out the default and to exclude their opposites.
  bool p2pFlag = false, liveFlag = false, version = false;
  app.add_flag("--version", version, "print the version and exit");
  auto* p2p = app.add_flag("--p2p", p2pFlag, "fetch through the file service (the default)");
  auto* module = app.add_flag("--module", o->module, "fetch through the download module");
  p2p->excludes(module);
  module->excludes(p2p);
  auto* live = app.add_flag("--live", liveFlag, "the live lists (the default)");
  auto* vod = app.add_flag("--vod", o->vod, "the on-demand lists");
  live->excludes(vod);
  vod->excludes(live);
  auto* flags = app.add_option("--flags", o->flags,
                               "the Start flags as a number (bit 0 file service, bit 1 download "
                               "module, bit 2 live, bit 3 on demand); replaces the four above")
                    ->type_name("N")
                    ->check(CLI::Range(0L, 0xFFFFL));
  // A raw number replaces the four flags, so mixing them is an error. For example, --flags 6 sets
  // bits 1 and 2: download module, live lists.
  for (auto* f : {p2p, module, live, vod}) flags->excludes(f);
  app.add_flag("--once", o->once, "stop after the first channel list");
  app.add_flag("--restart", o->restart,
               "after the first list call Stop and Start again, and stop after the second");
  app.add_option("--out", o->out, "write every channel list to FILE (replaced atomically)")
      ->type_name("FILE");
  app.add_flag("--print", o->print,
               "write every channel list to standard output, byte for byte (messages go to "
               "standard error)");
  app.add_option("--fresh", o->fresh, "call Fresh(N) after Start (1 = refresh the lists now)")
      ->type_name("N");
  // 0 is a legal label, so the optional is what tells "--label 0" from no --label at all.
  app.add_option("--label", o->label, "call SetCurLabel(0|1) before Start")
      ->check(CLI::IsMember({0, 1}));
  // Kept optional until parsing ends, to tell an explicit "--timeout 0" (no limit, even with
  // --once) from no --timeout.
  std::optional<double> timeout;
  app.add_option("--timeout", timeout,
                 "stop after S seconds; with --once, --restart or --demo: give up on the list "
                 "(exit status 4), default 60")
      ->type_name("S")
      ->check(CLI::NonNegativeNumber);
  app.add_option("--lib", o->lib, "load the library from PATH instead of through the registry")
      ->type_name("PATH");
  auto* reg = app.add_flag("--register", o->registerOnly,
                           "register the library (DllRegisterServer of --lib PATH, else of the "
                           "one beside kivhost, in the build tree or installed) and nothing "
                           "else, then exit");
  auto* demo = app.add_flag(
      "--demo", o->demo,
      "one run against the shipped samples through the stand-ins, ending after the first "
      "list. Linux: in a temporary prefix of its own, removed afterwards. Windows: in the "
      "system's registry and Windows folder, where it registers what is not registered yet, "
      "never overwrites a viewer's region or use time that is already there, and removes "
      "again what it wrote (settings it changed get their old values back) when it ends");
  reg->excludes(demo);
  demo->excludes(reg);
  app.add_option("--source", o->source,
                 "with --demo: the base URL of the list files (http://, https:// or file://) "
                 "instead of the samples")
      ->type_name("URL")
      ->needs(demo);
  app.footer(
      "Exit status: 0 stopped normally (after --once's list, --timeout, Ctrl-C or SIGTERM);\n"
      "1 the library could not be loaded, created or advised, or --out could not be written;\n"
      "2 wrong arguments; 3 not set up (the prefix cannot be used, the component is not\n"
      "registered, or the file service or download module is missing: register them, or try\n"
      "--demo); 4 --once, --restart or --demo ended without its list (--timeout ran out, or\n"
      "Ctrl-C / SIGTERM).\n"
      "Linux: the prefix is KIV_PREFIX (default ~/.config/kivchannellist).");
  try {
    // CallForHelp derives from ParseError, so it must be caught first; otherwise --help would end
    // with kExitUsage. app.exit prints the help or the error. For an error its return value is
    // CLI11's own code, which is dropped in favour of kExitUsage.
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    app.exit(e);
    return kExitUsage;
  }
  // --version is an ordinary flag, looked at only after a successful parse: together with
  // conflicting options it still ends as a usage error.
  if (version) {
    std::printf("kivhost %s (KivChannelListGet)\n", kivmodule::kVersion);
    return kExitOk;
  }
  // "--restart" alone gets 60 seconds, "--restart --timeout 5" gets 5, and a run that waits for no
  // list keeps 0, no limit.
  if (timeout) {
    o->timeout = *timeout;
  } else if (o->ListsWanted() > 0) {
    o->timeout = kDefaultListTimeout;
  }
  // Outside the ExitStatus values, so the caller cannot mistake "run" for kExitOk.
  return -1;
}

}  // namespace kivhost
