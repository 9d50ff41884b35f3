// Whole-buffer gzip checks for the stand-ins (the check made while a body
// arrives is GzipCheck, gzip_check.h).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace sib {

// True when the data begins with the gzip magic bytes.
bool LooksGzip(std::string_view data);

// Decompresses every gzip member of `data` into *out (bytes after the last
// member that are no gzip header are ignored). False when a member is cut
// short, damaged or fails its CRC-32, or the output would exceed maxOut.
bool Gunzip(std::string_view data, std::string* out, size_t maxOut);

// Largest decompressed list accepted.
constexpr size_t kMaxText = 256u << 20;

}  // namespace sib
