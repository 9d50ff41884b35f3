#include "platform/com_client.h"

#include "platform/win32_headers.h"

namespace plat {

HRESULT EnterApartment() { return ::CoInitialize(nullptr); }
void LeaveApartment() { ::CoUninitialize(); }

HRESULT ClassIdFromProgId(const char* progId, GUID* clsid) {
  const std::string ascii = progId != nullptr ? progId : "";
  const std::wstring wide(ascii.begin(), ascii.end());  // ProgIDs are ASCII
  return ::CLSIDFromProgID(wide.c_str(), clsid);
}

HRESULT CreateInprocInstance(REFCLSID clsid, REFIID iid, void** object) {
  return ::CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, iid, object);
}

void FreeUnusedLibraries() { ::CoFreeUnusedLibraries(); }

bool IsModuleLoaded(const std::string& fileName) {
  return ::GetModuleHandleA(fileName.c_str()) != nullptr;
}

}  // namespace plat
