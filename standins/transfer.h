// One download into memory with libcurl (http, https and file URLs), with the
// stand-ins' time-outs, optional conditional-request headers and a progress
// hook that may abort the transfer. Redirects are followed (at most 5); from an
// https URL only to https URLs, so a list asked for over TLS never arrives in
// clear text (WinHTTP's rule too).
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "standins/settings.h"

namespace sib {

// Largest list body accepted.
constexpr size_t kMaxBody = 64u << 20;
// Largest response head accepted (status line and every header line of one
// response), on both platforms; a longer one fails the transfer.
constexpr size_t kMaxHeaderBytes = 64u << 10;

struct TransferRequest {
  std::string url;
  Settings settings;
  std::string ifNoneMatch;      // sent as If-None-Match when not empty
  std::string ifModifiedSince;  // sent as If-Modified-Since when not empty
  // Called as bytes arrive and at least about once a second while waiting, with
  // the body bytes received and the announced total (0 = unknown); only for a
  // response that carries the file (status 200). Answer false to abort.
  std::function<bool(uint64_t done, uint64_t total)> onProgress;
  // Called about once a second whatever the response; answer false to abort.
  std::function<bool()> keepGoing;
  // Called with each piece of the body as it is appended (optional).
  std::function<void(const char* data, size_t n)> onBody;
  // A PEM file of certificates to trust instead of the system's (empty: the
  // system's). For a server with a certificate of its own, as the tests' is.
  std::string caFile;
};

struct TransferResult {
  bool completed = false;  // the transfer ran to its end (any status)
  bool aborted = false;    // a hook asked to stop
  bool tooLarge = false;   // the body exceeded kMaxBody
  long status = 0;         // HTTP status; 200 for a file URL that was read
  std::string body;
  std::string etag;
  std::string lastModified;
  std::string error;  // why it did not complete
};

TransferResult Transfer(const TransferRequest& request);

// Process-wide libcurl set-up, reference counted (Initialize / Uninitialize).
void GlobalInit();
void GlobalCleanup();

}  // namespace sib
