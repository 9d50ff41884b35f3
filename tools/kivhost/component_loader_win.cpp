// The registry walk through the system's component model (platform/com_client.h):
// the ProgID's class ID, the registered InprocServer32 path checked for a plain
// message, an in-process instance, unused modules let go after the last
// Release.
#include "component/ids.h"
#include "platform/com_client.h"
#include "platform/file.h"
#include "platform/library.h"
#include "platform/registry.h"
#include "tools/kivhost/component_loader.h"

namespace kivhost {
namespace {

using PlainFn = HRESULT(STDMETHODCALLTYPE*)();

// Returns a key's default value as text, with an empty string for a missing key, a failed read or
// a type that is not a string.
std::string ReadDefault(const std::string& key) {
  plat::RegKey k;
  if (k.Open(key.c_str()) != ERROR_SUCCESS) return "";
  char buf[260 * 4];
  // One byte is held back for the terminator written below: at most 1039 bytes are read, so
  // buf[size] is at worst the last of the 1040.
  uint32_t type = 0, size = sizeof buf - 1;
  if (k.QueryValue(nullptr, &type, buf, &size) != ERROR_SUCCESS) return "";
  if (type != plat::REG_SZ && type != plat::REG_EXPAND_SZ) return "";
  buf[size] = '\0';
  return buf;
}

std::string BaseName(const std::string& path) {
  size_t cut = path.find_last_of("\\/");
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

}  // namespace

LoadedComponent::~LoadedComponent() { Unload(); }

// Has one route for a module the system loaded, where module_ is null, and one for a module from
// LoadFile.
bool LoadedComponent::Unload() {
  if (bySystem_) {
    plat::FreeUnusedLibraries();
    // The system gives no handle to check, so success is judged by whether a module of this file
    // name is still in the process.
    return !plat::IsModuleLoaded(BaseName(path_));
  }
  if (module_ == nullptr) return true;
  auto canUnload = reinterpret_cast<PlainFn>(plat::GetProcAddress(module_, "DllCanUnloadNow"));
  // S_FALSE here means objects or locks remain; module_ is kept so that a later call can try
  // again.
  if (canUnload != nullptr && canUnload() != S_OK) return false;
  plat::FreeLibrary(module_);
  module_ = nullptr;
  return true;
}

// Only looks the component up and checks that its file is there; nothing is loaded yet. A module
// that exists but cannot be loaded therefore shows up as a failure of Create.
bool LoadedComponent::LoadRegistered(std::string* error, bool* notRegistered) {
  *notRegistered = true;
  const std::string fix =
      "; run 'kivhost --register' or 'regsvr32 KivChannelListGet.dll' (or give the library "
      "with --lib PATH)";
  HRESULT hr = plat::ClassIdFromProgId(kProgId, &clsid_);
  if (FAILED(hr)) {
    *error = std::string("the channel list component is not registered (CLSIDFromProgID(") +
             kProgId + ") gave " + HrText(hr) + ")" + fix;
    return false;
  }
  const std::string clsidText = plat::GuidToString(clsid_);
  // The path serves the messages and Unload's check. The system finds the module by itself from
  // the class ID.
  path_ = ReadDefault("CLSID\\" + clsidText + "\\InprocServer32");
  if (path_.empty()) {
    *error = "the class " + clsidText + " has no InprocServer32 module" + fix;
    return false;
  }
  if (!plat::PathExists(path_)) {
    *error = "the registered module " + path_ + " does not exist" + fix;
    return false;
  }
  *notRegistered = false;
  // Set only after all the checks, so a failed lookup does not switch Create and Unload to the
  // system's route.
  bySystem_ = true;
  return true;
}

IChannelList* LoadedComponent::Create(std::string* error) {
  // A module from LoadFile need not be registered, so its own class factory is used.
  if (!bySystem_) return CreateFromModule(error);
  IChannelList* object = nullptr;
  HRESULT hr =
      plat::CreateInprocInstance(clsid_, IID_IChannelList, reinterpret_cast<void**>(&object));
  if (FAILED(hr) || object == nullptr) {
    *error = "CoCreateInstance of " + path_ + " failed with " + HrText(hr);
    return nullptr;
  }
  return object;
}

}  // namespace kivhost
