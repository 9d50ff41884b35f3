#include "fetch/parsed_copy.h"

#include <zlib.h>

#include <new>
#include <random>

#include "platform/crt.h"
#include "platform/file.h"

namespace {

constexpr int kNameTries = 8;
constexpr uint32_t kWriteSlice = 1u << 20;

uint32_t Crc(const void* data, size_t size) {
  uLong crc = crc32(0L, Z_NULL, 0);
  const Bytef* p = static_cast<const Bytef*>(data);
  while (size > 0) {
    const uInt n = size > kWriteSlice ? kWriteSlice : static_cast<uInt>(size);
    crc = crc32(crc, p, n);
    p += n;
    size -= n;
  }
  return static_cast<uint32_t>(crc);
}

bool WriteAll(plat::File& file, const void* data, size_t size) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    const uint32_t n = size > kWriteSlice ? kWriteSlice : static_cast<uint32_t>(size);
    uint32_t written = 0;
    if (!file.Write(p, n, &written) || written != n) return false;
    p += n;
    size -= n;
  }
  return true;
}

}  // namespace

std::string ParsedCopyPath(const std::string& cachedPath) { return cachedPath + ".parsed"; }

bool ReplaceFileWith(const std::string& path, const void* data, size_t size) {
  try {
    std::random_device random;
    for (int i = 0; i < kNameTries; ++i) {
      const std::string temp =
          path + plat::FormatString(".tmp%08x%08x", static_cast<unsigned>(random()),
                                    static_cast<unsigned>(random()));
      plat::File file;
      // Exclusive creation: an existing name (or a link planted under it) fails
      // the open instead of being written through; another name is tried.
      if (!file.Open(temp, plat::GENERIC_WRITE, 0, plat::CREATE_NEW)) continue;
      const bool written = WriteAll(file, data, size);
      file.Close();
      if (written && plat::MoveFileReplace(temp, path)) return true;
      plat::DeleteFile(temp);
      return false;
    }
  } catch (const std::exception&) {
    // No random source or no memory: nothing written.
  }
  return false;
}

bool CParsedCopies::Keep(const std::string& cachedPath, const ListBuffer& raw) {
  if (!raw || cachedPath.empty()) return false;
  try {
    const std::string copy = ParsedCopyPath(cachedPath);
    const std::pair<size_t, uint32_t> signature{raw.size(), Crc(raw.data(), raw.size())};
    std::lock_guard<plat::Mutex> lk(mu_);
    auto it = kept_.find(copy);
    if (it != kept_.end() && it->second == signature && plat::PathExists(copy)) return true;
    if (!ReplaceFileWith(copy, raw.data(), raw.size())) return false;
    kept_[copy] = signature;
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}
