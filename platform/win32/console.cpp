// A host program's edge to its console: Ctrl-C through the console's control
// handler, the system's texts for failed calls.
#include "platform/console.h"

#include <io.h>

#include <atomic>
#include <cstdio>

#include "platform/file.h"
#include "platform/terminal.h"
#include "platform/win32/system_message.h"
#include "platform/win32_headers.h"

namespace plat {
namespace {

std::atomic<bool> g_stop{false};

BOOL WINAPI OnControl(DWORD type) {
  switch (type) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
      g_stop.store(true, std::memory_order_relaxed);
      return TRUE;
    default:
      return FALSE;
  }
}

}  // namespace

std::string SystemMessageText(uint32_t code) {
  wchar_t* buf = nullptr;
  DWORD n = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&buf), 0, nullptr);
  std::string utf8;
  if (n > 0 && buf != nullptr) {
    while (n > 0 && (buf[n - 1] == L'\r' || buf[n - 1] == L'\n' || buf[n - 1] == L' ' ||
                     buf[n - 1] == L'.')) {
      --n;
    }
    const int m =
        ::WideCharToMultiByte(CP_UTF8, 0, buf, static_cast<int>(n), nullptr, 0, nullptr, nullptr);
    if (m > 0) {
      utf8.resize(static_cast<size_t>(m));
      ::WideCharToMultiByte(CP_UTF8, 0, buf, static_cast<int>(n), utf8.data(), m, nullptr, nullptr);
    }
  }
  if (buf != nullptr) ::LocalFree(buf);
  const std::string number = "error " + std::to_string(code);
  return utf8.empty() ? number : ToTerminalText(utf8, CP_UTF8) + " (" + number + ")";
}

bool IsTerminal(FILE* stream) {
  DWORD mode = 0;
  HANDLE h = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
  return h != INVALID_HANDLE_VALUE && ::GetConsoleMode(h, &mode) != 0;
}

void CatchStopSignals() { ::SetConsoleCtrlHandler(OnControl, TRUE); }
bool StopRequested() { return g_stop.load(std::memory_order_relaxed); }

std::string LastSystemErrorText() { return SystemMessageText(::GetLastError()); }

bool ProbeWritable(const std::string& nativePath, std::string* why) {
  const DWORD attrs = ::GetFileAttributesA(nativePath.c_str());
  if (attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    *why = "it is a folder";
    return false;
  }
  const std::string probe =
      nativePath + ".kivhost-probe-" + std::to_string(::GetCurrentProcessId());
  HANDLE h = ::CreateFileA(probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    *why = LastSystemErrorText();
    return false;
  }
  ::CloseHandle(h);
  return true;
}

}  // namespace plat
