/*
 * Hands the list text to ParseTimeVaryList with the task's store, and signals that store's
 * time-vary readiness.
 */
#include "service/time_vary_list_task.h"

#include "channels/list_parsers.h"

bool CTimeVaryListTask::Parse(const char* text, size_t length) {
  return ParseTimeVaryList(*Store(), *this, text, length, FileName().c_str());
}

void CTimeVaryListTask::SignalReady() { Store()->Ready().SignalTimeVary(); }
