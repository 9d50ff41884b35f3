// The ANSI code page and lead bytes are the system's.
#include "platform/codepage.h"

#include <array>
#include <map>
#include <memory>
#include <mutex>

#include "platform/immortal.h"
#include "platform/win32_headers.h"

namespace plat {

uint32_t GetACP() { return ::GetACP(); }

bool IsDBCSLeadByteEx(uint32_t codePage, uint8_t byte) {
  return ::IsDBCSLeadByteEx(codePage, byte) != 0;
}

bool IsDBCSLeadByte(uint8_t byte) { return ::IsDBCSLeadByte(byte) != 0; }

const uint8_t* LeadByteTable(uint32_t codePage) {
  // One table per code page asked for, filled from the system once; kept for
  // the process's life (callers hold the pointer).
  static std::mutex mu;
  static auto* tables =
      plat::Immortal(new std::map<uint32_t, std::unique_ptr<std::array<uint8_t, 256>>>);
  std::lock_guard<std::mutex> lk(mu);
  auto& t = (*tables)[codePage];
  if (!t) {
    t = std::make_unique<std::array<uint8_t, 256>>();
    for (int b = 0; b < 256; ++b) {
      (*t)[b] = ::IsDBCSLeadByteEx(codePage, static_cast<BYTE>(b)) ? 1 : 0;
    }
  }
  return t->data();
}

}  // namespace plat
