// Handle: a shared reference to a waitable object, the same on every backend
// (what the object is, is the backend's).
#include <memory>
#include <mutex>

#include "platform/sync.h"

namespace plat {

Handle::Handle(const Handle& other) {
  std::lock_guard<Mutex> lk(other.mu_);
  obj_ = other.obj_;
}

Handle& Handle::operator=(const Handle& other) {
  if (this == &other) return *this;
  auto copy = other.Get();
  std::lock_guard<Mutex> lk(mu_);
  obj_ = std::move(copy);
  return *this;
}

Handle::Handle(Handle&& other) noexcept {
  std::lock_guard<Mutex> lk(other.mu_);
  obj_ = std::move(other.obj_);
}

Handle& Handle::operator=(Handle&& other) noexcept {
  if (this == &other) return *this;
  std::shared_ptr<detail::KernelObject> moved;
  {
    std::lock_guard<Mutex> lk(other.mu_);
    moved = std::move(other.obj_);
  }
  std::lock_guard<Mutex> lk(mu_);
  obj_ = std::move(moved);
  return *this;
}

bool Handle::IsValid() const {
  std::lock_guard<Mutex> lk(mu_);
  return obj_ != nullptr;
}

void Handle::Close() {
  std::shared_ptr<detail::KernelObject> old;
  std::lock_guard<Mutex> lk(mu_);
  old = std::move(obj_);
}

std::shared_ptr<detail::KernelObject> Handle::Get() const {
  std::lock_guard<Mutex> lk(mu_);
  return obj_;
}

}  // namespace plat
