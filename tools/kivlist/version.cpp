// kivlist version: what the module carries besides its code (on Windows in its
// resources): version, project name, file description, language and code page,
// and the description of its type library with the identifiers of its classes.
#include <cstdio>

#include "component/ids.h"
#include "component/module_info.h"
#include "tools/kivlist/command.h"

namespace kivlist {
namespace {

int Version() {
  using namespace kivmodule;
  std::printf("%s %s\n", kProjectName, kVersion);
  std::printf("FileDescription: %s\n", kFileDescription);
  std::printf("InternalName, OriginalFilename: %s\n", kModuleFile);
  std::printf("language 0x%04X, code page %u\n", kLanguage, kCodePage);
  std::printf("type library %s %u.%u %s: %s\n", kTypeLibName, kTypeLibMajor, kTypeLibMinor,
              plat::GuidToString(LIBID_KivChannelListGetLib).c_str(), kTypeLibHelp);
  std::printf("  ChannelList %s (KivChannelListGet.ChannelList.1, Apartment)\n",
              plat::GuidToString(CLSID_ChannelList).c_str());
  std::printf("  BulletinBoard %s (KivChannelListGet.BulletinBoard.1, Free)\n",
              plat::GuidToString(CLSID_BulletinBoard).c_str());
  std::printf("  IChannelList %s\n", plat::GuidToString(IID_IChannelList).c_str());
  std::printf("  IBulletinBoard %s\n", plat::GuidToString(IID_IBulletinBoard).c_str());
  std::printf("  _IChannelListEvents %s\n", plat::GuidToString(DIID__IChannelListEvents).c_str());
  return 0;
}

const Registration kVersionCommand(
    "version",
    "the library's version, its version-block texts and its type library (code page 936 text)",
    [](CLI::App*) -> RunFn { return Version; });

}  // namespace
}  // namespace kivlist
