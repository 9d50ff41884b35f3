/*
 * Counts, per thread, the host events in progress, and wraps a sink so that the count is raised
 * around each call to it and lowered on every way out, exceptions included.
 */
#include "service/host_event_scope.h"

namespace {

// A count, not a flag: an event raised inside another goes 1, 2, 1, and the thread stays marked
// until the outer one returns.
thread_local int t_eventDepth = 0;

class CMarkedHostEvents final : public IHostEvents {
 public:
  explicit CMarkedHostEvents(std::shared_ptr<IHostEvents> inner) : inner_(std::move(inner)) {}
  HRESULT STDMETHODCALLTYPE Fire_OnGet(const char* xml) override {
    CHostEventScope scope;
    return inner_->Fire_OnGet(xml);
  }
  HRESULT STDMETHODCALLTYPE Fire_OnFail() override {
    CHostEventScope scope;
    return inner_->Fire_OnFail();
  }
  HRESULT STDMETHODCALLTYPE Fire_OnDnMessage(int stateCode, const char* info) override {
    CHostEventScope scope;
    return inner_->Fire_OnDnMessage(stateCode, info);
  }
  HRESULT STDMETHODCALLTYPE Fire_OnProgress(double fraction) override {
    CHostEventScope scope;
    return inner_->Fire_OnProgress(fraction);
  }

 private:
  const std::shared_ptr<IHostEvents> inner_;
};

}  // namespace

bool IsInHostEvent() { return t_eventDepth > 0; }

CHostEventScope::CHostEventScope() { ++t_eventDepth; }
CHostEventScope::~CHostEventScope() { --t_eventDepth; }

std::shared_ptr<IHostEvents> MarkHostEvents(std::shared_ptr<IHostEvents> inner) {
  return std::make_shared<CMarkedHostEvents>(std::move(inner));
}
