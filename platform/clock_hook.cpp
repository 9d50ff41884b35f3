/*
 * Stores the clock hook with release order, matching GetClockHook's acquire load.
 */
#include "platform/clock_hook.h"

namespace plat {
namespace detail {
std::atomic<ClockHook*> g_clockHook{nullptr};
}

void SetClockHook(ClockHook* hook) { detail::g_clockHook.store(hook, std::memory_order_release); }

}  // namespace plat
