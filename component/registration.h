// Writes and removes the component's keys under HKEY_CLASSES_ROOT.
#pragma once

#include <string>

#include "platform/types.h"

HRESULT RegisterComponent(const std::string& modulePath);
HRESULT UnregisterComponent();
