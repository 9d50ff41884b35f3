// An unchangeable text that several holders share: one block, counted, freed
// with its last holder. Reads like a string (c_str(), comparisons).
#pragma once

#include <cstddef>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>

class SharedText {
 public:
  SharedText() = default;
  // A block of its own for `text` (none for an empty one). Throws
  // std::bad_alloc when memory runs out.
  explicit SharedText(std::string_view text)
      : p_(text.empty() ? nullptr : std::make_shared<const std::string>(text)) {}
  SharedText& operator=(std::string_view text) { return *this = SharedText(text); }
  SharedText(const SharedText&) = default;
  SharedText(SharedText&&) = default;
  SharedText& operator=(const SharedText&) = default;
  SharedText& operator=(SharedText&&) = default;

  const char* c_str() const { return p_ ? p_->c_str() : ""; }
  const char* data() const { return c_str(); }
  size_t size() const { return p_ ? p_->size() : 0; }
  bool empty() const { return size() == 0; }
  void clear() { p_.reset(); }
  operator std::string_view() const { return p_ ? std::string_view(*p_) : std::string_view(); }
  operator std::string() const { return std::string(std::string_view(*this)); }
  // Both hold the same block.
  bool SameBlock(const SharedText& o) const { return p_ == o.p_; }

  friend bool operator==(const SharedText& a, std::string_view b) {
    return std::string_view(a) == b;
  }
  friend std::ostream& operator<<(std::ostream& os, const SharedText& t) {
    return os << std::string_view(t);
  }

 private:
  std::shared_ptr<const std::string> p_;
};
