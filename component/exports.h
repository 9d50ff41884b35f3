// The module's four exported entry points (the only symbols the shared
// library exports).
#pragma once

#include "platform/com.h"

#define KIV_EXPORT extern "C" __attribute__((visibility("default")))

KIV_EXPORT HRESULT DllCanUnloadNow();
KIV_EXPORT HRESULT DllGetClassObject(REFCLSID rclsid, REFIID riid, void** ppv);
KIV_EXPORT HRESULT DllRegisterServer();
KIV_EXPORT HRESULT DllUnregisterServer();
