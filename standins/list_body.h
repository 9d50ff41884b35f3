// Which downloaded bodies the file service may store under a list file's name,
// so that a captive portal's login page or a damaged download never replaces
// the last good copy that the channel-list library falls back to.
#pragma once

#include <string>
#include <string_view>

namespace sib {

class GzipCheck;

enum class ListBody {
  kAccepted,
  kDamagedGzip,  // starts with the gzip magic but is cut short, damaged or too large
  kNotListText,  // under a ".gz" name: neither gzip data nor XML text, or an HTML page
  kNotAList,     // under a ".xml.gz" name: the text's root element is not "Channels"
};

// Under a name containing ".gz": a body that starts with the gzip magic must
// decompress to its end with matching CRC-32s (within kMaxText); any other body
// must be list text (LooksLikeListText). Under a name containing ".xml.gz" the
// text (decompressed, or the body as it is) must also begin with a "Channels"
// root element (BeginsWithChannels), as every list file does: a well-formed
// answer of some other kind (an error document, a page, anything) is no list.
// Bodies under other names are accepted.
// `arrived`: the same body was fed to this check as it arrived; its verdict
// (and the start of its output) stands in for decompressing the body again.
ListBody CheckListBody(const std::string& fileName, std::string_view body,
                       const GzipCheck* arrived = nullptr);

// True when `text` begins, after an optional UTF-8 byte-order mark and the
// prolog XML allows (white space, an XML declaration, comments, processing
// instructions, a document type declaration), with the start tag of a
// "Channels" element. A prolog that `text` cuts short gives false. The list
// check looks at the first GzipCheck::kHeadBytes of the text only.
bool BeginsWithChannels(std::string_view text);

// True when `body` begins, after a UTF-8 byte-order mark and white space, with
// "<" (an XML declaration or an element) and is not an HTML document: its
// prolog (declaration, comments, processing instructions) is followed neither
// by an html document type nor by an html, head or body element (any case).
bool LooksLikeListText(std::string_view body);

}  // namespace sib
