// Nothing is thrown across the component boundary: every entry point that may
// allocate runs its body through CallGuarded, which turns an exception into an
// HRESULT (E_OUTOFMEMORY for a failed allocation, E_FAIL for anything else).
// Undoing what the body had done before it threw is the caller's part.
#pragma once

#include <exception>
#include <new>

#include "platform/types.h"

template <typename Body>
HRESULT CallGuarded(Body&& body) noexcept {
  try {
    return body();
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  } catch (...) {
    return E_FAIL;
  }
}
