// GUIDs with registry-form text ("{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}").
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#ifdef _WIN32
// GUID, IID, CLSID, REFIID, IsEqualGUID, GUID_NULL and IID_NULL are the system's.
#include "platform/win32_headers.h"
#else

struct GUID {
  uint32_t Data1;
  uint16_t Data2;
  uint16_t Data3;
  uint8_t Data4[8];
};
using IID = GUID;
using CLSID = GUID;
using REFIID = const IID&;
using REFCLSID = const CLSID&;
using REFGUID = const GUID&;

inline bool operator==(const GUID& a, const GUID& b) {
  return std::memcmp(&a, &b, sizeof(GUID)) == 0;
}
inline bool IsEqualGUID(REFGUID a, REFGUID b) { return a == b; }

inline constexpr GUID GUID_NULL = {0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};
inline constexpr IID IID_NULL = GUID_NULL;

#endif  // _WIN32

namespace plat {
// Upper-case registry form in braces.
std::string GuidToString(const GUID& g);
// Accepts the registry form with or without braces, any letter case.
bool GuidFromString(std::string_view text, GUID* out);
}  // namespace plat
