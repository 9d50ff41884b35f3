// The Windows side: the console's output code page (the ANSI code page when
// the stream is not a console), the system's conversion tables, Ctrl-C
// through the console's control handler.
#include <fcntl.h>
#include <io.h>

#include <atomic>
#include <cstdio>

#include "platform/file.h"
#include "platform/win32_headers.h"
#include "tools/kivhost/terminal.h"

namespace kivhost {
namespace {

// Atomic because the system runs the control handler on a thread of its own while the host polls
// StopRequested.
std::atomic<bool> g_stop{false};

// For Ctrl-C and Ctrl-Break, returning TRUE keeps the default handler from ending the process, so
// the host can stop by itself. FALSE passes the event to the next handler.
BOOL WINAPI OnControl(DWORD type) {
  switch (type) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
      g_stop = true;
      return TRUE;
    default:
      return FALSE;
  }
}

// 0 means no override.
UINT g_testCodePage = 0;

UINT OutputCodePage() {
  if (g_testCodePage != 0) return g_testCodePage;
  // Returns 0 when the process has no console; the ANSI code page is used then.
  UINT cp = ::GetConsoleOutputCP();
  return cp != 0 ? cp : ::GetACP();
}

std::string SystemMessage(DWORD code) {
  wchar_t* buf = nullptr;
  // With ALLOCATE_BUFFER the system stores a pointer to its own buffer in buf, hence the cast and
  // the LocalFree below. IGNORE_INSERTS leaves placeholders such as %1 alone, as no arguments are
  // passed.
  DWORD n = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&buf), 0, nullptr);
  std::string out;
  if (n > 0 && buf != nullptr) {
    // System messages usually end in a full stop and a line break. Without them the code can
    // follow on the same line, as in "Access is denied (error 5)".
    while (n > 0 && (buf[n - 1] == L'\r' || buf[n - 1] == L'\n' || buf[n - 1] == L' ' ||
                     buf[n - 1] == L'.')) {
      --n;
    }
    UINT cp = OutputCodePage();
    int m = ::WideCharToMultiByte(cp, 0, buf, static_cast<int>(n), nullptr, 0, nullptr, nullptr);
    if (m > 0) {
      out.resize(static_cast<size_t>(m));
      ::WideCharToMultiByte(cp, 0, buf, static_cast<int>(n), out.data(), m, nullptr, nullptr);
    }
  }
  if (buf != nullptr) ::LocalFree(buf);
  char code8[32];
  std::snprintf(code8, sizeof code8, "error %lu", static_cast<unsigned long>(code));
  return out.empty() ? std::string(code8) : out + " (" + code8 + ")";
}

}  // namespace

bool IsTerminal(FILE* stream) {
  DWORD mode = 0;
  HANDLE h = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
  // GetConsoleMode succeeds only for console handles, so a file or pipe gives false.
  return h != INVALID_HANDLE_VALUE && ::GetConsoleMode(h, &mode) != 0;
}

void CatchStopSignals() { ::SetConsoleCtrlHandler(OnControl, TRUE); }
bool StopRequested() { return g_stop.load(); }

void SetBinaryStdout() {
  // Text already buffered must go out under the old mode before the switch.
  std::fflush(stdout);
  _setmode(_fileno(stdout), _O_BINARY);
}

// Call it straight after the failure, since another system call may replace the last error.
std::string LastSystemError() { return SystemMessage(::GetLastError()); }
std::string LoaderError() { return SystemMessage(::GetLastError()); }

void SetTerminalCodePageForTesting(uint32_t codePage) { g_testCodePage = codePage; }

std::string TerminalCharset() { return "CP" + std::to_string(OutputCodePage()); }

// Converts by way of UTF-16, measuring before each conversion. Four bytes of code page 936 holding
// two characters give n = 2, and m = 6 if the output is UTF-8. When a measuring call fails, the
// escaped but unconverted text is returned.
std::string ForTerminal(const std::string& raw, uint32_t codePage) {
  const std::string text = EscapeControls(raw);
  // Both conversion calls treat a length of 0 as an error.
  if (text.empty()) return text;
  int n =
      ::MultiByteToWideChar(codePage, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  if (n <= 0) return text;
  std::wstring w(static_cast<size_t>(n), L'\0');
  ::MultiByteToWideChar(codePage, 0, text.data(), static_cast<int>(text.size()), w.data(), n);
  const UINT to = OutputCodePage();
  int m = ::WideCharToMultiByte(to, 0, w.data(), n, nullptr, 0, nullptr, nullptr);
  if (m <= 0) return text;
  std::string out(static_cast<size_t>(m), '\0');
  ::WideCharToMultiByte(to, 0, w.data(), n, out.data(), m, nullptr, nullptr);
  return out;
}

}  // namespace kivhost

namespace kivhost {

bool ProbeWritable(const std::string& path, std::string* why) {
  // A folder has to be ruled out first, because a probe file beside it could still be created.
  DWORD attrs = ::GetFileAttributesA(path.c_str());
  if (attrs != plat::INVALID_FILE_ATTRIBUTES && (attrs & plat::FILE_ATTRIBUTE_DIRECTORY) != 0) {
    *why = "it is a folder";
    return false;
  }
  // The probe is a separate file, so whatever exists at path keeps its content. The process id
  // keeps concurrent runs apart, and CREATE_NEW refuses to reuse an existing file.
  const std::string probe = path + ".kivhost-probe-" + std::to_string(::GetCurrentProcessId());
  // DELETE_ON_CLOSE makes closing the handle remove the probe.
  HANDLE h = ::CreateFileA(probe.c_str(), plat::GENERIC_WRITE, 0, nullptr, plat::CREATE_NEW,
                           FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    *why = LastSystemError();
    return false;
  }
  ::CloseHandle(h);
  return true;
}

}  // namespace kivhost
