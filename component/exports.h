// The module's four exported entry points (the only symbols the shared
// library exports), with the system's calling convention for them.
#pragma once

#include "platform/com.h"

#ifdef _WIN32
// Exported through KivChannelListGet.def, undecorated.
#define KIV_EXPORT extern "C"
#define KIV_STDAPI STDAPICALLTYPE
#else
#define KIV_EXPORT extern "C" __attribute__((visibility("default")))
#define KIV_STDAPI
#endif

KIV_EXPORT HRESULT KIV_STDAPI DllCanUnloadNow();
KIV_EXPORT HRESULT KIV_STDAPI DllGetClassObject(REFCLSID rclsid, REFIID riid, void** ppv);
KIV_EXPORT HRESULT KIV_STDAPI DllRegisterServer();
KIV_EXPORT HRESULT KIV_STDAPI DllUnregisterServer();
