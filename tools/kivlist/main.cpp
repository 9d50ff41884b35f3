// kivlist: command-line tools for people who write and debug channel list files.
#include <map>
#include <string>

#include "component/module_info.h"
#include "tools/kivlist/command.h"

namespace kivlist {
namespace {

// Collects the subcommands in one map, filled by Registration objects before main runs. main then
// turns each entry into a CLI11 subcommand, keeps the function its setup returned, and after
// parsing runs the one that was chosen.
struct Entry {
  std::string summary;
  SetupFn setup;
};

// A local static is built on first use, so Registration constructors in other source files can
// call this whatever their order.
std::map<std::string, Entry>& Commands() {
  static std::map<std::string, Entry> commands;
  return commands;
}

}  // namespace

Registration::Registration(const char* name, const char* summary, SetupFn setup) {
  Commands()[name] = Entry{summary, std::move(setup)};
}

}  // namespace kivlist

int main(int argc, char** argv) {
  using namespace kivlist;
  CLI::App app{"kivlist: tools for people who write and debug channel list files.", "kivlist"};
  app.footer(
      "'kivlist COMMAND --help' describes one command and its exit statuses.\n"
      "Exit status 2: wrong arguments (for every command).");
  app.set_version_flag("--version", std::string("kivlist ") + kivmodule::kVersion + " (" +
                                        kivmodule::kProjectName + ")");
  // At most one command; "none" is refused after the parse, so that --version
  // needs no command.
  app.require_subcommand(0, 1);
  std::map<CLI::App*, RunFn> runners;
  for (auto& [name, e] : Commands()) {
    CLI::App* sub = app.add_subcommand(name, e.summary);
    runners[sub] = e.setup(sub);
  }
  try {
    app.parse(argc, argv);
  } catch (const CLI::Success& e) {  // --help, --version
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    app.exit(e);
    return 2;
  }
  for (auto& [sub, run] : runners) {
    if (sub->parsed()) return run();
  }
  app.exit(CLI::RequiredError("A subcommand"));
  return 2;
}
