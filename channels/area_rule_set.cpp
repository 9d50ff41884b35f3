// The rules of one area rule set, read from one block.
#include "channels/area_rule_set.h"

AreaRuleList::AreaRuleList(std::initializer_list<std::initializer_list<std::string_view>> rules) {
  std::string block;
  for (const auto& rule : rules) {
    if (count_ != 0) block += ';';
    // A rule without parts still needs a piece that is not empty.
    bool first = true;
    for (std::string_view part : rule) {
      // Skipping an empty part leaves `first` true, so a rule such as {""} ends up as one without
      // parts. Parts are appended unescaped, so they must hold no "," or ";", which would split
      // them on reading.
      if (part.empty()) continue;
      if (!first) block += ',';
      block.append(part);
      first = false;
    }
    // {{}, {"x"}} gives ",;x": the lone "," reads back as a rule without parts, while an empty
    // piece would be skipped and leave count_ one too high.
    if (first) block += ',';
    ++count_;
  }
  block_ = SharedText(block);
}

AreaRuleList::AreaRuleList(SharedText decoded) : block_(std::move(decoded)) {
  for (Iterator it = begin(); it != end(); ++it) ++count_;
}

size_t AreaRuleList::Rule::size() const {
  size_t n = 0;
  for (Iterator it = begin(); it != end(); ++it) ++n;
  return n;
}

bool AreaRuleList::Rule::MatchesIn(std::string_view region) const {
  for (std::string_view part : *this) {
    if (region.find(part) == std::string_view::npos) return false;
  }
  return true;
}

bool AreaRuleList::AnyMatchesIn(std::string_view region) const {
  for (Rule rule : *this) {
    // One rule without parts makes every region match; a list without rules matches none.
    if (rule.MatchesIn(region)) return true;
  }
  return false;
}

std::vector<std::vector<std::string>> AreaRuleList::ToVectors() const {
  std::vector<std::vector<std::string>> out;
  for (Rule rule : *this) {
    std::vector<std::string>& parts = out.emplace_back();
    for (std::string_view part : rule) parts.emplace_back(part);
  }
  return out;
}
