/*
 * Converts text from a Windows code page to UTF-8 with iconv, returning it unchanged if no
 * converter can be opened.
 */
#include "platform/display.h"

#include <errno.h>
#include <iconv.h>

namespace plat {

std::string ToUtf8ForDisplay(const std::string& text, uint32_t codePage) {
  const char* from = codePage == 936     ? "GB18030"
                     : codePage == 950   ? "BIG5"
                     : codePage == 932   ? "SHIFT_JIS"
                     : codePage == 949   ? "CP949"
                     : codePage == 65001 ? "UTF-8"
                                         : "CP1252";
  iconv_t cd = iconv_open("UTF-8", from);
  if (cd == reinterpret_cast<iconv_t>(-1)) return text;
  std::string out;
  out.reserve(text.size() * 3 / 2 + 4);
  char* in = const_cast<char*>(text.data());
  size_t inLeft = text.size();
  char buf[4096];
  while (inLeft > 0) {
    char* o = buf;
    size_t oLeft = sizeof buf;
    size_t r = iconv(cd, &in, &inLeft, &o, &oLeft);
    out.append(buf, static_cast<size_t>(o - buf));
    // E2BIG only means buf is full, so the loop continues with it emptied. Otherwise one input
    // byte becomes '?' and conversion resumes after it: with 65001, "a\xFFb" gives "a?b".
    if (r == static_cast<size_t>(-1) && errno != E2BIG) {
      out += '?';
      ++in;
      --inLeft;
    }
  }
  iconv_close(cd);
  return out;
}

}  // namespace plat
