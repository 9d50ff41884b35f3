// The programmes of one channel, packed: their times and durations in one
// array and all their names in one buffer, so that a schedule costs two
// blocks however long it is, and freeing a store does not free every name.
// ProgrammeList is the parsers' kind, on the heap; StoredProgrammeList is the
// entry's, in the store's memory, and takes a new schedule into the room the
// previous one left. Read and written under the store lock, like the rest of
// the entry.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <memory_resource>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "channels/programme_item.h"

// A stored programme's name: a view into its list's name buffer (followed by
// a NUL there, so data() is a C string), convertible to std::string.
class ProgrammeName : public std::string_view {
 public:
  ProgrammeName() = default;
  explicit ProgrammeName(std::string_view v) : std::string_view(v) {}
  operator std::string() const { return std::string(data(), size()); }
};

// One stored programme, as read.
struct ProgrammeView {
  int32_t duration;
  int32_t time;
  ProgrammeName name;
};

// Where one programme's figures and name are.
struct ProgrammeSlot {
  int32_t duration;
  int32_t time;
  uint32_t offset;  // in the name buffer
  uint32_t length;  // without the NUL
};

template <template <typename> class Alloc>
class BasicProgrammeList {
 public:
  // The heap kind keeps its names in a std::string, which decoders append
  // to; the store's in a vector, whose room is not written before it is
  // filled (made under the store lock, filled by the parts side by side).
  using Names = std::conditional_t<std::is_same_v<Alloc<char>, std::allocator<char>>, std::string,
                                   std::vector<char, Alloc<char>>>;

  BasicProgrammeList() = default;
  explicit BasicProgrammeList(const Alloc<char>& a) : slots_(Alloc<ProgrammeSlot>(a)), names_(a) {}
  BasicProgrammeList(std::initializer_list<ProgrammeItem> items) { *this = items; }
  BasicProgrammeList& operator=(std::initializer_list<ProgrammeItem> items);
  // From a built schedule (file order and every item kept).
  explicit BasicProgrammeList(const std::vector<ProgrammeItem>& items);

  size_t size() const { return slots_.size(); }
  bool empty() const { return slots_.empty(); }
  void clear();
  void reserve(size_t programmes) { slots_.reserve(programmes); }
  // The bytes of all names (each with its NUL).
  size_t NameBytes() const { return names_.size(); }

  ProgrammeView operator[](size_t i) const {
    const Slot& s = slots_[i];
    return {s.duration, s.time,
            ProgrammeName(std::string_view(names_.data() + s.offset, s.length))};
  }
  // Adds one programme, whatever its name.
  void push_back(const ProgrammeItem& item) { Add(item.duration, item.time, item.name); }
  void Add(int32_t duration, int32_t time, std::string_view name);

  // A copy that takes no more room than it needs (a list built in a reused
  // scratch list is compacted into the store).
  BasicProgrammeList Compact() const;

  // Becomes a copy of `other`, in this list's own memory, reusing the room it
  // has; on failure (out of memory) it is left as it was.
  template <template <typename> class Other>
  void Assign(const BasicProgrammeList<Other>& other) {
    slots_.reserve(other.slots_.size());
    names_.reserve(other.names_.size());
    slots_.assign(other.slots_.begin(), other.slots_.end());
    names_.assign(other.names_.data(), other.names_.data() + other.names_.size());
  }

  // Room for a schedule of `programmes` programmes whose names take at most
  // `nameBytes` bytes, so that clearing the list and building it in place
  // (below) allocates nothing. Empties the list; on failure (out of memory)
  // it is left as it was.
  void MakeRoom(size_t programmes, size_t nameBytes);

  // Building in place: the caller appends a name to NameStorage() (at its
  // end) and then
  // calls AddAppended with the size NameStorage() had before; an empty name
  // adds nothing.
  Names* NameStorage() { return &names_; }
  void AddAppended(int32_t duration, int32_t time, size_t nameStart);

  class Iterator {
   public:
    using value_type = ProgrammeView;
    using difference_type = std::ptrdiff_t;
    Iterator() = default;
    Iterator(const BasicProgrammeList* list, size_t i) : list_(list), i_(i) {}
    ProgrammeView operator*() const { return (*list_)[i_]; }
    Iterator& operator++() {
      ++i_;
      return *this;
    }
    Iterator operator++(int) {
      Iterator before = *this;
      ++i_;
      return before;
    }
    bool operator==(const Iterator& o) const { return i_ == o.i_; }

   private:
    const BasicProgrammeList* list_ = nullptr;
    size_t i_ = 0;
  };
  Iterator begin() const { return Iterator(this, 0); }
  Iterator end() const { return Iterator(this, slots_.size()); }

 private:
  template <template <typename> class>
  friend class BasicProgrammeList;

  void Commit(int32_t duration, int32_t time, size_t nameStart);

  using Slot = ProgrammeSlot;
  std::vector<Slot, Alloc<Slot>> slots_;
  Names names_;  // every name followed by a NUL
};

using ProgrammeList = BasicProgrammeList<std::allocator>;
using StoredProgrammeList = BasicProgrammeList<std::pmr::polymorphic_allocator>;

extern template class BasicProgrammeList<std::allocator>;
extern template class BasicProgrammeList<std::pmr::polymorphic_allocator>;
