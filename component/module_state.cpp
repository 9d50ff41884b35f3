#include "component/module_state.h"

#include <atomic>
#include <string>

namespace {
std::atomic<long> g_lockCount{0};
std::atomic<plat::HMODULE> g_module{nullptr};

#ifndef _WIN32
// Runs when the shared object is loaded (the platform's process-attach
// notification).
__attribute__((constructor)) void OnModuleLoad() {
  ModuleEntry(plat::GetOwnModuleHandle(), kModuleProcessAttach);
}
#endif
}  // namespace

void ModuleLock() { g_lockCount.fetch_add(1); }
void ModuleUnlock() { g_lockCount.fetch_sub(1); }
long ModuleLockCount() { return g_lockCount.load(); }

plat::HMODULE ModuleHandle() {
  plat::HMODULE h = g_module.load();
  if (h == nullptr) {
    h = plat::GetOwnModuleHandle();
    g_module = h;
  }
  return h;
}

bool ModuleEntry(plat::HMODULE module, uint32_t reason) {
  g_module = module;
  if (reason != kModuleProcessAttach) return true;
  // The module's own initialisation: it must know where it lives, since
  // registration writes that path and the download module is searched beside
  // it. A handle that names no loaded module fails the load.
  return module != nullptr && !plat::GetModuleFileName(module).empty();
}
