// A host creating a registered class through the system's component model:
// the thread's apartment, the ProgID's class ID, an in-process instance, and
// letting modules go that no object uses any more. On POSIX there is no
// component model: the apartment calls succeed and do nothing, and a host
// walks the prefix's registry itself (registry.h, library.h). For host
// programs (kivhost); the library never uses it.
#pragma once

#include <string>

#include "platform/guid.h"
#include "platform/types.h"

namespace plat {

// CoInitialize / CoUninitialize on Windows; S_OK and nothing elsewhere.
HRESULT EnterApartment();
void LeaveApartment();

#ifdef _WIN32
// CLSIDFromProgID.
HRESULT ClassIdFromProgId(const char* progId, GUID* clsid);
// CoCreateInstance, in-process servers only.
HRESULT CreateInprocInstance(REFCLSID clsid, REFIID iid, void** object);
// CoFreeUnusedLibraries.
void FreeUnusedLibraries();
// True while a module whose file name (no folder) is `fileName` is loaded in
// this process.
bool IsModuleLoaded(const std::string& fileName);
#endif

}  // namespace plat
