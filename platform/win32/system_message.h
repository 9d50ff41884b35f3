// The system's text for an error code, shared by the Windows backend's
// messages for a person.
#pragma once

#include <cstdint>
#include <string>

namespace plat {

// FormatMessage's text for `code` without its final period and line end,
// followed by "(error N)", converted for the terminal (ToTerminalText); "error
// N" alone when the system has no text.
std::string SystemMessageText(uint32_t code);

}  // namespace plat
