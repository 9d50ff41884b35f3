// Downloads for the Windows stand-ins: http and https through WinHTTP, file
// URLs read directly. The same request, hooks and results as the libcurl
// version.
//
// WinHTTP's calls block, so the request runs on a thread of its own while the
// calling thread watches it: it reports progress, asks keepGoing about every
// 300 ms, and enforces the low-speed time and the total deadline. A request
// ended early is left to its thread, which makes no further call and finishes
// by itself; the caller returns at once.
#include "standins/transfer.h"

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>

#include "platform/file.h"
#include "platform/win32_headers.h"

// winhttp.h after the system headers of the platform layer.
#include <winhttp.h>

namespace sib {
namespace {

using Clock = std::chrono::steady_clock;

std::wstring Widen(const std::string& s) {
  int n = ::MultiByteToWideChar(CP_ACP, 0, s.c_str(), -1, nullptr, 0);
  if (n <= 0) return std::wstring();
  std::wstring w(static_cast<size_t>(n), L'\0');
  ::MultiByteToWideChar(CP_ACP, 0, s.c_str(), -1, w.data(), n);
  w.resize(static_cast<size_t>(n - 1));
  return w;
}

std::string Narrow(const std::wstring& w) {
  int n = ::WideCharToMultiByte(CP_ACP, 0, w.c_str(), -1, nullptr, 0, nullptr, nullptr);
  if (n <= 0) return std::string();
  std::string s(static_cast<size_t>(n), '\0');
  ::WideCharToMultiByte(CP_ACP, 0, w.c_str(), -1, s.data(), n, nullptr, nullptr);
  s.resize(static_cast<size_t>(n - 1));
  return s;
}

bool StartsWithNoCase(const std::string& s, const char* prefix) {
  size_t n = std::strlen(prefix);
  return s.size() >= n && ::_strnicmp(s.c_str(), prefix, n) == 0;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// "file:///C:/lists/a.gz" (or file://localhost/...) -> "C:\lists\a.gz", with
// %XX decoded.
std::string FileUrlToPath(const std::string& url) {
  std::string rest = url.substr(5);  // after "file:"
  if (rest.rfind("//", 0) == 0) {
    rest = rest.substr(2);
    size_t slash = rest.find('/');
    std::string host = slash == std::string::npos ? rest : rest.substr(0, slash);
    rest = slash == std::string::npos ? std::string() : rest.substr(slash);
    if (!host.empty() && _stricmp(host.c_str(), "localhost") != 0) rest = "//" + host + rest;
  }
  if (rest.size() >= 3 && rest[0] == '/' && rest[2] == ':') rest = rest.substr(1);
  std::string path;
  for (size_t i = 0; i < rest.size(); ++i) {
    char c = rest[i];
    if (c == '%' && i + 2 < rest.size() && HexValue(rest[i + 1]) >= 0 &&
        HexValue(rest[i + 2]) >= 0) {
      c = static_cast<char>(HexValue(rest[i + 1]) * 16 + HexValue(rest[i + 2]));
      i += 2;
    }
    path += c == '/' ? '\\' : c;
  }
  return path;
}

// Between waits: the total deadline, the stall time-out and the caller's stop
// request. False ends the transfer; *why says which.
struct Watch {
  const TransferRequest& req;
  Clock::time_point start = Clock::now();
  Clock::time_point lastBytesAt = start;
  Clock::time_point lastKeepGoing = start;
  enum { kRunning, kOverdue, kStalled, kStopped } state = kRunning;

  bool Check() {
    auto now = Clock::now();
    if (now - start >= std::chrono::seconds(req.settings.totalTimeoutSec)) {
      state = kOverdue;
      return false;
    }
    if (now - lastBytesAt >= std::chrono::seconds(req.settings.lowSpeedTimeSec)) {
      state = kStalled;
      return false;
    }
    if (req.keepGoing && now - lastKeepGoing >= std::chrono::milliseconds(300)) {
      lastKeepGoing = now;
      if (!req.keepGoing()) {
        state = kStopped;
        return false;
      }
    }
    return true;
  }

  void Describe(TransferResult* result) const {
    if (state == kOverdue) {
      result->error = "not done within " + std::to_string(req.settings.totalTimeoutSec) + " s";
    } else if (state == kStalled) {
      result->error = "no data for " + std::to_string(req.settings.lowSpeedTimeSec) + " s";
    } else if (state == kStopped) {
      result->aborted = true;
      result->error = "stopped";
    }
  }
};

TransferResult FileTransfer(const TransferRequest& req) {
  TransferResult result;
  Watch watch{req};
  std::string path = FileUrlToPath(req.url);
  HANDLE h = ::CreateFileA(path.c_str(), plat::GENERIC_READ,
                           plat::FILE_SHARE_READ | plat::FILE_SHARE_WRITE, nullptr,
                           plat::OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    result.error = "cannot open " + path;
    return result;
  }
  LARGE_INTEGER size{};
  if (!::GetFileSizeEx(h, &size)) {
    ::CloseHandle(h);
    result.error = "cannot read " + path;
    return result;
  }
  if (static_cast<uint64_t>(size.QuadPart) > kMaxBody) {
    ::CloseHandle(h);
    result.tooLarge = true;
    result.error = "the file is too large";
    return result;
  }
  uint64_t total = static_cast<uint64_t>(size.QuadPart);
  char chunk[65536];
  bool ok = true;
  for (;;) {
    DWORD n = 0;
    if (!::ReadFile(h, chunk, sizeof chunk, &n, nullptr)) {
      ok = false;
      result.error = "cannot read " + path;
      break;
    }
    if (n == 0) break;
    if (result.body.size() + n > kMaxBody) {
      ok = false;
      result.tooLarge = true;
      result.error = "the file is too large";
      break;
    }
    result.body.append(chunk, n);
    if (req.onBody) req.onBody(chunk, n);
    watch.lastBytesAt = Clock::now();
    if (req.onProgress && !req.onProgress(result.body.size(), total)) {
      watch.state = Watch::kStopped;
    }
    if (watch.state != Watch::kRunning || !watch.Check()) {
      ok = false;
      watch.Describe(&result);
      break;
    }
  }
  ::CloseHandle(h);
  if (ok) {
    result.completed = true;
    result.status = 200;
  } else {
    result.body.clear();
  }
  return result;
}

// One WinHTTP request. Its state is shared by the calling thread, which
// watches, and the request's own thread, which makes the blocking calls.
struct HttpState {
  std::mutex mu;
  std::condition_variable cv;
  // Guarded by mu.
  bool finished = false;
  bool cancelled = false;
  bool inCall = false;  // the request's thread is inside a WinHTTP call
  bool failed = false;
  bool tooLarge = false;
  DWORD statusCode = 0;
  uint64_t total = 0;
  std::string body, etag, lastModified, error;
  // Set before the request's thread starts; closed once, under mu.
  HINTERNET session = nullptr;
  HINTERNET connect = nullptr;
  HINTERNET request = nullptr;

  ~HttpState() { CloseHandles(); }

  void CloseHandles() {
    if (request != nullptr) ::WinHttpCloseHandle(request);
    if (connect != nullptr) ::WinHttpCloseHandle(connect);
    if (session != nullptr) ::WinHttpCloseHandle(session);
    request = connect = session = nullptr;
  }

  // Before each WinHTTP call on the request's thread: false once cancelled, so
  // that no call is made on a handle the watcher has closed.
  bool EnterCall() {
    std::lock_guard<std::mutex> lk(mu);
    if (cancelled) return false;
    inCall = true;
    return true;
  }
  void LeaveCall() {
    std::lock_guard<std::mutex> lk(mu);
    inCall = false;
  }

  void Finish(bool fail, const std::string& why) {
    std::lock_guard<std::mutex> lk(mu);
    failed = fail;
    if (fail && error.empty()) error = why;
    finished = true;
    cv.notify_all();
  }

  // From the watcher: no further call is made, and the handles are closed,
  // which ends a call in progress where the system supports that. Where it
  // does not (Wine's blocking reads), that call ends at the latest at the
  // receive time-out; the request's thread then finishes on its own.
  void Cancel() {
    std::lock_guard<std::mutex> lk(mu);
    cancelled = true;
    CloseHandles();
  }
};

std::string Header(HINTERNET request, DWORD which) {
  wchar_t buf[1024] = {};
  DWORD size = sizeof buf;
  if (!::WinHttpQueryHeaders(request, which, WINHTTP_HEADER_NAME_BY_INDEX, buf, &size,
                             WINHTTP_NO_HEADER_INDEX)) {
    return std::string();
  }
  return Narrow(buf);
}

// Opens the handles and adds the conditional headers; false with *error set
// when the URL or WinHTTP fails.
bool Open(const TransferRequest& req, HttpState* st, std::string* error) {
  std::wstring url = Widen(req.url);
  URL_COMPONENTS parts{};
  parts.dwStructSize = sizeof parts;
  wchar_t host[256] = {};
  wchar_t path[4096] = {};
  wchar_t extra[4096] = {};
  parts.lpszHostName = host;
  parts.dwHostNameLength = 256;
  parts.lpszUrlPath = path;
  parts.dwUrlPathLength = 4096;
  parts.lpszExtraInfo = extra;
  parts.dwExtraInfoLength = 4096;
  if (!::WinHttpCrackUrl(url.c_str(), 0, 0, &parts)) {
    *error = "bad URL";
    return false;
  }
  bool secure = parts.nScheme == INTERNET_SCHEME_HTTPS;
  st->session = ::WinHttpOpen(L"vorl-standin/1.0", WINHTTP_ACCESS_TYPE_DEFAULT_PROXY,
                              WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0);
  if (st->session == nullptr) {
    *error = "cannot start a transfer";
    return false;
  }
  int connectMs = static_cast<int>(req.settings.connectTimeoutSec * 1000);
  // The watcher measures the low-speed time and the deadline; the receive
  // time-out is only a backstop behind them.
  int idleMs = static_cast<int>((req.settings.lowSpeedTimeSec + 5) * 1000);
  ::WinHttpSetTimeouts(st->session, connectMs, connectMs, idleMs, idleMs);
  DWORD redirects = 5;
  ::WinHttpSetOption(st->session, WINHTTP_OPTION_MAX_HTTP_AUTOMATIC_REDIRECTS, &redirects,
                     sizeof redirects);
  st->connect = ::WinHttpConnect(st->session, host, parts.nPort, 0);
  std::wstring object = std::wstring(path) + extra;
  if (st->connect != nullptr) {
    st->request =
        ::WinHttpOpenRequest(st->connect, L"GET", object.c_str(), nullptr, WINHTTP_NO_REFERER,
                             WINHTTP_DEFAULT_ACCEPT_TYPES, secure ? WINHTTP_FLAG_SECURE : 0);
  }
  if (st->request == nullptr) {
    *error = "cannot start a transfer";
    return false;
  }
  // The response head is bounded as on Linux (WinHTTP's own default is larger
  // on some systems and missing under Wine; see Run for the check of our own).
  DWORD maxHead = static_cast<DWORD>(kMaxHeaderBytes);
  ::WinHttpSetOption(st->request, WINHTTP_OPTION_MAX_RESPONSE_HEADER_SIZE, &maxHead,
                     sizeof maxHead);
  // An https source is never redirected to clear text (WinHTTP's default,
  // stated here so that it holds whatever the system's default is).
  DWORD policy = WINHTTP_OPTION_REDIRECT_POLICY_DISALLOW_HTTPS_TO_HTTP;
  ::WinHttpSetOption(st->request, WINHTTP_OPTION_REDIRECT_POLICY, &policy, sizeof policy);
  // Values come from our own side file; a line break would forge headers.
  auto addHeader = [st](const char* name, const std::string& value) {
    if (value.empty() || value.find_first_of("\r\n") != std::string::npos) return;
    std::wstring line = Widen(std::string(name) + ": " + value);
    ::WinHttpAddRequestHeaders(st->request, line.c_str(), static_cast<DWORD>(-1L),
                               WINHTTP_ADDREQ_FLAG_ADD);
  };
  addHeader("If-None-Match", req.ifNoneMatch);
  addHeader("If-Modified-Since", req.ifModifiedSince);
  return true;
}

// The request's thread: the blocking calls, the body into the shared state.
void Run(HttpState* st) {
  HINTERNET request = st->request;  // as opened; Cancel may close it meanwhile
  auto fail = [st](const char* what) {
    st->Finish(true, std::string(what) + " (error " + std::to_string(::GetLastError()) + ")");
  };
  if (!st->EnterCall()) return st->Finish(true, "stopped");
  bool ok = ::WinHttpSendRequest(request, WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA,
                                 0, 0, 0) &&
            ::WinHttpReceiveResponse(request, nullptr);
  st->LeaveCall();
  if (!ok) return fail("cannot connect");
  if (!st->EnterCall()) return st->Finish(true, "stopped");
  DWORD code = 0;
  DWORD size = sizeof code;
  ::WinHttpQueryHeaders(request, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                        WINHTTP_HEADER_NAME_BY_INDEX, &code, &size, WINHTTP_NO_HEADER_INDEX);
  DWORD length = 0;
  size = sizeof length;
  bool haveLength =
      ::WinHttpQueryHeaders(request, WINHTTP_QUERY_CONTENT_LENGTH | WINHTTP_QUERY_FLAG_NUMBER,
                            WINHTTP_HEADER_NAME_BY_INDEX, &length, &size, WINHTTP_NO_HEADER_INDEX);
  std::string etag = Header(request, WINHTTP_QUERY_ETAG);
  std::string lastModified = Header(request, WINHTTP_QUERY_LAST_MODIFIED);
  st->LeaveCall();
  {
    std::lock_guard<std::mutex> lk(st->mu);
    st->statusCode = code;
    st->total = haveLength ? length : 0;
    st->etag = etag;
    st->lastModified = lastModified;
    st->cv.notify_all();
  }
  std::string chunk(65536, '\0');
  for (;;) {
    // First the bytes that are there (waiting until some are), then only
    // those: a read asked for more may wait until its buffer is full (Wine's
    // does), and a body that trickles in would look stalled meanwhile.
    DWORD available = 0;
    if (!st->EnterCall()) return st->Finish(true, "stopped");
    ok = ::WinHttpQueryDataAvailable(request, &available);
    st->LeaveCall();
    if (!ok) return fail("the transfer was cut short");
    if (available == 0) break;
    DWORD n = 0;
    if (!st->EnterCall()) return st->Finish(true, "stopped");
    ok = ::WinHttpReadData(request, chunk.data(),
                           available < chunk.size() ? available : static_cast<DWORD>(chunk.size()),
                           &n);
    st->LeaveCall();
    if (!ok) return fail("the transfer was cut short");
    if (n == 0) break;
    std::lock_guard<std::mutex> lk(st->mu);
    if (st->body.size() + n > kMaxBody) {
      st->tooLarge = st->failed = st->finished = true;
      st->error = "the file is too large";
      st->cv.notify_all();
      return;
    }
    st->body.append(chunk.data(), n);
    st->cv.notify_all();
  }
  std::lock_guard<std::mutex> lk(st->mu);
  if (haveLength && st->body.size() != length) {
    st->failed = true;
    st->error = "the transfer was cut short";
  }
  st->finished = true;
  st->cv.notify_all();
}

// The request's thread holds its own reference to the state and to this
// library, so that a cancelled request may finish after the caller has
// returned, even after the caller has unloaded the library.
struct ThreadStart {
  std::shared_ptr<HttpState> state;
  HMODULE self;
};

DWORD WINAPI RequestThread(LPVOID param) {
  std::unique_ptr<ThreadStart> start(static_cast<ThreadStart*>(param));
  HMODULE self = start->self;
  Run(start->state.get());
  start.reset();
  ::FreeLibraryAndExitThread(self, 0);
  return 0;
}

TransferResult HttpTransfer(const TransferRequest& req) {
  TransferResult result;
  auto st = std::make_shared<HttpState>();
  if (!Open(req, st.get(), &result.error)) return result;
  HMODULE self = nullptr;
  if (!::GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                            reinterpret_cast<LPCWSTR>(&RequestThread), &self)) {
    result.error = "cannot start a transfer";
    return result;
  }
  auto start = std::make_unique<ThreadStart>(ThreadStart{st, self});
  HANDLE thread = ::CreateThread(nullptr, 0, RequestThread, start.get(), 0, nullptr);
  if (thread == nullptr) {
    ::FreeLibrary(self);
    result.error = "cannot start a transfer";
    return result;
  }
  start.release();  // the thread owns it now
  ::CloseHandle(thread);

  Watch watch{req};
  uint64_t reported = UINT64_MAX;
  bool ended = false;
  {
    std::unique_lock<std::mutex> lk(st->mu);
    size_t seen = 0;
    while (!st->finished) {
      st->cv.wait_for(lk, std::chrono::milliseconds(100));
      if (st->body.size() != seen) {
        seen = st->body.size();
        watch.lastBytesAt = Clock::now();
      }
      // Progress for a response that carries the file, outside the lock.
      if (st->statusCode == 200 && req.onProgress && seen != reported) {
        uint64_t total = st->total;
        reported = seen;
        lk.unlock();
        bool go = req.onProgress(seen, total);
        lk.lock();
        if (!go) {
          watch.state = Watch::kStopped;
          ended = true;
          break;
        }
      }
      if (st->finished) break;
      lk.unlock();
      bool go = watch.Check();
      lk.lock();
      if (!go) {
        ended = true;
        break;
      }
    }
  }
  if (ended) {
    st->Cancel();
    watch.Describe(&result);
    return result;
  }
  std::lock_guard<std::mutex> lk(st->mu);
  if (st->failed) {
    result.tooLarge = st->tooLarge;
    result.error = st->error;
    return result;
  }
  result.completed = true;
  result.status = static_cast<long>(st->statusCode);
  result.body = std::move(st->body);
  // The body was gathered on the request's own thread; the caller's check of
  // what arrived sees it here, in one piece, before the result is returned.
  if (req.onBody && !result.body.empty()) req.onBody(result.body.data(), result.body.size());
  result.etag = st->etag;
  result.lastModified = st->lastModified;
  if (result.status == 200 && req.onProgress && result.body.size() != reported) {
    req.onProgress(result.body.size(), st->total);
  }
  return result;
}

}  // namespace

void GlobalInit() {}
void GlobalCleanup() {}

TransferResult Transfer(const TransferRequest& request) {
  try {
    if (StartsWithNoCase(request.url, "file:")) return FileTransfer(request);
    if (StartsWithNoCase(request.url, "http://") || StartsWithNoCase(request.url, "https://")) {
      return HttpTransfer(request);
    }
    TransferResult result;
    result.error = "unsupported URL scheme";
    return result;
  } catch (...) {
    TransferResult result;
    result.error = "out of memory";
    return result;
  }
}

}  // namespace sib
