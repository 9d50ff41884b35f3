// What the module carries besides its code: its version, project name,
// version-block texts and the description of its type library. The Windows
// build writes the same values into its resources (component/resources/);
// component/CMakeLists.txt holds kVersion equal to the project's version.
#pragma once

namespace kivmodule {

constexpr char kVersion[] = "1.0.12.29";
constexpr char kProjectName[] = "KivChannelListGet";     // string table entry 100
constexpr char kModuleFile[] = "KivChannelListGet.dll";  // InternalName, OriginalFilename
// "Kiv网络电视 频道列表库"
constexpr char kFileDescription[] =
    "Kiv\xcd\xf8\xc2\xe7\xb5\xe7\xca\xd3 \xc6\xb5\xb5\xc0\xc1\xd0\xb1\xed\xbf\xe2";
constexpr unsigned kLanguage = 0x0804;  // Chinese (Simplified)
constexpr unsigned kCodePage = 936;

constexpr char kTypeLibName[] = "KivChannelListGetLib";
// "KivChannelListGet 1.0 类型库"
constexpr char kTypeLibHelp[] = "KivChannelListGet 1.0 \xc0\xe0\xd0\xcd\xbf\xe2";
constexpr unsigned kTypeLibMajor = 1;
constexpr unsigned kTypeLibMinor = 0;

}  // namespace kivmodule
