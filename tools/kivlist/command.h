// Subcommands of kivlist register themselves with a static Registration in
// their own file, so that adding one touches no other file.
#pragma once

#include <functional>
#include <string>

namespace kivlist {

// argv[0] is the subcommand's name. Returns the process exit status.
using CommandFn = std::function<int(int argc, char** argv)>;

struct Registration {
  Registration(const char* name, const char* summary, CommandFn fn);
};

}  // namespace kivlist
