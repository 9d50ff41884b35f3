// The decoded area limits of one channel. Each rule is a list of non-empty
// parts; a rule matches a region when every part occurs in the region text.
//
// A rule set holds no string per part: its rules are read from one block,
// the decoded area list itself (rules separated by ";", parts by ",", empty
// pieces and parts skipped on the way), which the entry shares as the text
// it logs. A list of many one-letter parts then costs about its decoded size.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "channels/shared_text.h"

// The non-empty pieces of a text between `kSeparator`s, in order, each read
// as a `Value` (made from the piece's string_view).
template <char kSeparator, typename Value>
class NonEmptyPieces {
 public:
  using iterator_category = std::forward_iterator_tag;
  using value_type = Value;
  using difference_type = std::ptrdiff_t;
  using pointer = const Value*;
  using reference = Value;
  NonEmptyPieces() = default;
  explicit NonEmptyPieces(std::string_view rest) : rest_(rest) { Next(); }
  Value operator*() const { return Value(piece_); }
  NonEmptyPieces& operator++() {
    Next();
    return *this;
  }
  NonEmptyPieces operator++(int) {
    NonEmptyPieces before = *this;
    ++*this;
    return before;
  }
  bool operator==(const NonEmptyPieces& o) const {
    return piece_.data() == o.piece_.data() && piece_.size() == o.piece_.size();
  }

 private:
  // The next non-empty piece, or none.
  void Next() {
    piece_ = {};
    while (!rest_.empty()) {
      const size_t end = rest_.find(kSeparator);
      const std::string_view piece = rest_.substr(0, end);
      rest_ = end == std::string_view::npos ? std::string_view() : rest_.substr(end + 1);
      if (!piece.empty()) {
        piece_ = piece;
        return;
      }
    }
  }
  std::string_view rest_;  // after the current piece
  std::string_view piece_;
};

class AreaRuleList {
 public:
  AreaRuleList() = default;
  // The given rules; empty parts are left out. Throws std::bad_alloc.
  AreaRuleList(std::initializer_list<std::initializer_list<std::string_view>> rules);
  // The rules of a decoded area list: every piece between ";" that is not
  // empty is one rule, in order, made of the piece's non-empty parts between
  // ",". The list reads them from `decoded` itself.
  explicit AreaRuleList(SharedText decoded);

  // One rule: its parts, in order, each non-empty and free of "," and ";".
  class Rule {
   public:
    using Iterator = NonEmptyPieces<',', std::string_view>;  // the parts
    explicit Rule(std::string_view piece) : piece_(piece) {}
    Iterator begin() const { return Iterator(piece_); }
    Iterator end() const { return Iterator(); }
    bool empty() const { return begin() == end(); }
    size_t size() const;
    // Every part occurs in `region` (byte-wise, case-sensitive); a rule
    // without parts matches.
    bool MatchesIn(std::string_view region) const;

   private:
    std::string_view piece_;  // parts joined by "," (empty ones included)
  };

  using Iterator = NonEmptyPieces<';', Rule>;  // the rules
  Iterator begin() const { return Iterator(block_); }
  Iterator end() const { return Iterator(); }
  size_t size() const { return count_; }
  bool empty() const { return count_ == 0; }

  // True when some rule matches `region`.
  bool AnyMatchesIn(std::string_view region) const;
  // The rules as strings, for tests and tools.
  std::vector<std::vector<std::string>> ToVectors() const;
  // The block the rules are read from.
  const SharedText& Block() const { return block_; }

 private:
  SharedText block_;
  uint32_t count_ = 0;
};

struct AreaRuleSet {
  AreaRuleList rules;
  // true: the rules name areas where the channel is hidden ("Bl");
  // false: the only areas where it is shown ("Wl").
  bool blacklist = true;
};
