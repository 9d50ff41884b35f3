// Module-wide state: the lock count that decides DllCanUnloadNow, and the
// module handle of this library.
#pragma once

#include "platform/paths.h"

void ModuleLock();
void ModuleUnlock();
long ModuleLockCount();
plat::HMODULE ModuleHandle();
