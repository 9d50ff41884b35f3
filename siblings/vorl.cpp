/*
 * Downloads one list file to a local path through the exported function getfile and reports to the
 * caller's sink. Each accepted call builds a Download, whose Run reads the settings, makes the
 * request conditional when a copy and its side file exist, checks the body as it arrives and
 * replaces the stored copy only after accepting it. The ".meta" side file carries the validators
 * from one call to the next. Messages also bring control back: a false answer at the start or
 * while receiving asks for a stop.
 */
#include "siblings/vorl.h"

#include <atomic>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "fetch/file_service_sink.h"
#include "platform/paths.h"
#include "siblings/gunzip.h"
#include "siblings/gzip_check.h"
#include "siblings/list_body.h"
#include "siblings/local_store.h"
#include "siblings/settings.h"
#include "siblings/transfer.h"

#define VORL_EXPORT SIB_EXPORT

namespace {

// Atomic, so that getfile calls on different threads get different ids for their sink messages.
std::atomic<unsigned> g_nextId{1};

struct Meta {
  std::string etag;
  std::string lastModified;
};

// Unknown lines are skipped. False when neither validator was found, and then the request stays
// unconditional.
bool ReadMeta(const std::string& native, Meta* meta) {
  std::ifstream in(native + ".meta");
  if (!in) return false;
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("etag ", 0) == 0) meta->etag = line.substr(5);
    if (line.rfind("last-modified ", 0) == 0) meta->lastModified = line.substr(14);
  }
  return !meta->etag.empty() || !meta->lastModified.empty();
}

// Prefers no side file to an outdated one: with no validators, or when storing fails, it is
// removed and the next call asks for the full file.
void WriteMeta(const std::string& native, const Meta& meta) {
  std::string metaPath = native + ".meta";
  if (meta.etag.empty() && meta.lastModified.empty()) {
    sib::RemoveFile(metaPath);
    return;
  }
  std::string text;
  if (!meta.etag.empty()) text += "etag " + meta.etag + "\n";
  if (!meta.lastModified.empty()) text += "last-modified " + meta.lastModified + "\n";
  if (!sib::StoreFile(metaPath, text)) sib::RemoveFile(metaPath);
}

// The sink takes 32-bit counts, so 5 GiB is reported as 4294967295 instead of wrapping to 1 GiB.
uint32_t Clamp32(uint64_t v) { return v > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(v); }

class Download {
 public:
  Download(const char* name, const char* localPath, IFileServiceSink* sink)
      : name_(name), native_(plat::ToNativePath(localPath)), sink_(sink), id_(g_nextId++) {}

  int Run();

 private:
  // Without a sink there is no one to object, so the answer is to go on.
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
  req.url = sib::FileUrl(req.settings.source, name_.c_str());
  if (!Message(kVorlStart, name_ + ": fetching " + sib::RedactUrl(req.url))) {
    Message(kVorlStopped, name_ + ": stopped");
    return kVorlResultStopped;
  }

  uint64_t cachedSize = 0;
  bool haveCopy = sib::IsRegularFile(native_, &cachedSize);
  Meta old;
  // Validators are sent only with a copy on disk, since a 304 answer brings no body to store.
  if (haveCopy && ReadMeta(native_, &old)) {
    req.ifNoneMatch = old.etag;
    req.ifModifiedSince = old.lastModified;
  }
  uint64_t lastDone = UINT64_MAX;
  uint64_t lastTotal = 0;
  uint64_t seenTotal = 0;
  req.onProgress = [&](uint64_t done, uint64_t total) {
    seenTotal = total;
    // Repeats and 0 of 0 are dropped. UINT64_MAX in lastDone means nothing was reported yet, so a
    // first 0 of 1000 gets through.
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
  // A stop that comes only after the whole body has arrived is ignored, and the body is judged as
  // usual.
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
  // The result is kept for later, so that a bad body is reported as such even if the write failed
  // too.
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
  // With the side file dropped first, a failure here leaves the next request unconditional.
  if (!written || !copy.Commit()) return Fail(kVorlResultLocal, "cannot write " + native_);
  WriteMeta(native_, Meta{res.etag, res.lastModified});
  // With an unknown length the last report may read 5000 of 0, so a closing 5000 of 5000 is sent.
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
  // Rejected arguments return before a Download exists, so the sink hears nothing.
  if (!sib::IsPlainFileName(fileName) || localPath == nullptr || *localPath == '\0') {
    return kVorlResultBadArgs;
  }
  // No C++ exception, the sink's included, may leave through this exported function; it becomes
  // kVorlResultLocal.
  try {
    Download d(fileName, localPath, sink);
    return d.Run();
  } catch (...) {
    return kVorlResultLocal;
  }
}

VORL_EXPORT void KIV_SIBLING_CALL getdil() {}
