/*
 * Keeps the last composed list and counts the events that bring one; the other host events are
 * accepted and dropped.
 */
#include "offline/offline_service.h"

#include <new>

COfflineService::COfflineService(uint16_t startFlags, uint32_t codePage)
    : startFlags_(startFlags), codePage_(codePage != 0 ? codePage : ReadCodePageOverride()) {}

HRESULT STDMETHODCALLTYPE COfflineService::Fire_OnGet(const char* xml) {
  ++onGetCount_;
  try {
    lastList_ = xml != nullptr ? xml : "";
  } catch (const std::bad_alloc&) {
    // Leaves an empty list, not a stale one, when memory runs out; the event has already been
    // counted.
    lastList_.clear();
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

HRESULT STDMETHODCALLTYPE COfflineService::Fire_OnFail() { return S_OK; }
HRESULT STDMETHODCALLTYPE COfflineService::Fire_OnDnMessage(int, const char*) { return S_OK; }
HRESULT STDMETHODCALLTYPE COfflineService::Fire_OnProgress(double) { return S_OK; }
