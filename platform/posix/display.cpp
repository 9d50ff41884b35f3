#include "platform/display.h"

#include "platform/posix/text_codec.h"

namespace plat {

std::string ToUtf8ForDisplay(const std::string& text, uint32_t codePage) {
  return detail::ToCharset(text, codePage, "UTF-8");
}

}  // namespace plat
