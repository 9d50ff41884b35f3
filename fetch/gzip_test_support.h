// Test support: gzip images built by hand around zlib's raw deflate, so that
// tests control every header field, the trailer and what follows.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <string>
#include <utility>

namespace kivtest {

inline std::string RawDeflate(const std::string& data, int level = 6) {
  z_stream s{};
  deflateInit2(&s, level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  std::string out(deflateBound(&s, data.size()) + 16, '\0');
  s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  s.avail_in = static_cast<uInt>(data.size());
  s.next_out = reinterpret_cast<Bytef*>(out.data());
  s.avail_out = static_cast<uInt>(out.size());
  deflate(&s, Z_FINISH);
  out.resize(s.total_out);
  deflateEnd(&s);
  return out;
}

// A whole gzip file as zlib writes it (zlib's own header) at `level`; empty
// when zlib does not finish the stream.
inline std::string Gzip(const std::string& data, int level = Z_BEST_COMPRESSION) {
  z_stream s{};
  deflateInit2(&s, level, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  std::string out(deflateBound(&s, data.size()) + 64, '\0');
  s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  s.avail_in = static_cast<uInt>(data.size());
  s.next_out = reinterpret_cast<Bytef*>(out.data());
  s.avail_out = static_cast<uInt>(out.size());
  const bool done = deflate(&s, Z_FINISH) == Z_STREAM_END;
  out.resize(done ? s.total_out : 0);
  deflateEnd(&s);
  return out;
}

inline uint32_t Crc(const std::string& data) {
  return static_cast<uint32_t>(crc32(crc32(0L, Z_NULL, 0),
                                     reinterpret_cast<const Bytef*>(data.data()),
                                     static_cast<uInt>(data.size())));
}

inline void PutLE32(std::string* s, uint32_t v) {
  for (int i = 0; i < 4; ++i) s->push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

// Member options, set in a chain: Member().Level(1).Name("x").
struct Member {
  int level = 6;
  int method = 8;
  int flags = 0;  // FNAME / FCOMMENT / FEXTRA / FHCRC bits are filled from the fields below
  std::string name;
  std::string comment;
  std::string extra;
  bool headerCrc = false;
  bool badCrc = false;

  Member& Level(int v) {
    level = v;
    return *this;
  }
  Member& Method(int v) {
    method = v;
    return *this;
  }
  Member& Flags(int v) {
    flags = v;
    return *this;
  }
  Member& Name(std::string v) {
    name = std::move(v);
    return *this;
  }
  Member& Comment(std::string v) {
    comment = std::move(v);
    return *this;
  }
  Member& Extra(std::string v) {
    extra = std::move(v);
    return *this;
  }
  Member& HeaderCrc() {
    headerCrc = true;
    return *this;
  }
  Member& BadCrc() {
    badCrc = true;
    return *this;
  }
};

inline std::string GzipMember(const std::string& data, const Member& m = {}) {
  int flags = m.flags;
  if (!m.name.empty()) flags |= 0x08;
  if (!m.comment.empty()) flags |= 0x10;
  if (!m.extra.empty()) flags |= 0x04;
  if (m.headerCrc) flags |= 0x02;
  std::string out = {'\x1f', '\x8b', static_cast<char>(m.method), static_cast<char>(flags)};
  out += std::string("\x01\x02\x03\x04\x00\x03", 6);  // time, extra flags, OS
  if (flags & 0x04) {
    out.push_back(static_cast<char>(m.extra.size() & 0xFF));
    out.push_back(static_cast<char>(m.extra.size() >> 8));
    out += m.extra;
  }
  if (flags & 0x08) out += m.name + '\0';
  if (flags & 0x10) out += m.comment + '\0';
  if (flags & 0x02) {
    uint32_t hc = Crc(out);
    out.push_back(static_cast<char>(hc & 0xFF));
    out.push_back(static_cast<char>((hc >> 8) & 0xFF));
  }
  out += RawDeflate(data, m.level);
  PutLE32(&out, Crc(data) ^ (m.badCrc ? 1u : 0u));
  PutLE32(&out, static_cast<uint32_t>(data.size()));
  return out;
}

// Deterministic list-like XML text of about `size` bytes.
inline std::string ListText(size_t size, uint32_t seed = 1) {
  std::string s = "<?xml version=\"1.0\" encoding=\"gb2312\"?>\r\n<channels>\r\n";
  uint32_t x = seed;
  while (s.size() < size) {
    x = x * 1103515245u + 12345u;
    s += "<channel id=\"" + std::to_string(x % 100000) + "\" name=\"\xd6\xd0\xce\xc4" +
         std::to_string((x >> 8) % 977) + "\" users=\"" + std::to_string((x >> 4) % 65536) +
         "\" level=\"" + std::to_string((x >> 12) % 7) + "\"/>\r\n";
  }
  s.resize(size);
  return s;
}

// Bytes of no structure (incompressible, NULs included).
inline std::string NoiseBytes(size_t size, uint32_t seed = 7) {
  std::string s(size, '\0');
  uint32_t x = seed;
  for (char& c : s) {
    x = x * 1664525u + 1013904223u;
    c = static_cast<char>(x >> 24);
  }
  return s;
}

}  // namespace kivtest
