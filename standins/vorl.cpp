#include "standins/vorl.h"

#include <zlib.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

#include "fetch/file_service_sink.h"
#include "platform/paths.h"
#include "standins/gunzip.h"
#include "standins/gzip_check.h"
#include "standins/list_body.h"
#include "standins/local_store.h"
#include "standins/settings.h"
#include "standins/transfer.h"

#define VORL_EXPORT SIB_EXPORT

namespace {

std::atomic<unsigned> g_nextId{1};

// The validators of a stored copy, and which body they belong to: its size
// and CRC-32. Copy and side file are each replaced whole but not together, so
// another process may have replaced the copy in between; the side file counts
// only while it describes the copy that is there.
struct Meta {
  std::string etag;
  std::string lastModified;
  uint64_t size = 0;
  uint32_t crc = 0;
};

uint32_t Crc32(std::string_view data) {
  uLong crc = crc32(0L, Z_NULL, 0);
  while (!data.empty()) {
    const uInt n = data.size() > (1u << 30) ? (1u << 30) : static_cast<uInt>(data.size());
    crc = crc32(crc, reinterpret_cast<const Bytef*>(data.data()), n);
    data.remove_prefix(n);
  }
  return static_cast<uint32_t>(crc);
}

std::string Hex32(uint32_t v) {
  char buf[9];
  std::snprintf(buf, sizeof buf, "%08x", v);
  return buf;
}

// True when the side file holds validators for exactly the copy at `native`.
bool ReadMeta(const std::string& native, Meta* meta) {
  std::ifstream in(native + ".meta", std::ios::binary);
  if (!in) return false;
  std::string line;
  bool haveSize = false;
  bool haveCrc = false;
  while (std::getline(in, line)) {
    if (line.rfind("etag ", 0) == 0) meta->etag = line.substr(5);
    if (line.rfind("last-modified ", 0) == 0) meta->lastModified = line.substr(14);
    if (line.rfind("size ", 0) == 0) {
      meta->size = std::strtoull(line.c_str() + 5, nullptr, 10);
      haveSize = true;
    }
    if (line.rfind("crc ", 0) == 0) {
      meta->crc = static_cast<uint32_t>(std::strtoul(line.c_str() + 4, nullptr, 16));
      haveCrc = true;
    }
  }
  if (!haveSize || !haveCrc || (meta->etag.empty() && meta->lastModified.empty())) return false;
  uint64_t size = 0;
  if (!sib::IsRegularFile(native, &size) || size != meta->size || size > sib::kMaxBody) {
    return false;
  }
  std::ifstream copy(native, std::ios::binary);
  std::string body(static_cast<size_t>(size), '\0');
  if (!copy.read(body.data(), static_cast<std::streamsize>(body.size()))) return false;
  return Crc32(body) == meta->crc;
}

void WriteMeta(const std::string& native, const Meta& meta) {
  std::string metaPath = native + ".meta";
  if (meta.etag.empty() && meta.lastModified.empty()) {
    sib::RemoveFile(metaPath);
    return;
  }
  std::string text;
  if (!meta.etag.empty()) text += "etag " + meta.etag + "\n";
  if (!meta.lastModified.empty()) text += "last-modified " + meta.lastModified + "\n";
  text += "size " + std::to_string(meta.size) + "\n";
  text += "crc " + Hex32(meta.crc) + "\n";
  if (!sib::StoreFile(metaPath, text)) sib::RemoveFile(metaPath);
}

uint32_t Clamp32(uint64_t v) { return v > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(v); }

class Download {
 public:
  Download(const char* name, const char* localPath, IFileServiceSink* sink)
      : name_(name), native_(plat::ToNativePath(localPath)), sink_(sink), id_(g_nextId++) {}

  int Run();

 private:
  bool Message(int state, const std::string& info) {
    return sink_ == nullptr || sink_->OnFetchMessage(id_, state, info.c_str());
  }
  void Progress(uint64_t total, uint64_t done) {
    if (sink_ != nullptr) sink_->OnFetchProgress(name_.c_str(), Clamp32(total), Clamp32(done));
  }
  int Fail(int result, const std::string& reason) {
    Message(kVorlFailed, name_ + ": failed: " + reason);
    return result;
  }

