// How the stand-ins export their entry points: plain C names, in the calling
// convention the channel-list library's fetchers call them with.
#pragma once

#include "fetch/sibling_abi.h"

#ifdef _WIN32
#define SIB_EXPORT extern "C" __declspec(dllexport)
#else
#define SIB_EXPORT extern "C" __attribute__((visibility("default")))
#endif
