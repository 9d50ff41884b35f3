// POSIX: no system registration of type libraries; the keys are written into
// the prefix's registry as the system would write them.
#include "platform/typelib.h"

namespace plat {

HRESULT RegisterTypeLibrary(const std::string& modulePath, const TypeLibEntry& lib) {
  return WriteTypeLibKeys(modulePath, lib);
}

HRESULT UnregisterTypeLibrary(const TypeLibEntry& lib) { return RemoveTypeLibKeys(lib); }

}  // namespace plat
