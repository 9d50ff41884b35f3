// Base64 decoding of area lists into rule sets.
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

// The index of a character is its value, so this order must stay the inverse of Base64Value.
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The four characters of one group of up to three bytes.
void EncodeGroup(std::string_view data, size_t i, char out[4]) {
  // `i` must be below data.size(), which both callers' loops ensure; n is then 1 to 3.
  const size_t n = data.size() - i < 3 ? data.size() - i : 3;
  // Bytes fill the 24 bits from the top, with missing ones left zero: "a" (0x61) gives 0x610000,
  // so the values 24 and 16, then padding: "YQ==". The unsigned char cast keeps bytes from 0x80 up
  // from being sign-extended.
  uint32_t v = static_cast<uint32_t>(static_cast<unsigned char>(data[i])) << 16;
  if (n > 1) v |= static_cast<uint32_t>(static_cast<unsigned char>(data[i + 1])) << 8;
  if (n > 2) v |= static_cast<unsigned char>(data[i + 2]);
  out[0] = kAlphabet[(v >> 18) & 63];
  out[1] = kAlphabet[(v >> 12) & 63];
  out[2] = n > 1 ? kAlphabet[(v >> 6) & 63] : '=';
  out[3] = n > 2 ? kAlphabet[v & 63] : '=';
}

}  // namespace

bool DecodeAreaRules(const std::string& text, std::string* decoded, AreaRuleSet* rules) {
  try {
    std::string data;
    // Reserves at most the limit plus one group however long `text` is, since the loop gives up
    // after the first group that passes the limit.
    data.reserve(text.size() * 3 / 4 + 3 < kMaxAreaListBytes ? text.size() * 3 / 4 + 3
                                                             : kMaxAreaListBytes + 3);
    uint32_t acc = 0;
    int count = 0;
    for (unsigned char c : text) {
      int v = Base64Value(c);
      if (v < 0) continue;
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
    // Two characters carry 12 bits, of which the low 4 are dropped: "YQ" gives 24 * 64 + 16 =
    // 1552, and 1552 >> 4 is 97, "a". Three carry 18 bits and lose 2.
    if (count == 2) {
      data.push_back(static_cast<char>((acc >> 4) & 0xFF));
    } else if (count == 3) {
      data.push_back(static_cast<char>((acc >> 10) & 0xFF));
      data.push_back(static_cast<char>((acc >> 2) & 0xFF));
    }
    if (data.size() > kMaxAreaListBytes) return false;

    // The cut comes after the length checks, so data over the limit fails even when a zero byte
    // stands early in it.
    size_t zero = data.find('\0');
    if (zero != std::string::npos) data.resize(zero);

    // The set is built in a local, so a bad_alloc while building it leaves both outputs untouched.
    // It must also be built before `data` is moved away.
    AreaRuleSet set;
    set.rules = AreaRuleList(SharedText(data));
    set.blacklist = true;
    *rules = std::move(set);
    *decoded = std::move(data);
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

bool IsBase64Of(std::string_view text, std::string_view data) {
  // Rounds up to whole groups, so 4 bytes need 8 characters. Equal lengths also keep every compare
  // position below within `text`.
  if (text.size() != (data.size() + 2) / 3 * 4) return false;
  char group[4];
  for (size_t i = 0, j = 0; i < data.size(); i += 3, j += 4) {
    EncodeGroup(data, i, group);
    // Stricter than decoding: "YR==" also decodes to "a", but is refused because the encoder
    // writes "YQ==".
    if (text.compare(j, 4, group, 4) != 0) return false;
  }
  return true;
}

std::string EncodeBase64(std::string_view data) {
  std::string out;
  out.reserve((data.size() + 2) / 3 * 4);
  char group[4];
  for (size_t i = 0; i < data.size(); i += 3) {
    EncodeGroup(data, i, group);
    out.append(group, 4);
  }
  return out;
}
