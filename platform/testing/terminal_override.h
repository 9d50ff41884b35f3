// Test hook of platform/terminal.h: ToTerminalText converts to a code page the
// test names instead of the terminal's.
#pragma once

#include <cstdint>

namespace plat {

// 65001 UTF-8, 20127 ASCII, 936 ...; 0 goes back to the terminal's.
void SetTerminalCodePageForTesting(uint32_t codePage);

}  // namespace plat
