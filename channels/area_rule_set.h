// The decoded area limits of one channel. Each rule is a list of non-empty
// parts; a rule matches a region when every part occurs in the region text.
#pragma once

#include <string>
#include <vector>

struct AreaRuleSet {
  std::vector<std::vector<std::string>> rules;
  // true: the rules name areas where the channel is hidden ("Bl");
  // false: the only areas where it is shown ("Wl").
  bool blacklist = true;
};
