/*
 * Loads a file whole into an owned, NUL-terminated buffer and, when the path contains ".gz", swaps
 * that buffer for its unpacked text. Both public functions go through Read, which returns an empty
 * ListBuffer on failure and appends at most one status text per call. The old-copy function
 * overwrites the status first, so the read result lands behind the download failure. A
 * std::bad_alloc ends here, and callers get an empty buffer instead.
 */
#include "fetch/read_list_file.h"

#include <cstdlib>
#include <memory>
#include <new>

#include "fetch/gzip_mem_reader.h"
#include "fetch/gzip_whole_decoder.h"
#include "fetch/list_alloc.h"
#include "fetch/local_file.h"

namespace {

void AddStatus(std::string* status, const char* part) {
  if (status != nullptr) status->append(part);
}

ListBuffer Read(const std::string& path, std::string* status) {
  if (path.empty()) return {};
  ListBuffer raw;
  uint32_t size = 0;
  {
    CLocalFile file(nullptr);
    if (!file.Open(path.c_str(), false) || (size = file.Size()) == 0) {
      AddStatus(status, kStatusOpenFailed);
      return {};
    }
    char* buffer = static_cast<char*>(ListAlloc(static_cast<size_t>(size) + 1));
    if (buffer == nullptr) {
      AddStatus(status, kStatusOpenFailed);
      return {};
    }
    // Ownership passes to raw before the read, so the early return below does not leave the block
    // without an owner.
    raw = ListBuffer::Owned(buffer, size);
    // A file cut short meanwhile is taken as far as it could be read.
    const uint32_t got = file.Read(buffer, size, 0);
    if (got == 0) {
      AddStatus(status, kStatusOpenFailed);
      return {};
    }
    buffer[got] = '\0';
    // If 60 of 100 bytes arrive, both the buffer's length and size become 60, so the decoder below
    // never sees the unread tail.
    if (got != size) raw = ListBuffer::Owned(raw.Release(), size = got);
  }

  if (path.rfind(".gz") != std::string::npos) {
    ListBuffer text;
    switch (DecodeWholeGzip(raw.data(), size, CGzipMemReader::kMaxOutput, &text)) {
      case WholeGzip::kPassThrough:
        text = std::move(raw);  // no gzip magic: the bytes as read
        break;
      case WholeGzip::kDecoded:
        raw.Reset();
        break;
      case WholeGzip::kDeclined: {
        CGzipMemReader reader(raw.data(), size);
        raw.Reset();
        const uint32_t textLength = reader.OutputLength();
        if (textLength > 0) text = ListBuffer::Owned(reader.DetachOutput(), textLength);
        break;
      }
    }
    // Also reached when the reader reports zero output bytes, since text then stays empty.
    if (!text) {
      AddStatus(status, kStatusUnpackFailed);
      return {};
    }
    AddStatus(status, kStatusUnpacked);
    return text;
  }
  return raw;
}

}  // namespace

ListBuffer ReadListFile(const std::string& path, std::string* status) {
  try {
    return Read(path, status);
  } catch (const std::bad_alloc&) {
    return {};
  }
}

ListBuffer ReadOldListFile(const std::string& path, std::string* status) {
  try {
    if (status) status->assign(kStatusDownloadFailed);
    CLocalFile file(nullptr);
    if (file.Exists(path.c_str())) return ReadListFile(path, status);
    AddStatus(status, kStatusNoOldFile);
  } catch (const std::bad_alloc&) {
  }
  return {};
}
