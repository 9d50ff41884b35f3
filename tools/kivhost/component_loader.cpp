/*
 * Loads a component module from a file, gets objects out of it through its exports, and turns
 * result codes into readable text. LoadFile fills the module handle, class ID and path;
 * CreateFromModule, Register and Unregister then work on that handle, so a module has to be loaded
 * first. The registry lookup and the unloading differ by platform and sit in the _posix and _win
 * sources.
 */
#include "tools/kivhost/component_loader.h"

#include <cstdio>

#include "component/ids.h"
#include "platform/com_client.h"
#include "platform/file.h"
#include "platform/library.h"

namespace kivhost {
namespace {

using GetClassObjectFn = HRESULT(STDMETHODCALLTYPE*)(REFCLSID, REFIID, void**);
using PlainFn = HRESULT(STDMETHODCALLTYPE*)();

// Takes the code unsigned so that the case labels with the top bit set compare directly. Null for
// a code not listed tells HrText to print the number alone.
const char* Meaning(uint32_t hr) {
  switch (hr) {
    case 0x00000000u:
      return "S_OK";
    case 0x00000001u:
      return "S_FALSE";
    case 0x80004001u:
      return "not implemented";
    case 0x80004002u:
      return "no such interface";
    case 0x80004003u:
      return "null pointer";
    case 0x80004005u:
      return "unspecified failure";
    case 0x8000FFFFu:
      return "unexpected failure";
    case 0x80010106u:
      return "the apartment was already set up differently";
    case 0x8001010Eu:
      return "called from the wrong thread";
    case 0x80040110u:
      return "the class cannot be aggregated";
    case 0x80040111u:
      return "the module does not offer the class";
    case 0x80040154u:
      return "the class is not registered";
    case 0x800401F3u:
      return "no such ProgID";
    case 0x800401F0u:
      return "CoInitialize has not been called";
    case 0x80040200u:
      return "no such connection";
    case 0x80040201u:
      return "the class could not be registered (or the connection table is full)";
    case 0x80040202u:
      return "the sink cannot connect";
    case 0x8002801Cu:
      return "the type library could not be registered (registry access)";
    case 0x80029C4Au:
      return "the type library could not be loaded";
    case 0x80070002u:
      return "file not found";
    case 0x80070003u:
      return "path not found";
    case 0x80070005u:
      return "access denied";
    case 0x80070008u:
    case 0x8007000Eu:
      return "out of memory";
    case 0x80070057u:
      return "invalid argument";
    case 0x8007007Eu:
      return "the module could not be found";
    case 0x800700C1u:
      return "not a valid module for this system";
    case 0x800703F1u:
      return "the registry could not be read whole";
    case 0x800703FAu:
      return "the registry key is marked for deletion";
    default:
      return nullptr;
  }
}

}  // namespace

Apartment::Apartment() : hr_(plat::EnterApartment()) {}
Apartment::~Apartment() {
  // Only a successful entry is balanced by a leave. S_FALSE (1) counts as success here, while
  // 0x80010106 does not and leaves the apartment alone.
  if (SUCCEEDED(hr_)) plat::LeaveApartment();
}

std::string HrText(HRESULT hr) {
  char buf[16];
  const uint32_t u = static_cast<uint32_t>(hr);
  // Ten characters and the terminator fit in 16 bytes. The zero padding keeps small codes at full
  // width: 1 becomes 0x00000001.
  std::snprintf(buf, sizeof buf, "0x%08X", u);
  const char* m = Meaning(u);
  return m != nullptr ? std::string(buf) + " (" + m + ")" : std::string(buf);
}

// On failure the message is always written, so error must point to a string, and path_ and clsid_
// keep their old values.
bool LoadedComponent::LoadFile(const std::string& nativePath, std::string* error) {
  module_ = plat::LoadLibrary(nativePath.c_str());
  if (module_ == nullptr) {
    // The platform layer looks before it asks the loader.
    const bool exists = plat::PathExists(nativePath);
    *error =
        "cannot load " + nativePath + ": " + (exists ? plat::LoaderErrorText() : "No such file");
    return false;
  }
  // Sends the Windows versions of Create and Unload down the path that uses module_ rather than
  // the system's component model.
  bySystem_ = false;
  clsid_ = CLSID_ChannelList;
  path_ = nativePath;
  return true;
}

IChannelList* LoadedComponent::CreateFromModule(std::string* error) {
  auto getClass =
      reinterpret_cast<GetClassObjectFn>(plat::GetProcAddress(module_, "DllGetClassObject"));
  if (getClass == nullptr) {
    *error = path_ + " exports no DllGetClassObject";
    return nullptr;
  }
  // Starts as null so that a success code without a pointer is still caught by the check below.
  IClassFactory* factory = nullptr;
  HRESULT hr = getClass(clsid_, IID_IClassFactory, reinterpret_cast<void**>(&factory));
  if (FAILED(hr) || factory == nullptr) {
    *error = "DllGetClassObject failed with " + HrText(hr);
    return nullptr;
  }
  IChannelList* object = nullptr;
  hr = factory->CreateInstance(nullptr, IID_IChannelList, reinterpret_cast<void**>(&object));
  // Released before the result is checked, so the factory's reference is given back on the failure
  // path too.
  factory->Release();
  if (FAILED(hr) || object == nullptr) {
    *error = "CreateInstance failed with " + HrText(hr);
    return nullptr;
  }
  // The caller owns this reference and has to release it before the module can be expected to
  // unload.
  return object;
}

HRESULT LoadedComponent::Register() {
  auto reg = reinterpret_cast<PlainFn>(plat::GetProcAddress(module_, "DllRegisterServer"));
  // A missing export gives the same E_FAIL that the module itself could return, so callers cannot
  // tell the two apart.
  return reg == nullptr ? E_FAIL : reg();
}

HRESULT LoadedComponent::Unregister() {
  auto reg = reinterpret_cast<PlainFn>(plat::GetProcAddress(module_, "DllUnregisterServer"));
  return reg == nullptr ? E_FAIL : reg();
}

}  // namespace kivhost
