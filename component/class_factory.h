// One class factory per creatable class, made at the first request and kept for
// the module's life.
#pragma once

#include "platform/com.h"

// The factory for the class, or null for any other class id.
IClassFactory* FactoryFor(REFCLSID clsid);
