// kivlist: command-line tools for people who write and debug channel list files.
#include <cstdio>
#include <cstring>
#include <map>
#include <string>

#include "tools/kivlist/command.h"

namespace kivlist {
namespace {

struct Entry {
  std::string summary;
  CommandFn fn;
};

std::map<std::string, Entry>& Commands() {
  static std::map<std::string, Entry> commands;
  return commands;
}

void Usage(FILE* out) {
  std::fprintf(out, "usage: kivlist COMMAND [ARGS]...\n\ncommands:\n");
  for (const auto& [name, e] : Commands()) {
    std::fprintf(out, "  %-10s %s\n", name.c_str(), e.summary.c_str());
  }
  std::fprintf(out, "\n'kivlist COMMAND --help' describes one command.\n");
}

}  // namespace

Registration::Registration(const char* name, const char* summary, CommandFn fn) {
  Commands()[name] = Entry{summary, std::move(fn)};
}

}  // namespace kivlist

int main(int argc, char** argv) {
  using namespace kivlist;
  if (argc < 2 || !std::strcmp(argv[1], "--help") || !std::strcmp(argv[1], "-h")) {
    Usage(argc < 2 ? stderr : stdout);
    return argc < 2 ? 2 : 0;
  }
  auto it = Commands().find(argv[1]);
  if (it == Commands().end()) {
    std::fprintf(stderr, "kivlist: unknown command '%s'\n", argv[1]);
    Usage(stderr);
    return 2;
  }
  return it->second.fn(argc - 1, argv + 1);
}
