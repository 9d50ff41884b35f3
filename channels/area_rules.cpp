// Base64 decoding of area lists and rule matching.
#include "channels/area_rules.h"

#include <cstdint>
#include <new>

namespace {

// Value of a Base64 alphabet character, -1 for every other byte.
int Base64Value(unsigned char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

// Splits `s` at `sep`, keeping the non-empty pieces in order.
std::vector<std::string> SplitNonEmpty(const std::string& s, char sep) {
  std::vector<std::string> out;
  size_t start = 0;
  // A trailing separator leaves start equal to the size, which is a valid search position; the
  // step after the last piece goes past it and ends the loop.
  while (start <= s.size()) {
    size_t end = s.find(sep, start);
    if (end == std::string::npos) end = s.size();
    if (end > start) out.emplace_back(s, start, end - start);
    start = end + 1;
  }
  return out;
}

}  // namespace

bool DecodeAreaRules(const std::string& text, std::string* decoded, AreaRuleSet* rules) {
  try {
    std::string data;
    // Four characters give three bytes. The cap keeps an oversized text from reserving far beyond
    // the limit, and the 3 leaves room for the group that crosses it.
    data.reserve(text.size() * 3 / 4 + 3 < kMaxAreaListBytes ? text.size() * 3 / 4 + 3
                                                             : kMaxAreaListBytes + 3);
    uint32_t acc = 0;
    int count = 0;
    for (unsigned char c : text) {
      int v = Base64Value(c);
      // Skips padding, line breaks and other foreign characters instead of rejecting the text.
      if (v < 0) continue;
      // Gathers 24 bits from four characters: QmVp has the values 16, 38, 21 and 41, making
      // 0x426569, the bytes of "Bei".
      acc = (acc << 6) | static_cast<uint32_t>(v);
      if (++count == 4) {
        data.push_back(static_cast<char>((acc >> 16) & 0xFF));
        data.push_back(static_cast<char>((acc >> 8) & 0xFF));
        data.push_back(static_cast<char>(acc & 0xFF));
        acc = 0;
        count = 0;
        if (data.size() > kMaxAreaListBytes) return false;
      }
    }
    // Two leftover characters hold 12 bits, one byte and 4 spare; three hold 18, two bytes and 2
    // spare. A single one is dropped.
    if (count == 2) {
      data.push_back(static_cast<char>((acc >> 4) & 0xFF));
    } else if (count == 3) {
      data.push_back(static_cast<char>((acc >> 10) & 0xFF));
      data.push_back(static_cast<char>((acc >> 2) & 0xFF));
    }
    if (data.size() > kMaxAreaListBytes) return false;

    size_t zero = data.find('\0');
    if (zero != std::string::npos) data.resize(zero);

    // Filled locally and moved out at the end, so a false return leaves both outputs untouched.
    AreaRuleSet set;
    size_t start = 0;
    while (start <= data.size()) {
      size_t end = data.find(';', start);
      if (end == std::string::npos) end = data.size();
      // "Beijing;Shanghai" gives two rules of one part, "Guangdong,Shenzhen" one rule of two.
      if (end > start) set.rules.push_back(SplitNonEmpty(data.substr(start, end - start), ','));
      start = end + 1;
    }
    // The text does not tell its kind, so a caller with a whitelist must change this flag.
    set.blacklist = true;
    *rules = std::move(set);
    *decoded = std::move(data);
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

// Parts match as case-sensitive substrings in any order; a rule without parts matches every
// region.
bool AreaRuleMatches(const std::vector<std::string>& rule, const std::string& region) {
  for (const std::string& part : rule) {
    if (region.find(part) == std::string::npos) return false;
  }
  return true;
}
