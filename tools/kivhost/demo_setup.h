// --demo: the library, the stand-in file service and download module pointed
// at the shipped samples (or --source), and a viewer who may see every sample
// channel. Linux: all of it in a temporary prefix of its own, removed at the
// end. Windows: in the system's registry and Windows folder; what is already
// there is kept (a registered component, a viewer's region or use time), and
// what the demo writes is taken back when it ends (values it replaced get
// their old contents again).
#pragma once

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace kivhost {

class DemoSetup {
 public:
  DemoSetup() = default;
  ~DemoSetup();  // undoes what Prepare did
  DemoSetup(const DemoSetup&) = delete;
  DemoSetup& operator=(const DemoSetup&) = delete;

  // `library`: the module to register when the component is not registered
  // yet ("" = the one FindLibrary finds). `source`: "" = the samples. False
  // with a message on standard error.
  // Progress lines go to `out`.
  bool Prepare(const char* argv0, const std::string& library, const std::string& source, FILE* out);

 private:
  std::string dir_;                          // Linux: the temporary prefix
  std::vector<std::function<void()>> undo_;  // Windows: in reverse order
};

// The channel list library beside kivhost, in the build tree or installed.
std::string FindLibrary(const char* argv0);

}  // namespace kivhost
