// A set of channel IDs as the store notes them: one flat array, appended to
// in constant time when the IDs come in ascending order (as list files give
// them) and sorted only when it is read after IDs came out of order. Reads
// that go up in ID order, as a composition makes them, search on from the
// last one. Emptying keeps the room for the next list. Used under the store
// lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory_resource>
#include <vector>

class IdSet {
 public:
  explicit IdSet(const std::pmr::polymorphic_allocator<uint32_t>& a) : ids_(a) {}

  void Insert(uint32_t id);
  bool Contains(uint32_t id);
  size_t size();
  bool empty() const { return ids_.empty(); }
  // IDs held, repeats noted since the last read included.
  size_t Stored() const { return ids_.size(); }
  void clear();

 private:
  void Normalize();

  std::pmr::vector<uint32_t> ids_;  // ascending and unique when sorted_
  bool sorted_ = true;
  size_t sortedSize_ = 0;  // the size at the last Normalize
  size_t cursor_ = 0;      // where the last read ended
};
