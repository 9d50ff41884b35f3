// The profile (INI) file syntax as the system's profile functions read it.
//
// A line ends at a line feed or a carriage return (CR LF, LF and CR alone all
// end one); a lead byte of the code page takes the byte after it into its
// character, so the second byte of a double-byte character is never a delimiter
// (not even a line end). White space around lines, names and values is ignored
// (0x1A, the old end-of-file mark, counts as white space) and there is no line
// limit. A line whose first character is ';' is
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
  // The text was Unicode (a UTF-8 or UTF-16 file with its byte-order mark) and
  // is held as UTF-8; otherwise it is in the ANSI code page.
  bool utf8 = false;
};

// The file's bytes as the profile functions take them: a file that starts with
// a UTF-8 or UTF-16 (LE or BE) byte-order mark is Unicode and comes back as
// UTF-8 without the mark, *utf8 set; any other file is returned as it is.
std::string DecodeIniText(std::string bytes, bool* utf8);

// `lead`: 256 entries, nonzero for a lead byte of the code page the file is in.
IniFile ParseIni(std::string_view text, const uint8_t* lead);

// A section or key name as it is compared: surrounding white space dropped, cut
// at the first NUL, ASCII letters lowered outside double-byte characters.
std::string FoldIniName(std::string_view name, const uint8_t* lead);

// The value as the read functions return it: a value that starts and ends with
// the same quote character (' or ") loses both.
std::string_view UnquoteIniValue(std::string_view value);

}  // namespace plat::detail
