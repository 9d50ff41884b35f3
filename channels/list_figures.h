// The list-wide figures of the frequently-varying list (its root's "ON" and
// "CN"), which the composed list publishes in its "BaseInfo". Set by the
// parser, read by the composer; atomics, read without a lock.
#pragma once

#include <atomic>
#include <cstdint>

class ListFigures {
 public:
  uint32_t OnlineTotal() const { return onlineTotal_.load(std::memory_order_relaxed); }
  uint32_t ChannelCount() const { return channelCount_.load(std::memory_order_relaxed); }
  void SetOnlineTotal(uint32_t v) { onlineTotal_.store(v, std::memory_order_relaxed); }
  void SetChannelCount(uint32_t v) { channelCount_.store(v, std::memory_order_relaxed); }

 private:
  std::atomic<uint32_t> onlineTotal_{0};
  std::atomic<uint32_t> channelCount_{0};
};
