#include "platform/codepage.h"

#include <array>
#include <atomic>
#include <cctype>
#include <cstdlib>
#include <string>

#include "platform/crt.h"
#include "platform/posix/prefix_internal.h"

namespace plat {
namespace {

using Table = std::array<uint8_t, 256>;

constexpr Table MakeTable(int lo1, int hi1, int lo2, int hi2) {
  Table t{};
  for (int b = 0; b < 256; ++b) {
    t[b] = ((b >= lo1 && b <= hi1) || (b >= lo2 && b <= hi2)) ? 1 : 0;
  }
  return t;
}

constexpr Table kChinese = MakeTable(0x81, 0xFE, -1, -1);  // 936, 950, 949
constexpr Table kJapanese = MakeTable(0x81, 0x9F, 0xE0, 0xFC);
constexpr Table kSingle = MakeTable(-1, -1, -1, -1);

// The system derives its ANSI code page from the language and territory of the
// locale, never from the charset (it is never UTF-8): Chinese of mainland China
// and Singapore (and Chinese without a territory) 936, of Taiwan, Hong Kong and
// Macao 950, Japanese 932, Korean 949, everything else 1252.
uint32_t FromLocale() {
  const char* vars[] = {"LC_ALL", "LC_CTYPE", "LANG"};
  std::string loc;
  for (const char* v : vars) {
    const char* s = std::getenv(v);
    if (s && *s) {
      loc = s;
      break;
    }
  }
  // language[_territory][.charset][@modifier]
  loc = loc.substr(0, loc.find_first_of(".@"));
  std::string language = loc.substr(0, loc.find('_'));
  std::string territory = loc.find('_') == std::string::npos ? "" : loc.substr(loc.find('_') + 1);
  for (char& c : language) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (char& c : territory) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (language == "zh") {
    return territory == "TW" || territory == "HK" || territory == "MO" ? 950 : 936;
  }
  if (language == "ja") return 932;
  if (language == "ko") return 949;
  return 1252;
}

std::atomic<uint32_t> g_acp{0};

}  // namespace

namespace detail {
void ResetCodePageCache() { g_acp.store(0); }
}  // namespace detail

uint32_t GetACP() {
  uint32_t cp = g_acp.load(std::memory_order_relaxed);
  if (cp != 0) return cp;
  std::string value;
  int32_t fixed = 0;
  if (detail::IniLookupNative(detail::SystemIniPath(), "system", "acp", &value)) {
    fixed = Atol(value.c_str());
  }
  cp = fixed > 0 ? static_cast<uint32_t>(fixed) : FromLocale();
  g_acp.store(cp, std::memory_order_relaxed);
  return cp;
}

const uint8_t* LeadByteTable(uint32_t codePage) {
  // CP_ACP names the ANSI code page; CP_OEMCP the OEM one, which is the same
  // double-byte code page on the Chinese, Japanese and Korean systems and a
  // single-byte one elsewhere.
  if (codePage == 0 || codePage == 1) codePage = GetACP();
  switch (codePage) {
    case 936:
    case 950:
    case 949:
      return kChinese.data();
    case 932:
      return kJapanese.data();
    default:
      return kSingle.data();
  }
}

bool IsDBCSLeadByteEx(uint32_t codePage, uint8_t byte) {
  return LeadByteTable(codePage)[byte] != 0;
}

bool IsDBCSLeadByte(uint8_t byte) { return IsDBCSLeadByteEx(GetACP(), byte); }

}  // namespace plat
