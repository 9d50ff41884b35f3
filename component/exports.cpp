#include "component/exports.h"

#include "component/class_factory.h"
#include "component/module_state.h"
#include "component/registration.h"
#include "platform/paths.h"

HRESULT DllCanUnloadNow() { return ModuleLockCount() == 0 ? S_OK : S_FALSE; }

HRESULT DllGetClassObject(REFCLSID rclsid, REFIID riid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  *ppv = nullptr;
  IClassFactory* f = FactoryFor(rclsid);
  if (f == nullptr) return CLASS_E_CLASSNOTAVAILABLE;
  return f->QueryInterface(riid, ppv);
}

HRESULT DllRegisterServer() { return RegisterComponent(plat::GetModuleFileName(ModuleHandle())); }

HRESULT DllUnregisterServer() { return UnregisterComponent(); }
