// Registration of a module's type library (the module's TYPELIB resource 1).
#pragma once

#include <string>

#include "platform/guid.h"
#include "platform/types.h"

namespace plat {

struct TypeLibEntry {
  GUID libid;
  WORD major;
  WORD minor;
  std::string helpText;  // ANSI code page; what the system records as its name
};

// Registers the type library carried by the module at modulePath (UTF-8, as
// GetModuleFileNameUtf8 gives it). On Windows
// through the system (LoadTypeLibEx of the module, RegisterTypeLib with the
// module path). Where the system has no type-library registration (POSIX, or
// a Windows test prefix), the keys that call writes are written directly:
// TypeLib\{libid}\major.minor = help text, with 0\win32 = module path and
// FLAGS = "0".
HRESULT RegisterTypeLibrary(const std::string& modulePath, const TypeLibEntry& lib);
// Undoes RegisterTypeLibrary. A library that is not registered is not an error.
HRESULT UnregisterTypeLibrary(const TypeLibEntry& lib);

// The directly written form of both, used by the backends.
HRESULT WriteTypeLibKeys(const std::string& modulePath, const TypeLibEntry& lib);
HRESULT RemoveTypeLibKeys(const TypeLibEntry& lib);

}  // namespace plat
