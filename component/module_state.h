// Module-wide state: the lock count that decides DllCanUnloadNow, and the
// module handle of this library.
#pragma once

#include <cstdint>

#include "platform/paths.h"

void ModuleLock();
void ModuleUnlock();
long ModuleLockCount();
plat::HMODULE ModuleHandle();

// Notifications of the module's entry point (the system's DllMain reasons).
enum : uint32_t {
  kModuleProcessDetach = 0,
  kModuleProcessAttach = 1,
  kModuleThreadAttach = 2,
  kModuleThreadDetach = 3,
};
// The body of the module's entry point: records the module handle at every
// notification; on process attach runs the module's own initialisation and
// returns false when it failed, which makes the system refuse the load.
bool ModuleEntry(plat::HMODULE module, uint32_t reason);
