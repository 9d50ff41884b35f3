// The list-ready events.
#include "channels/list_ready_events.h"

bool ListReadyEvents::Make() {
  fixed_ = plat::CreateEvent(false, false);
  timeVary_ = plat::CreateEvent(false, false);
  frequent_ = plat::CreateEvent(false, false);
  return fixed_.IsValid() && timeVary_.IsValid() && frequent_.IsValid();
}

void ListReadyEvents::SignalAndClose() {
  for (plat::Handle* ev : {&fixed_, &timeVary_, &frequent_}) {
    plat::SetEvent(*ev);  // wakes a waiter
    ev->Close();
  }
}

void ListReadyEvents::Close() {
  fixed_.Close();
  timeVary_.Close();
  frequent_.Close();
}
