// Prepares a temporary prefix for the demo: the stand-in file service
// registered and pointed at the sample lists, a viewer region and use time.
#pragma once

#include <string>

namespace kivhost {

class DemoSetup {
 public:
  DemoSetup() = default;
  ~DemoSetup();
  DemoSetup(const DemoSetup&) = delete;
  DemoSetup& operator=(const DemoSetup&) = delete;
  bool Prepare(const char* argv0);

 private:
  std::string dir_;
};

// libKivChannelListGet.so beside the build tree's component folder or in the
// installed library folder.
std::string FindLibrary(const char* argv0);

}  // namespace kivhost
