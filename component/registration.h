// Writes and removes the component's keys under HKEY_CLASSES_ROOT.
#pragma once

#include <string>

#include "platform/types.h"

// modulePath is UTF-8 (plat::GetModuleFileNameUtf8), so that a module in a
// folder outside the ANSI code page is registered under its real path. A
// registration that fails takes back what it wrote.
HRESULT RegisterComponent(const std::string& modulePath);
HRESULT UnregisterComponent();
