// Creating ChannelList the way a host does. Through the registry: on Windows
// the system's component model (CLSIDFromProgID, CoCreateInstance), elsewhere
// the prefix's registry file (the ProgID gives the class ID, the class's
// InprocServer32 key gives the module, its DllGetClassObject the class
// factory). From a file (--lib, --register): the module's own exports.
#pragma once

#include <string>

#include "component/interfaces.h"
#include "platform/paths.h"

namespace kivhost {

constexpr char kProgId[] = "KivChannelListGet.ChannelList";

// The component model's apartment for the host thread (Windows), nothing
// elsewhere.
class Apartment {
 public:
  Apartment();
  ~Apartment();
  Apartment(const Apartment&) = delete;
  Apartment& operator=(const Apartment&) = delete;
  bool ok() const { return SUCCEEDED(hr_); }
  HRESULT hr() const { return hr_; }

 private:
  HRESULT hr_ = S_OK;
};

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
  // From a file, with the class ID this build knows (--lib). The message names
  // the loader's reason.
  bool LoadFile(const std::string& nativePath, std::string* error);
  // A new ChannelList object, or null with a message.
  IChannelList* Create(std::string* error);
  // DllRegisterServer / DllUnregisterServer of a module loaded from a file.
  HRESULT Register();
  HRESULT Unregister();
  // After the last Release: lets the module go when it allows (DllCanUnloadNow,
  // or CoFreeUnusedLibraries for one the system loaded). True when it went.
  bool Unload();

  const std::string& path() const { return path_; }

 private:
  IChannelList* CreateFromModule(std::string* error);

  plat::HMODULE module_ = nullptr;
  bool bySystem_ = false;  // created through the system's component model
  GUID clsid_{};
  std::string path_;
};

// "0x80070005 (access denied)": the code and what it means.
std::string HrText(HRESULT hr);

}  // namespace kivhost
