#include "channels/programme_list.h"

#include <algorithm>

template <template <typename> class Alloc>
BasicProgrammeList<Alloc>& BasicProgrammeList<Alloc>::operator=(
    std::initializer_list<ProgrammeItem> items) {
  clear();
  slots_.reserve(items.size());
  for (const ProgrammeItem& item : items) push_back(item);
  return *this;
}

template <template <typename> class Alloc>
BasicProgrammeList<Alloc>::BasicProgrammeList(const std::vector<ProgrammeItem>& items) {
  size_t bytes = 0;
  for (const ProgrammeItem& item : items) bytes += item.name.size() + 1;
  slots_.reserve(items.size());
  names_.reserve(bytes);
  for (const ProgrammeItem& item : items) push_back(item);
}

template <template <typename> class Alloc>
BasicProgrammeList<Alloc> BasicProgrammeList<Alloc>::Compact() const {
  BasicProgrammeList out;
  out.slots_.reserve(slots_.size());
  out.slots_.assign(slots_.begin(), slots_.end());
  out.names_.reserve(names_.size());
  out.names_.assign(names_.begin(), names_.end());
  return out;
}

template <template <typename> class Alloc>
void BasicProgrammeList<Alloc>::clear() {
  slots_.clear();
  names_.clear();
}

template <template <typename> class Alloc>
void BasicProgrammeList<Alloc>::MakeRoom(size_t programmes, size_t nameBytes) {
  const size_t bytes = nameBytes + programmes;  // a NUL after each name
  // Fresh blocks where the old ones are too small: growing those would copy
  // what is about to be replaced.
  std::vector<Slot, Alloc<Slot>> slots(slots_.get_allocator());
  Names names(names_.get_allocator());
  const bool newSlots = slots_.capacity() < programmes;
  const bool newNames = names_.capacity() < bytes;
  // Both grow to twice their old room at least (as a string does), so that
  // schedules that grow a little from refresh to refresh seldom move.
  if (newSlots) slots.reserve(std::max(programmes, 2 * slots_.capacity()));
  if (newNames) names.reserve(std::max(bytes, 2 * names_.capacity()));
  if (newSlots) slots_.swap(slots);
  if (newNames) names_.swap(names);
  clear();
}

template <template <typename> class Alloc>
void BasicProgrammeList<Alloc>::Add(int32_t duration, int32_t time, std::string_view name) {
  const size_t start = names_.size();
  names_.insert(names_.end(), name.begin(), name.end());
  Commit(duration, time, start);
}

template <template <typename> class Alloc>
void BasicProgrammeList<Alloc>::AddAppended(int32_t duration, int32_t time, size_t nameStart) {
  if (names_.size() > nameStart) Commit(duration, time, nameStart);
}

template <template <typename> class Alloc>
void BasicProgrammeList<Alloc>::Commit(int32_t duration, int32_t time, size_t nameStart) {
  const size_t length = names_.size() - nameStart;
  try {
    names_.push_back('\0');
    slots_.push_back(
        {duration, time, static_cast<uint32_t>(nameStart), static_cast<uint32_t>(length)});
  } catch (...) {
    names_.resize(nameStart);
    throw;
  }
}

// The member bodies are visible only here, so another allocator needs its own line.
template class BasicProgrammeList<std::allocator>;
template class BasicProgrammeList<std::pmr::polymorphic_allocator>;
