// Objects made once and never destroyed, on purpose: threads may still use
// them while static destructors run at exit. Their only pointer lives in the
// module's static data, so when the library is unloaded the leak checker of a
// sanitized build would report them; Immortal marks them as intended (and
// keeps scanning them, so what they point to is not reported either).
#pragma once

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(leak_sanitizer)
#define KIV_LEAK_CHECKED 1
#endif
#endif
#if !defined(KIV_LEAK_CHECKED) && defined(__SANITIZE_ADDRESS__)
#define KIV_LEAK_CHECKED 1
#endif

#ifdef KIV_LEAK_CHECKED
#include <sanitizer/lsan_interface.h>
#endif

namespace plat {

template <typename T>
T* Immortal(T* object) {
#ifdef KIV_LEAK_CHECKED
  __lsan_ignore_object(object);
#endif
  return object;
}

}  // namespace plat