  std::string name_;
  std::string native_;
  IFileServiceSink* sink_;
  unsigned id_;
};

int Download::Run() {
  sib::TransferRequest req;
  req.settings = sib::ReadSettings("Zelvo.VORL");
  // Never the default source in place of one that is configured but unreadable.
  if (!req.settings.error.empty()) return Fail(kVorlResultSettings, req.settings.error);
  req.url = sib::FileUrl(req.settings.source, name_.c_str());
  if (!Message(kVorlStart, name_ + ": fetching " + sib::RedactUrl(req.url))) {
    Message(kVorlStopped, name_ + ": stopped");
    return kVorlResultStopped;
  }
  sib::RemoveStalePieces(native_);

  uint64_t cachedSize = 0;
  bool haveCopy = sib::IsRegularFile(native_, &cachedSize);
  Meta old;
  if (haveCopy && ReadMeta(native_, &old)) {
    req.ifNoneMatch = old.etag;
    req.ifModifiedSince = old.lastModified;
  }
  uint64_t lastDone = UINT64_MAX;
  uint64_t lastTotal = 0;
  uint64_t seenTotal = 0;
  req.onProgress = [&](uint64_t done, uint64_t total) {
    seenTotal = total;
    if ((done != lastDone || total != lastTotal) && (done > 0 || total > 0)) {
      lastDone = done;
      lastTotal = total;
      Progress(total, done);
    }
    return true;
  };
  req.keepGoing = [&]() {
    std::ostringstream info;
    info << name_ << ": " << (lastDone == UINT64_MAX ? 0 : lastDone) << " of ";
    if (seenTotal > 0) {
      info << seenTotal;
    } else {
      info << "?";
    }
    info << " bytes";
    return Message(kVorlReceiving, info.str());
  };

  sib::GzipCheck check(sib::kMaxText);
  req.onBody = [&check](const char* data, size_t n) { check.Feed(data, n); };
  sib::TransferResult res = sib::Transfer(req);
  if (res.aborted && !res.completed) {
    Message(kVorlStopped, name_ + ": stopped");
    return kVorlResultStopped;
  }
  if (!res.completed) {
    return Fail(res.tooLarge ? kVorlResultBadBody : kVorlResultTransfer, res.error);
  }
  if (res.status == 304) {
    if (!haveCopy) return Fail(kVorlResultStatus, "not modified, but there is no cached copy");
    Progress(cachedSize, cachedSize);
    Message(kVorlUnchanged, name_ + ": not modified, cached copy kept");
    return kVorlResultOk;
  }
  if (res.status != 200) return Fail(kVorlResultStatus, "status " + std::to_string(res.status));
  if (res.body.empty()) return Fail(kVorlResultBadBody, "empty body");
  // The copy goes to disk (a temporary file, flushed) while the check of a
  // gzip body, which runs on a thread of its own as the bytes arrive, may still
  // be busy; it replaces the stored copy only once the body is accepted.
  sib::PendingFile copy(native_);
  const bool written = copy.Write(res.body);
  // A gzip body was checked as it arrived (every member whole, with its CRC-32
  // and length), so it is not inflated a second time here.
  switch (sib::CheckListBody(name_, res.body, &check)) {
    case sib::ListBody::kAccepted:
      break;
    case sib::ListBody::kDamagedGzip:
      return Fail(kVorlResultBadBody, "damaged or cut-short gzip data");
    case sib::ListBody::kNotListText:
      return Fail(kVorlResultBadBody, "neither gzip data nor XML text (an HTML page?)");
    case sib::ListBody::kNotAList:
      return Fail(kVorlResultBadBody, "not a channel list (its root element is not Channels)");
  }
  // The old side file would describe the old copy: drop it before replacing.
  sib::RemoveFile(native_ + ".meta");
  if (!written || !copy.Commit()) return Fail(kVorlResultLocal, "cannot write " + native_);
  WriteMeta(native_, Meta{res.etag, res.lastModified, res.body.size(), Crc32(res.body)});
  if (lastDone != res.body.size() || lastTotal != res.body.size()) {
    Progress(res.body.size(), res.body.size());
  }
  Message(kVorlDone, name_ + ": stored " + std::to_string(res.body.size()) + " bytes");
  return kVorlResultOk;
}

}  // namespace

VORL_EXPORT int KIV_SIBLING_CALL Initialize() {
  sib::GlobalInit();
  return 0;
}

VORL_EXPORT int KIV_SIBLING_CALL Uninitialize() {
  sib::GlobalCleanup();
  return 0;
}

VORL_EXPORT int KIV_SIBLING_CALL getfile(const char* fileName, const char* localPath,
                                         IFileServiceSink* sink) {
  if (!sib::IsPlainFileName(fileName) || localPath == nullptr || *localPath == '\0') {
    return kVorlResultBadArgs;
  }
  try {
    Download d(fileName, localPath, sink);
    return d.Run();
  } catch (...) {
    return kVorlResultLocal;
  }
}

VORL_EXPORT void KIV_SIBLING_CALL getdil() {}
