// kivhost.exe --demo: registers the module and the stand-ins in the machine's
// registry (the current Wine prefix when run under Wine), points the file
// service at the sample lists and gives the viewer a region and use time.
#pragma once

#include <string>

namespace kivhostwin {

struct DemoFiles {
  std::string module;   // KivChannelListGet.dll
  std::string vorl;     // vorl.dll
  std::string zmod;     // zmod.dll
  std::string samples;  // folder of the sample lists
};

// Each file beside kivhost.exe, else where the build tree has it. False (with
// a message) when one is missing.
bool FindDemoFiles(DemoFiles* files);

// The module's own registration (DllRegisterServer), then the stand-ins' keys
// with `source` (default: the samples folder as a file URL), the viewer's
// region and use time. False (with a message) on the first failure.
bool RegisterDemo(const DemoFiles& files, const std::string& source);

// "file:///C:/dir/sub" for "C:\dir\sub".
std::string FileUrl(const std::string& folder);

}  // namespace kivhostwin
