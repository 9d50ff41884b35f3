// A console shows its output code page; a pipe or file gets UTF-8.
#include "platform/terminal.h"

#include <fcntl.h>
#include <io.h>

#include <atomic>
#include <cstdio>

#include "platform/testing/terminal_override.h"
#include "platform/win32_headers.h"

namespace plat {
namespace {

bool IsConsole(DWORD which = STD_OUTPUT_HANDLE) {
  DWORD mode = 0;
  HANDLE out = ::GetStdHandle(which);
  return out != nullptr && out != INVALID_HANDLE_VALUE && ::GetConsoleMode(out, &mode);
}

std::atomic<uint32_t> g_testCodePage{0};

uint32_t TargetCodePage() {
  const uint32_t test = g_testCodePage.load(std::memory_order_relaxed);
  if (test != 0) return test;
  if (IsConsole()) {
    const UINT cp = ::GetConsoleOutputCP();
    if (cp != 0) return cp;
  }
  return CP_UTF8;
}

}  // namespace

bool StdoutIsTerminal() { return IsConsole(); }
bool StderrIsTerminal() { return IsConsole(STD_ERROR_HANDLE); }

void SetTerminalCodePageForTesting(uint32_t codePage) {
  g_testCodePage.store(codePage, std::memory_order_relaxed);
}

bool TerminalIsUtf8() { return TargetCodePage() == CP_UTF8; }

std::string ToTerminalText(const std::string& text, uint32_t codePage) {
  if (text.empty()) return text;
  const int n =
      ::MultiByteToWideChar(codePage, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  if (n <= 0) return text;
  std::wstring w(static_cast<size_t>(n), L'\0');
  ::MultiByteToWideChar(codePage, 0, text.data(), static_cast<int>(text.size()), w.data(), n);
  const UINT target = TargetCodePage();
  const int m = ::WideCharToMultiByte(target, 0, w.data(), n, nullptr, 0, nullptr, nullptr);
  if (m <= 0) return text;
  std::string out(static_cast<size_t>(m), '\0');
  ::WideCharToMultiByte(target, 0, w.data(), n, out.data(), m, nullptr, nullptr);
  return out;
}

bool FromTerminalText(const std::string&, uint32_t, std::string*) { return false; }

bool SetBinaryStdout() { return _setmode(_fileno(stdout), _O_BINARY) != -1; }

}  // namespace plat
