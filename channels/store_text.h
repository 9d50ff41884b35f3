// A text of a stored entry: a string in the store's memory (StoreArena) that
// compares with, converts to and is assigned from ordinary strings.
#pragma once

#include <memory_resource>
#include <string>
#include <string_view>

class StoreText : public std::pmr::string {
 public:
  using std::pmr::string::basic_string;
  using std::pmr::string::operator=;
  StoreText() = default;
  StoreText(const StoreText&) = default;
  StoreText(StoreText&&) = default;
  StoreText& operator=(const StoreText&) = default;
  StoreText& operator=(StoreText&&) = default;

  operator std::string() const { return std::string(data(), size()); }

  friend bool operator==(const StoreText& a, const std::string& b) {
    return std::string_view(a) == std::string_view(b);
  }
  friend bool operator==(const StoreText& a, std::string_view b) {
    return std::string_view(a) == b;
  }
  friend bool operator==(const StoreText& a, const char* b) {
    return std::string_view(a) == std::string_view(b);
  }
};
