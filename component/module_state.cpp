#include "component/module_state.h"

#include <atomic>

namespace {
std::atomic<long> g_lockCount{0};
std::atomic<plat::HMODULE> g_module{nullptr};

// Runs when the library is loaded (the platform's process-attach notification):
// records the module handle.
__attribute__((constructor)) void OnModuleLoad() { g_module = plat::GetOwnModuleHandle(); }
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
