#include "channels/id_set.h"

#include <algorithm>

void IdSet::Insert(uint32_t id) {
  if (!ids_.empty() && id <= ids_.back()) {
    if (id == ids_.back()) return;
    sorted_ = false;
  }
  ids_.push_back(id);
  // IDs noted again and again without a read (lists parsed while no
  // composition runs) must not grow the array without end.
  if (!sorted_ && ids_.size() > 2 * sortedSize_ + 1024) Normalize();
}

void IdSet::Normalize() {
  if (!sorted_) {
    std::sort(ids_.begin(), ids_.end());
    ids_.erase(std::unique(ids_.begin(), ids_.end()), ids_.end());
    sorted_ = true;
  }
  sortedSize_ = ids_.size();
}

bool IdSet::Contains(uint32_t id) {
  Normalize();
  const size_t n = ids_.size();
  if (n == 0) return false;
  size_t lo = 0;
  size_t hi = n;
  if (cursor_ < n && ids_[cursor_] <= id) {
    // Gallop on from the last read: reads in ascending order cost little.
    lo = cursor_;
    size_t step = 1;
    while (lo + step < n && ids_[lo + step] <= id) {
      lo += step;
      step *= 2;
    }
    hi = std::min(n, lo + step + 1);
  }
  const auto it = std::lower_bound(ids_.begin() + static_cast<std::ptrdiff_t>(lo),
                                   ids_.begin() + static_cast<std::ptrdiff_t>(hi), id);
  cursor_ = static_cast<size_t>(it - ids_.begin());
  if (cursor_ >= n) cursor_ = n - 1;
  return it != ids_.end() && *it == id;
}

size_t IdSet::size() {
  Normalize();
  return ids_.size();
}

void IdSet::clear() {
  ids_.clear();
  sorted_ = true;
  sortedSize_ = 0;
  cursor_ = 0;
}
