// The ANSI code page and double-byte lead bytes.
#pragma once

#include <cstdint>

namespace plat {

// The system's ANSI code page: [system] acp of the prefix's system.ini, else the
// locale's language and territory whatever its charset (zh_CN, zh_SG, zh: 936;
// zh_TW, zh_HK, zh_MO: 950; ja: 932; ko: 949; anything else: 1252).
uint32_t GetACP();

// Lead bytes of the double-byte code pages 936, 950, 932 and 949; every other code
// page is single-byte. Code page 0 (CP_ACP) and 1 (CP_OEMCP) stand for GetACP().
bool IsDBCSLeadByteEx(uint32_t codePage, uint8_t byte);
bool IsDBCSLeadByte(uint8_t byte);  // for GetACP()

// 256 entries, nonzero for a lead byte of the code page. Static storage.
const uint8_t* LeadByteTable(uint32_t codePage);

}  // namespace plat
