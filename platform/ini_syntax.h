// The profile (INI) file syntax as the system's profile functions read it.
//
// A line ends at a line feed; a lead byte of the code page takes the byte after
// it into its character, so the second byte of a double-byte character is never
// a delimiter (not even a line feed). White space around lines, names and values
// is ignored and there is no line limit. A line whose first character is ';' is
// a comment. "[name]" starts a section (the name runs to the last ']' of the
// line); a line with '[' but no ']' is ignored. Other lines are "key=value",
// split at the first '='; a line without '=' names no key. Only the first
// section of a name is read (a repeated section is skipped whole) and the first
// occurrence of a key wins. A NUL byte does not end the file, but a name or value
// ends at its first NUL. Names compare without case (ASCII letters that are not
// the second byte of a double-byte character).
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

namespace plat::detail {

struct IniFile {
  // folded section name -> folded key -> value as written (quotes kept)
  std::map<std::string, std::map<std::string, std::string>> sections;
};

// `lead`: 256 entries, nonzero for a lead byte of the code page the file is in.
IniFile ParseIni(std::string_view text, const uint8_t* lead);

// A section or key name as it is compared: surrounding white space dropped, cut
// at the first NUL, ASCII letters lowered outside double-byte characters.
std::string FoldIniName(std::string_view name, const uint8_t* lead);

// The value as the read functions return it: a value that starts and ends with
// the same quote character (' or ") loses both.
std::string_view UnquoteIniValue(std::string_view value);

}  // namespace plat::detail
