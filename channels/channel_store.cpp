// Construction, containers, sets, events, stop and viewer fields of the store.
#include "channels/channel_store.h"

#include <mutex>
#include <new>

using Guard = std::lock_guard<plat::CriticalSection>;

CChannelStore::CChannelStore(IChannelService* service) : service_(service) { MakeEvents(); }

CChannelStore::~CChannelStore() {
  Guard g(lock_);
  // Groups hold entries; release them first, then the map.
  groups_.clear();
  channels_.clear();
}

bool CChannelStore::MakeEvents() {
  fixedReady_ = plat::CreateEvent(false, false);
  timeVaryReady_ = plat::CreateEvent(false, false);
  frequentReady_ = plat::CreateEvent(false, false);
  return fixedReady_.IsValid() && timeVaryReady_.IsValid() && frequentReady_.IsValid();
}

size_t CChannelStore::ChannelCountInMap() {
  Guard g(lock_);
  return channels_.size();
}

size_t CChannelStore::FixedChannelCount() {
  Guard g(lock_);
  return fixedChannels_.size();
}

size_t CChannelStore::FrequentChannelCount() {
  Guard g(lock_);
  return frequentChannels_.size();
}

bool CChannelStore::IsFrequentChannel(uint32_t channelId) {
  Guard g(lock_);
  return frequentChannels_.count(channelId) != 0;
}

bool CChannelStore::IsFixedChannel(uint32_t channelId) {
  Guard g(lock_);
  return fixedChannels_.count(channelId) != 0;
}

ChannelEntryPtr CChannelStore::FindOrCreateChannel(uint32_t channelId) {
  Guard g(lock_);
  try {
    auto it = channels_.find(channelId);
    if (it != channels_.end()) return it->second;
    auto entry = std::make_shared<ChannelEntry>();
    // The entry carries its own key from the start, so that a channel named
    // only by the time-varying list logs and matches under its real ID.
    entry->channelId = channelId;
    channels_.emplace(channelId, entry);
    return entry;
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

ChannelEntryPtr CChannelStore::FindChannel(uint32_t channelId) {
  Guard g(lock_);
  auto it = channels_.find(channelId);
  return it == channels_.end() ? nullptr : it->second;
}

void CChannelStore::NoteFixedChannel(uint32_t channelId) {
  Guard g(lock_);
  try {
    fixedChannels_.insert(channelId);
  } catch (const std::bad_alloc&) {
    // The fixed set only feeds a log count; a lost ID costs nothing else.
  }
}

void CChannelStore::NoteFrequentChannel(uint32_t channelId) {
  Guard g(lock_);
  try {
    frequentChannels_.insert(channelId);
  } catch (const std::bad_alloc&) {
    // The channel is then not current for this composition.
  }
}

void CChannelStore::ClearFixedChannels() {
  Guard g(lock_);
  fixedChannels_.clear();
}

void CChannelStore::ClearFrequentChannels() {
  Guard g(lock_);
  frequentChannels_.clear();
}

void CChannelStore::Shutdown() {
  stop_.store(true, std::memory_order_relaxed);
  for (plat::Handle* ev : {&fixedReady_, &timeVaryReady_, &frequentReady_}) {
    plat::SetEvent(*ev);  // wakes a waiter
    ev->Close();
  }
}

bool CChannelStore::Renew() {
  if (!MakeEvents()) {
    fixedReady_.Close();
    timeVaryReady_.Close();
    frequentReady_.Close();
    stop_.store(true, std::memory_order_relaxed);
    return false;
  }
  ClearFrequentChannels();
  ClearFixedChannels();
  stop_.store(false, std::memory_order_relaxed);
  return true;
}

void CChannelStore::SignalFixedReady() { plat::SetEvent(fixedReady_); }
void CChannelStore::SignalTimeVaryReady() { plat::SetEvent(timeVaryReady_); }
void CChannelStore::SignalFrequentReady() { plat::SetEvent(frequentReady_); }

ViewerRegion CChannelStore::GetViewerRegion() {
  Guard g(lock_);
  return region_;
}

void CChannelStore::SetViewerRegion(const ViewerRegion& region) {
  Guard g(lock_);
  try {
    region_ = region;
  } catch (const std::bad_alloc&) {
    // Keep the previous region.
  }
}

std::string CChannelStore::RegionText() {
  Guard g(lock_);
  try {
    return region_.combined;
  } catch (const std::bad_alloc&) {
    return std::string();
  }
}
