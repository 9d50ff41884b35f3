#include "channels/programme_list.h"

ProgrammeList& ProgrammeList::operator=(std::initializer_list<ProgrammeItem> items) {
  clear();
  slots_.reserve(items.size());
  for (const ProgrammeItem& item : items) push_back(item);
  return *this;
}

ProgrammeList::ProgrammeList(const std::vector<ProgrammeItem>& items) {
  size_t bytes = 0;
  for (const ProgrammeItem& item : items) bytes += item.name.size() + 1;
  slots_.reserve(items.size());
  names_.reserve(bytes);
  for (const ProgrammeItem& item : items) push_back(item);
}

ProgrammeList ProgrammeList::Compact() const {
  ProgrammeList out;
  out.slots_.reserve(slots_.size());
  out.slots_.assign(slots_.begin(), slots_.end());
  out.names_.reserve(names_.size());
  out.names_.assign(names_);
  return out;
}

void ProgrammeList::clear() {
  slots_.clear();
  names_.clear();
}

void ProgrammeList::Add(int32_t duration, int32_t time, std::string_view name) {
  const size_t start = names_.size();
  names_.append(name);
  Commit(duration, time, start);
}

void ProgrammeList::AddAppended(int32_t duration, int32_t time, size_t nameStart) {
  if (names_.size() > nameStart) Commit(duration, time, nameStart);
}

void ProgrammeList::Commit(int32_t duration, int32_t time, size_t nameStart) {
  const size_t length = names_.size() - nameStart;
  try {
    names_ += '\0';
    slots_.push_back(
        {duration, time, static_cast<uint32_t>(nameStart), static_cast<uint32_t>(length)});
  } catch (...) {
    names_.resize(nameStart);
    throw;
  }
}
