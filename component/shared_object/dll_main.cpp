// The module's entry point on Windows.
#include "component/module_state.h"
#include "platform/win32_headers.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID /*reserved*/) {
  return ModuleEntry(instance, reason) ? TRUE : FALSE;
}
