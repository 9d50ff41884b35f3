// Creating ChannelList the way a host does: the ProgID gives the class ID, the
// class's InprocServer32 key gives the module, the module's DllGetClassObject
// gives the class factory, and the factory creates the object.
#pragma once

#include <string>

#include "component/interfaces.h"
#include "platform/paths.h"

namespace kivhost {

constexpr char kProgId[] = "KivChannelListGet.ChannelList";

// The loaded module; freed by the destructor once DllCanUnloadNow allows.
class LoadedComponent {
 public:
  LoadedComponent() = default;
  ~LoadedComponent();
  LoadedComponent(const LoadedComponent&) = delete;
  LoadedComponent& operator=(const LoadedComponent&) = delete;

  // Through the registry. False with a plain message (what is missing and how
  // to fix it) in *error; *notRegistered tells that case apart.
  bool LoadRegistered(std::string* error, bool* notRegistered);
  // From a file, with the class ID this build knows (--lib).
  bool LoadFile(const std::string& nativePath, std::string* error);
  // A new ChannelList object, or null with a message.
  IChannelList* Create(std::string* error);
  // DllRegisterServer of the loaded module.
  HRESULT Register();

  const std::string& path() const { return path_; }

 private:
  plat::HMODULE module_ = nullptr;
  GUID clsid_{};
  std::string path_;
};

// "0x80004005"
std::string HrText(HRESULT hr);

}  // namespace kivhost
