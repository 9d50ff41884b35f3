// Which threads are inside a host event. The service raises every event
// synchronously on its own threads (workers, monitor) or on the file service's,
// so a sink that calls back into the service runs on one of them: a Stop there
// would wait for the very thread it runs on. The service asks IsInHostEvent()
// to refuse such calls, and the component boundary to end an object released
// there from another thread.
#pragma once

#include <memory>

#include "channels/host_events.h"

// True while the calling thread is inside an event this library raised.
bool IsInHostEvent();

// Marks the calling thread for its lifetime (nests).
class CHostEventScope {
 public:
  CHostEventScope();
  ~CHostEventScope();
  CHostEventScope(const CHostEventScope&) = delete;
  CHostEventScope& operator=(const CHostEventScope&) = delete;
};

// The host events, each raised inside a CHostEventScope. `inner` is not null.
std::shared_ptr<IHostEvents> MarkHostEvents(std::shared_ptr<IHostEvents> inner);
