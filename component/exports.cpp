#include "component/exports.h"

#include "component/call_guard.h"
#include "component/class_factory.h"
#include "component/module_state.h"
#include "component/registration.h"
#include "platform/paths.h"

HRESULT KIV_STDAPI DllCanUnloadNow() { return ModuleLockCount() == 0 ? S_OK : S_FALSE; }

HRESULT KIV_STDAPI DllGetClassObject(REFCLSID rclsid, REFIID riid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  *ppv = nullptr;
  IClassFactory* f = nullptr;
  // The factory is made at the first request; a failed allocation leaves it
  // to be made at the next.
  HRESULT hr = CallGuarded([&] {
    f = FactoryFor(rclsid);
    return S_OK;
  });
  if (FAILED(hr)) return hr;
  if (f == nullptr) return CLASS_E_CLASSNOTAVAILABLE;
  return f->QueryInterface(riid, ppv);
}

HRESULT KIV_STDAPI DllRegisterServer() {
  return CallGuarded([] { return RegisterComponent(plat::GetModuleFileNameUtf8(ModuleHandle())); });
}

HRESULT KIV_STDAPI DllUnregisterServer() {
  return CallGuarded([] { return UnregisterComponent(); });
}
