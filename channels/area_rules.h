// Decoding of a channel's area list: Base64 text whose decoded data is rules
// separated by ";", each made of parts separated by ",".
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "channels/area_rule_set.h"

// The decoded data may hold at most this many bytes.
constexpr size_t kMaxAreaListBytes = 2048;

// Decodes `text` (standard Base64 alphabet; every other character, "="
// included, is skipped). On success fills `decoded` (the data up to its first
// zero byte) and `rules` (blacklist flag true) and returns true; returns false
// and leaves both alone when the data is longer than kMaxAreaListBytes.
bool DecodeAreaRules(const std::string& text, std::string* decoded, AreaRuleSet* rules);

// True when `text` is exactly the standard Base64 of `data`, "=" padding
// included (what decoding `text` would give back as `data`).
bool IsBase64Of(std::string_view text, std::string_view data);

// The standard Base64 of `data`, "=" padding included.
std::string EncodeBase64(std::string_view data);
