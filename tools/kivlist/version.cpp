// kivlist version: what the module carries besides its code (on Windows in its
// resources): version, project name, file description, language and code page,
// and the description of its type library with the identifiers of its classes.
// The texts are code page 936 bytes, shown converted for the terminal.
#include <string>

#include "component/ids.h"
#include "component/module_info.h"
#include "platform/crt.h"
#include "tools/kivlist/command.h"
#include "tools/kivlist/terminal_text.h"

namespace kivlist {
namespace {

int Version() {
  using namespace kivmodule;
  auto text = [](const char* s) { return ForTerminal(s, kCodePage); };
  std::string out;
  out += text(kProjectName) + " " + kVersion + "\n";
  out += "FileDescription: " + text(kFileDescription) + "\n";
  out += "InternalName, OriginalFilename: " + text(kModuleFile) + "\n";
  out += plat::FormatString("language 0x%04X, code page %u\n", kLanguage, kCodePage);
  out += "type library " + text(kTypeLibName) +
         plat::FormatString(" %u.%u ", kTypeLibMajor, kTypeLibMinor) +
         plat::GuidToString(LIBID_KivChannelListGetLib) + ": " + text(kTypeLibHelp) + "\n";
  out += "  ChannelList " + plat::GuidToString(CLSID_ChannelList) +
         " (KivChannelListGet.ChannelList.1, Apartment)\n";
  out += "  BulletinBoard " + plat::GuidToString(CLSID_BulletinBoard) +
         " (KivChannelListGet.BulletinBoard.1, Free)\n";
  out += "  IChannelList " + plat::GuidToString(IID_IChannelList) + "\n";
  out += "  IBulletinBoard " + plat::GuidToString(IID_IBulletinBoard) + "\n";
  out += "  _IChannelListEvents " + plat::GuidToString(DIID__IChannelListEvents) + "\n";
  Print(out);
  return 0;
}

const Registration kVersionCommand(
    "version",
    "the library's version, its version-block texts and its type library (shown converted "
    "from code page 936 for the terminal)",
    [](CLI::App*) -> RunFn { return Version; });

}  // namespace
}  // namespace kivlist
