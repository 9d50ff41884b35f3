// kivhost's command line: the same options, defaults and exit statuses on
// Linux and Windows.
#pragma once

#include <optional>
#include <string>

namespace kivhost {

// Exit statuses, as --help lists them.
enum ExitStatus : int {
  kExitOk = 0,
  kExitFailure = 1,   // the library could not be loaded, created or advised; --out failed
  kExitUsage = 2,     // wrong arguments
  kExitNotSetUp = 3,  // component not registered, or the sibling library it needs missing
  kExitNoList = 4,    // --once / --restart / --demo ended without its list
};

// With --once, --restart or --demo and no --timeout: seconds to wait for a list.
constexpr double kDefaultListTimeout = 60;

struct Options {
  bool module = false;  // --module (default --p2p)
  bool vod = false;     // --vod (default --live)
  std::optional<long> flags;
  bool once = false;
  bool restart = false;
  bool print = false;
  bool demo = false;
  bool registerOnly = false;
  std::string out;
  std::string lib;
  std::string source;
  std::optional<unsigned long> fresh;
  std::optional<int> label;
  double timeout = 0;  // seconds, 0 = none

  // Start flags: bit 0 file service, bit 1 download module, bit 2 live, bit 3 on demand.
  long StartFlags() const { return flags ? *flags : (module ? 2 : 1) | (vod ? 8 : 4); }
  // The fetch path and family that StartFlags selects, as the library reads them.
  bool UsesModule() const { return (StartFlags() & 1) == 0 && (StartFlags() & 2) != 0; }
  bool UsesVod() const { return (StartFlags() & 4) == 0 && (StartFlags() & 8) != 0; }
  // The run waits for lists: it ends with its first (--once, --demo) or second
  // (--restart) list.
  int ListsWanted() const { return restart ? 2 : (once || demo) ? 1 : 0; }
};

// Parses the command line. Returns -1 to run, else the exit status (0 after
// --help or --version, kExitUsage after an error, both already printed).
int ParseOptions(int argc, char** argv, Options* o);

}  // namespace kivhost
