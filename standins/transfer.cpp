#include "standins/transfer.h"

#include <curl/curl.h>
#include <strings.h>

#include <chrono>
#include <mutex>

namespace sib {
namespace {

constexpr long kFileReadPiece = 512L * 1024;

std::mutex g_initMu;
int g_initCount = 0;

struct Context {
  const TransferRequest* request;
  TransferResult* result;
  CURL* curl;
  bool tooLarge = false;
  bool headersTooLarge = false;
  size_t headerBytes = 0;  // of the current response
  bool stalled = false;
  bool overdue = false;  // the whole download took longer than its deadline
  std::chrono::steady_clock::time_point start;
  std::chrono::steady_clock::time_point lastKeepGoing;
  curl_off_t lastBytes = -1;  // last progress reported
  // The low-speed time-out, measured here: the time since the last body byte.
  std::chrono::steady_clock::time_point lastBytesAt;
};

size_t OnBody(char* data, size_t size, size_t count, void* user) {
  auto* ctx = static_cast<Context*>(user);
  size_t n = size * count;
  if (ctx->result->body.size() + n > kMaxBody) {
    ctx->tooLarge = true;
    return 0;  // aborts the transfer
  }
  try {
    if (ctx->result->body.empty()) {
      // The announced size, when there is one, is allocated at once rather
      // than grown into piece by piece.
      curl_off_t size = -1;
      if (curl_easy_getinfo(ctx->curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &size) == CURLE_OK &&
          size > 0 && static_cast<uint64_t>(size) <= kMaxBody) {
        ctx->result->body.reserve(static_cast<size_t>(size));
      }
    }
    ctx->result->body.append(data, n);
    if (ctx->request->onBody) ctx->request->onBody(data, n);
  } catch (...) {
    return 0;
  }
  if (n > 0) ctx->lastBytesAt = std::chrono::steady_clock::now();
  return n;
}

std::string Trim(std::string s) {
  size_t b = s.find_first_not_of(" \t\r\n");
  size_t e = s.find_last_not_of(" \t\r\n");
  return b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
}

size_t OnHeader(char* data, size_t size, size_t count, void* user) {
  auto* ctx = static_cast<Context*>(user);
  size_t n = size * count;
  std::string line(data, n);
  if (line.rfind("HTTP/", 0) == 0) {
    // A new response (after a redirect or a 100): forget the previous one's headers.
    ctx->result->etag.clear();
    ctx->result->lastModified.clear();
    ctx->headerBytes = 0;
  }
  ctx->headerBytes += n;
  if (ctx->headerBytes > kMaxHeaderBytes) {
    ctx->headersTooLarge = true;
    return 0;  // aborts the transfer
  }
  if (line.rfind("HTTP/", 0) == 0) return n;
  size_t colon = line.find(':');
  if (colon == std::string::npos) return n;
  std::string name = line.substr(0, colon);
  std::string value = Trim(line.substr(colon + 1));
  if (strcasecmp(name.c_str(), "ETag") == 0) ctx->result->etag = value;
  if (strcasecmp(name.c_str(), "Last-Modified") == 0) ctx->result->lastModified = value;
  return n;
}

int OnProgress(void* user, curl_off_t dltotal, curl_off_t dlnow, curl_off_t, curl_off_t) {
  auto* ctx = static_cast<Context*>(user);
  const TransferRequest& req = *ctx->request;
  if (req.onProgress && dlnow != ctx->lastBytes) {
    long code = 0;
    curl_easy_getinfo(ctx->curl, CURLINFO_RESPONSE_CODE, &code);
    if (code == 200 || (code == 0 && dlnow > 0)) {
      ctx->lastBytes = dlnow;
      if (!req.onProgress(static_cast<uint64_t>(dlnow), static_cast<uint64_t>(dltotal))) {
        ctx->result->aborted = true;
        return 1;
      }
    }
  }
  return 0;
}

// Between waits: the total deadline, the stall time-out and the caller's stop
// request. False ends the transfer.
bool Watch(Context* ctx) {
  const TransferRequest& req = *ctx->request;
  auto now = std::chrono::steady_clock::now();
  if (now - ctx->start >= std::chrono::seconds(req.settings.totalTimeoutSec)) {
    ctx->overdue = true;
    return false;
  }
  if (now - ctx->lastBytesAt >= std::chrono::seconds(req.settings.lowSpeedTimeSec)) {
    ctx->stalled = true;
    return false;
  }
  if (req.keepGoing && now - ctx->lastKeepGoing >= std::chrono::milliseconds(300)) {
    ctx->lastKeepGoing = now;
    if (!req.keepGoing()) {
      ctx->result->aborted = true;
      return false;
    }
  }
  return true;
}

// Runs the transfer, waking at least every 100 ms so that a stop request or a
// stall is noticed promptly even while no data arrives.
CURLcode Perform(CURL* curl, Context* ctx) {
  CURLM* multi = curl_multi_init();
  if (multi == nullptr) return CURLE_OUT_OF_MEMORY;
  if (curl_multi_add_handle(multi, curl) != CURLM_OK) {
    curl_multi_cleanup(multi);
    return CURLE_OUT_OF_MEMORY;
  }
  CURLcode rc = CURLE_RECV_ERROR;
  for (bool done = false; !done;) {
    int running = 0;
    if (curl_multi_perform(multi, &running) != CURLM_OK) break;
    int queued = 0;
    while (CURLMsg* m = curl_multi_info_read(multi, &queued)) {
      if (m->msg == CURLMSG_DONE) {
        rc = m->data.result;
        done = true;
      }
    }
    if (done || running == 0) break;
    if (!Watch(ctx)) {
      rc = CURLE_ABORTED_BY_CALLBACK;
      break;
    }
    if (curl_multi_poll(multi, nullptr, 0, 100, nullptr) != CURLM_OK) break;
  }
  curl_multi_remove_handle(multi, curl);
  curl_multi_cleanup(multi);
  return rc;
}

}  // namespace

void GlobalInit() {
  std::lock_guard<std::mutex> lk(g_initMu);
  if (g_initCount++ == 0) curl_global_init(CURL_GLOBAL_DEFAULT);
}

void GlobalCleanup() {
  std::lock_guard<std::mutex> lk(g_initMu);
  if (g_initCount > 0 && --g_initCount == 0) curl_global_cleanup();
}

TransferResult Transfer(const TransferRequest& request) {
  TransferResult result;
  CURL* curl = curl_easy_init();
  if (curl == nullptr) {
    result.error = "cannot start a transfer";
    return result;
  }
  auto start = std::chrono::steady_clock::now();
  Context ctx{&request, &result, curl, false, false, 0, false, false, start, start, -1, start};
  char errbuf[CURL_ERROR_SIZE] = {};
  struct curl_slist* headers = nullptr;
  auto addHeader = [&headers](const std::string& name, const std::string& value) {
    // Values come from our own side file; a line break would forge headers.
    if (value.empty() || value.find_first_of("\r\n") != std::string::npos) return;
    std::string line = name + ": " + value;
    if (curl_slist* h = curl_slist_append(headers, line.c_str())) headers = h;
  };
  addHeader("If-None-Match", request.ifNoneMatch);
  addHeader("If-Modified-Since", request.ifModifiedSince);

  curl_easy_setopt(curl, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https,file");
  // An https source is never redirected to clear text.
  const bool secure = strncasecmp(request.url.c_str(), "https:", 6) == 0;
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, secure ? "https" : "http,https");
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 5L);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  // A transfer ended during host-name resolution does not wait for the
  // resolver thread (which may take many seconds with an unreachable DNS
  // server); the thread is left to finish on its own.
  curl_easy_setopt(curl, CURLOPT_QUICK_EXIT, 1L);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, request.settings.connectTimeoutSec);
  // No CURLOPT_LOW_SPEED_*: libcurl's check is a rate (bytes a second, averaged),
  // which would end a body that comes one byte every 1.5 s. The low-speed time
  // is time without a byte, measured in Watch, as on Windows.
  curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(kMaxBody));
  curl_easy_setopt(curl, CURLOPT_USERAGENT, "vorl-standin/1.0");
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errbuf);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, OnBody);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &ctx);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, OnHeader);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &ctx);
  curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, OnProgress);
  curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &ctx);
  curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
  // A local file is read in large pieces rather than curl's default 16 KB.
  if (strncasecmp(request.url.c_str(), "file:", 5) == 0) {
    curl_easy_setopt(curl, CURLOPT_BUFFERSIZE, kFileReadPiece);
  }
  if (headers != nullptr) curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  if (!request.caFile.empty()) curl_easy_setopt(curl, CURLOPT_CAINFO, request.caFile.c_str());

  CURLcode rc = Perform(curl, &ctx);
  long code = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &code);
  const char* scheme = nullptr;
  curl_easy_getinfo(curl, CURLINFO_SCHEME, &scheme);
  bool isFile = scheme != nullptr && strcasecmp(scheme, "file") == 0;
  if (rc == CURLE_OK) {
    result.completed = true;
    result.status = isFile ? 200 : code;
  } else if (ctx.headersTooLarge) {
    result.error = "response headers over " + std::to_string(kMaxHeaderBytes >> 10) + " KiB";
  } else if (ctx.tooLarge || rc == CURLE_FILESIZE_EXCEEDED) {
    result.tooLarge = true;
    result.error = "the file is too large";
  } else if (ctx.overdue) {
    result.error = "not done within " + std::to_string(request.settings.totalTimeoutSec) + " s";
  } else if (ctx.stalled) {
    result.error = "no data for " + std::to_string(request.settings.lowSpeedTimeSec) + " s";
  } else if (result.aborted) {
    result.error = "stopped";
  } else if (secure && rc == CURLE_UNSUPPORTED_PROTOCOL) {
    result.error = "redirected from https to another scheme (refused)";
  } else {
    result.error = errbuf[0] ? errbuf : curl_easy_strerror(rc);
  }
  if (!result.completed) result.body.clear();
  curl_slist_free_all(headers);
  curl_easy_cleanup(curl);
  return result;
}

}  // namespace sib
