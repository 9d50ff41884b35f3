#include "xml/xml_tag_values.h"

#include <bit>
#include <cstring>
#include <new>

#include "platform/crt.h"
#include "xml/xml_decode.h"

namespace {

bool IsCrtSpace(uint8_t c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// The bytes as loaded on a little-endian machine: the first byte lowest.
inline uint64_t LittleEndian(uint64_t loaded) {
  if constexpr (std::endian::native == std::endian::little) {
    return loaded;
  } else {
    return __builtin_bswap64(loaded);
  }
}

inline uint32_t LittleEndian32(uint32_t loaded) {
  if constexpr (std::endian::native == std::endian::little) {
    return loaded;
  } else {
    return __builtin_bswap32(loaded);
  }
}

// The runtime's conversion of `len` bytes at `p`, as if they ended the
// string: white space, an optional sign, digits (wrapping on overflow).
// *stop is where the conversion stopped.
template <typename U>
U ParseRange(const uint8_t* p, uint32_t len, const uint8_t** stop) {
  const uint8_t* end = p + len;
  while (p < end && IsCrtSpace(*p)) ++p;
  bool neg = false;
  if (p < end && (*p == '-' || *p == '+')) {
    neg = *p == '-';
    ++p;
  }
  U v = 0;
  // Eight digits at a time while eight remain, then four if four remain: the
  // digits are combined in pairs, fours and eights, and taken into the value
  // at once. The value wraps as the runtime's does, and wrapping is
  // arithmetic modulo the type's range, so the order of the steps does not
  // change it.
  while (end - p >= 8) {
    uint64_t chunk;
    std::memcpy(&chunk, p, 8);
    // Every byte '0' to '9': high nibble 3, and adding 6 leaves it 3.
    if ((chunk & 0xF0F0F0F0F0F0F0F0u) != 0x3030303030303030u ||
        ((chunk + 0x0606060606060606u) & 0xF0F0F0F0F0F0F0F0u) != 0x3030303030303030u) {
      break;
    }
    chunk = LittleEndian(chunk) - 0x3030303030303030u;
    chunk = (chunk * 10 + (chunk >> 8)) & 0x00FF00FF00FF00FFu;
    chunk = (chunk * 100 + (chunk >> 16)) & 0x0000FFFF0000FFFFu;
    chunk = (chunk * 10000 + (chunk >> 32)) & 0xFFFFFFFFu;
    v = static_cast<U>(v * static_cast<U>(100000000u) + static_cast<U>(chunk));
    p += 8;
  }
  if (end - p >= 4) {
    uint32_t quad;
    std::memcpy(&quad, p, 4);
    if ((quad & 0xF0F0F0F0u) == 0x30303030u &&
        ((quad + 0x06060606u) & 0xF0F0F0F0u) == 0x30303030u) {
      quad = LittleEndian32(quad) - 0x30303030u;
      quad = (quad * 10 + (quad >> 8)) & 0x00FF00FFu;
      quad = (quad * 100 + (quad >> 16)) & 0xFFFFu;
      v = static_cast<U>(v * static_cast<U>(10000u) + static_cast<U>(quad));
      p += 4;
    }
  }
  while (p < end && *p >= '0' && *p <= '9') {
    v = static_cast<U>(v * 10u + static_cast<U>(*p - '0'));
    ++p;
  }
  *stop = p;
  return neg ? static_cast<U>(0u - v) : v;
}

}  // namespace

std::string XmlTagValues::String(size_t i) const {
  std::string value;
  AppendTo(i, &value);
  return value;
}

size_t XmlTagValues::AppendTo(size_t i, std::string* out) const {
  const XmlValueSpan* span = Span(i);
  if (span == nullptr) return 0;
  const XmlValueSpan& v = *span;
  const size_t before = out->size();
  try {
    DecodeXmlValue(text_ + v.begin, v.end - v.begin, lead_, out);
  } catch (const std::bad_alloc&) {
    out->resize(before);
    return 0;
  }
  return out->size() - before;
}

template <typename U>
U XmlTagValues::Integer(size_t i) const {
  const XmlValueSpan* span = Span(i);
  if (span == nullptr) return 0;
  const XmlValueSpan& v = *span;
  const uint8_t* p = text_ + v.begin;
  const uint32_t len = v.end - v.begin;
  // Decoding changes nothing before the first '&', and the conversion reads
  // no '&': read in place unless it stops at one.
  const uint8_t* stop;
  const U value = ParseRange<U>(p, len, &stop);
  if (stop == p + len || *stop != '&') return value;
  // A reference may stand for a sign or a digit: decode first.
  std::string decoded;
  try {
    DecodeXmlValue(p, len, lead_, &decoded);
  } catch (const std::bad_alloc&) {
    return 0;
  }
  return ParseRange<U>(reinterpret_cast<const uint8_t*>(decoded.data()),
                       static_cast<uint32_t>(decoded.size()), &stop);
}

int32_t XmlTagValues::Long(size_t i) const { return static_cast<int32_t>(Integer<uint32_t>(i)); }

int64_t XmlTagValues::Int64(size_t i) const { return static_cast<int64_t>(Integer<uint64_t>(i)); }

double XmlTagValues::Double(size_t i) const {
  if (Span(i) == nullptr) return 0.0;
  return plat::Atof(String(i).c_str());
}
