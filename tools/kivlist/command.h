// Subcommands of kivlist register themselves with a static Registration in
// their own file, so that adding one touches no other file. Each one declares
// its options on its own CLI11 subcommand and returns what runs it.
#pragma once

#include <CLI/CLI.hpp>
#include <functional>
#include <string>

namespace kivlist {

// Returns the process exit status.
using RunFn = std::function<int()>;
// Declares the subcommand's options (bound to its own state) on `app`.
using SetupFn = std::function<RunFn(CLI::App* app)>;

struct Registration {
  Registration(const char* name, const char* summary, SetupFn setup);
};

}  // namespace kivlist
