// kivhost's command line.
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
  kExitNoList = 4,    // --once: no list before --timeout
};

struct Options {
  bool module = false;  // --module (default --p2p)
  bool vod = false;     // --vod (default --live)
  bool once = false;
  bool print = false;
  bool demo = false;
  bool registerOnly = false;
  std::string out;
  std::string lib;
  std::optional<unsigned long> fresh;
  std::optional<int> label;
  double timeout = 0;  // seconds, 0 = none

  // Start flags: bit 0 file service, bit 1 download module, bit 2 live, bit 3 on demand.
  long StartFlags() const { return (module ? 2 : 1) | (vod ? 8 : 4); }
};

// Parses the command line. Returns -1 to run, else the exit status (0 after
// --help, kExitUsage after an error, both already printed).
int ParseOptions(int argc, char** argv, Options* o);

}  // namespace kivhost
