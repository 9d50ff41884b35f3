#include "fetch/read_list_file.h"

#include <cstdlib>
#include <memory>
#include <new>
#include <string_view>

#include "fetch/gzip_mem_reader.h"
#include "fetch/gzip_whole_decoder.h"
#include "fetch/list_alloc.h"
#include "fetch/local_file.h"
#include "platform/memory.h"

namespace {

void AddStatus(std::string* status, const char* part) {
  if (status != nullptr) status->append(part);
}

ListBuffer Read(const std::string& path, std::string* status, ReadFailure* why,
                ListBuffer* keepRaw) {
  *why = ReadFailure::kOpen;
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
    raw = ListBuffer::Owned(buffer, size);
    // The whole buffer is written at once: its pages in one call.
    plat::PrefaultPages(buffer, size);
    // A file cut short meanwhile is taken as far as it could be read.
    const uint32_t got = file.Read(buffer, size, 0);
    if (got == 0) {
      AddStatus(status, kStatusOpenFailed);
      return {};
    }
    buffer[got] = '\0';
    if (got != size) raw = ListBuffer::Owned(raw.Release(), size = got);
  }

  if (path.rfind(".gz") != std::string::npos) {
    ListBuffer text;
    bool tooLarge = false;
    bool passedThrough = false;
    switch (DecodeWholeGzip(raw.data(), size, CGzipMemReader::kMaxOutput, &text)) {
      case WholeGzip::kPassThrough:
        text = std::move(raw);  // no gzip magic: the bytes as read
        passedThrough = true;
        break;
      case WholeGzip::kDecoded:
        break;
      case WholeGzip::kDeclined: {
        CGzipMemReader reader(raw.data(), size);
        tooLarge = reader.OutputTooLarge();
        const uint32_t textLength = reader.OutputLength();
        if (textLength > 0) text = ListBuffer::Owned(reader.DetachOutput(), textLength);
        break;
      }
    }
    if (!text) {
      AddStatus(status, kStatusUnpackFailed);
      *why = tooLarge ? ReadFailure::kTooLarge : ReadFailure::kNoBytes;
      return {};
    }
    AddStatus(status, kStatusUnpacked);
    *why = ReadFailure::kNone;
    if (keepRaw != nullptr) {
      if (passedThrough) {
        // The text is the file itself: the copy is a second block of it.
        *keepRaw = ListBuffer::Copy(std::string_view(text.data(), size));
      } else {
        *keepRaw = std::move(raw);
      }
    }
    return text;
  }
  *why = ReadFailure::kNone;
  if (keepRaw != nullptr) {
    *keepRaw = ListBuffer::Copy(std::string_view(raw.data(), size));
  }
  return raw;
}

}  // namespace

ListBuffer ReadListFile(const std::string& path, std::string* status) {
  return ReadListFile(path, status, nullptr);
}

ListBuffer ReadListFile(const std::string& path, std::string* status, ReadFailure* why,
                        ListBuffer* raw) {
  ReadFailure ignored = ReadFailure::kNone;
  if (why == nullptr) why = &ignored;
  try {
    return Read(path, status, why, raw);
  } catch (const std::bad_alloc&) {
    *why = ReadFailure::kOpen;
    return {};
  }
}

const char* ReadFailureText(ReadFailure why) {
  switch (why) {
    case ReadFailure::kNone:
      return "";
    case ReadFailure::kOpen:
      return "the file cannot be opened, is empty or does not fit in memory";
    case ReadFailure::kNoBytes:
      return "not a readable gzip file (decompression gave no bytes)";
    case ReadFailure::kTooLarge:
      return "the decoded list exceeds the 256 MiB limit";
  }
  return "";
}

ListBuffer ReadOldListFile(const std::string& path, std::string* status) {
  return ReadOldListFile(path, status, nullptr);
}

ListBuffer ReadOldListFile(const std::string& path, std::string* status, ListBuffer* raw) {
  try {
    if (status) status->assign(kStatusDownloadFailed);
    CLocalFile file(nullptr);
    if (file.Exists(path.c_str())) return ReadListFile(path, status, nullptr, raw);
    AddStatus(status, kStatusNoOldFile);
  } catch (const std::bad_alloc&) {
  }
  return {};
}
