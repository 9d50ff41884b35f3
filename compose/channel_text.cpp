#include "compose/channel_text.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "compose/channel_element.h"
#include "compose/decimal_text.h"

namespace {

// The fixed text around one child element: "<Name>", "</Name>" CR LF and,
// for an empty value, "<Name/>" CR LF. No terminating zeros.
template <size_t N>
struct Tag {
  // N counts the literal's zero, kName does not. For "ID", N is 3 and kName 2, which gives "<ID>"
  // with 4 bytes, "</ID>" CR LF with 7 and "<ID/>" CR LF with 7.
  static constexpr size_t kName = N - 1;
  char open[kName + 2];
  char close[kName + 5];
  char empty[kName + 5];

  consteval explicit Tag(const char (&name)[N]) : open{}, close{}, empty{} {
    open[0] = '<';
    close[0] = '<';
    close[1] = '/';
    empty[0] = '<';
    for (size_t i = 0; i < kName; ++i) {
      open[1 + i] = name[i];
      close[2 + i] = name[i];
      empty[1 + i] = name[i];
    }
    open[kName + 1] = '>';
    close[kName + 2] = '>';
    close[kName + 3] = '\r';
    close[kName + 4] = '\n';
    empty[kName + 1] = '/';
    empty[kName + 2] = '>';
    empty[kName + 3] = '\r';
    empty[kName + 4] = '\n';
  }
};

constexpr Tag kId("ID");
constexpr Tag kDbId("DBID");
constexpr Tag kName("Name");
constexpr Tag kAdTag("AdTag");
constexpr Tag kAutoFavor("AutoFavor");
constexpr Tag kGenera("Genera");
constexpr Tag kGeneraId("GeneraID");
constexpr Tag kGeneraId2("GeneraID2");
constexpr Tag kGeneraId3("GeneraID3");
constexpr Tag kGeneraId4("GeneraID4");
constexpr Tag kGeneraIds("GeneraIDS");
constexpr Tag kSubGenera("SubGenera");
constexpr Tag kSubGeneraId("SubGeneraID");
constexpr Tag kSort("Sort");
constexpr Tag kBitrate("Bitrate");
constexpr Tag kContentTime("ContentTime");
constexpr Tag kUrl("URL");
constexpr Tag kPublisher("Publisher");
constexpr Tag kHomepage("Homepage");
constexpr Tag kMediaType("MediaType");
constexpr Tag kPlayerType("PlayerType");
constexpr Tag kComment("Comment");
constexpr Tag kIndex("Index");
constexpr Tag kChat("Chat");
constexpr Tag kIco("Ico");
constexpr Tag kDisLang("DisLang");
constexpr Tag kSourceQuality("SourceQuality");
constexpr Tag kNetQuality("NetQuality");
constexpr Tag kOnlineNumber("OnlineNumber");

// Fixed texts, as character arrays without their zero.
template <size_t N>
struct Literal {
  // Without the zero, sizeof text is the exact number of bytes to output, which both Counter and
  // Writer rely on.
  char text[N - 1];
  consteval explicit Literal(const char (&s)[N]) : text{} {
    for (size_t i = 0; i + 1 < N; ++i) text[i] = s[i];
  }
};

constexpr Literal kChannelOpen("<Channel>\r\n");
constexpr Literal kChannelClose("</Channel>\r\n");
constexpr Literal kProDuration("<pro duration=\"");
constexpr Literal kProTime("\" time=\"");
constexpr Literal kProName("\" name=\"");
constexpr Literal kProEnd("\"/>\r\n");

// The text values of the element, one bit each in a ChannelText's `asItStands`
// (channel_text.h); the programme names share the last one.
enum ValueBit : uint32_t {
  kBitName = 1u << 0,
  kBitAdTag = 1u << 1,
  kBitGenera = 1u << 2,
  kBitGeneraIds = 1u << 3,
  kBitSubGenera = 1u << 4,
  kBitSubGeneraId = 1u << 5,
  kBitSort = 1u << 6,
  kBitUrl = 1u << 7,
  kBitPublisher = 1u << 8,
  kBitHomepage = 1u << 9,
  kBitMediaType = 1u << 10,
  kBitPlayerType = 1u << 11,
  kBitComment = 1u << 12,
  kBitIndex = 1u << 13,
  kBitChat = 1u << 14,
  kBitIco = 1u << 15,
  kBitDisLang = 1u << 16,
  kBitProgrammes = 1u << 17,
};

// Counts the bytes, and notes the values whose escaped form is their own
// bytes.
class Counter {
 public:
  explicit Counter(const ValueEscaper& escaper) : escaper_(escaper) {}
  template <size_t N>
  void Put(const Literal<N>& l) {
    n_ += sizeof l.text;
  }
  void Number(int32_t v) { n_ += DecimalLength(v); }
  void Value(std::string_view v, bool attribute, uint32_t bit) {
    bool asItStands = false;
    if (bit == kBitProgrammes && namesMarkupFree_) {
      n_ += escaper_.MarkupFreeLength(v, &asItStands);
    } else {
      n_ += escaper_.Length(v, attribute, &asItStands);
    }
    if (!asItStands) changed_ |= bit;
  }
  // Before the programmes: one look for markup over the bytes that hold all
  // their names (one block of the list, the names and the zeros between
  // them), instead of one per name. Only when the names lie packed like
  // that: no more bytes between the first and the last than the names and
  // one separator each.
  template <typename List>
  void Programmes(const List& list) {
    namesMarkupFree_ = false;
    if (list.empty()) return;
    const char* low = list[0].name.data();
    const char* high = low + list[0].name.size();
    size_t packed = 0;
    for (const auto& p : list) {
      low = std::min(low, p.name.data());
      high = std::max(high, p.name.data() + p.name.size());
      packed += p.name.size() + 1;
    }
    const size_t span = static_cast<size_t>(high - low);
    if (span > packed) return;
    namesMarkupFree_ = !escaper_.HasMarkup(std::string_view(low, span), true);
  }
  template <size_t N>
  void Child(const Tag<N>& t, std::string_view v, uint32_t bit) {
    if (v.empty()) {
      n_ += sizeof t.empty;
      return;
    }
    bool asItStands = false;
    n_ += sizeof t.open + escaper_.Length(v, false, &asItStands) + sizeof t.close;
    if (!asItStands) changed_ |= bit;
  }
  // A value of ASCII digits, signs and points, which escaping never changes.
  template <size_t N>
  void PlainChild(const Tag<N>& t, std::string_view v) {
    n_ += v.empty() ? sizeof t.empty : sizeof t.open + v.size() + sizeof t.close;
  }
  template <size_t N>
  void Child(const Tag<N>& t, int32_t v) {
    n_ += sizeof t.open + DecimalLength(v) + sizeof t.close;
  }
  ChannelText Result() const { return ChannelText{n_, ~changed_}; }

 private:
  const ValueEscaper& escaper_;
  size_t n_ = 0;
  uint32_t changed_ = 0;
  bool namesMarkupFree_ = false;
};

// Writes the bytes. The values the measure found to stand as they are are
// copied straight; the others (and all when nothing was measured) go through
// the escaper.
class Writer {
 public:
  Writer(char* out, const ValueEscaper& escaper, uint32_t asItStands, bool measured)
      : p_(out), escaper_(escaper), asItStands_(asItStands), measured_(measured) {}
  template <size_t N>
  void Put(const Literal<N>& l) {
    Copy(l.text);
  }
  void Number(int32_t v) { p_ = WriteDecimal(p_, v); }
  void Value(std::string_view v, bool attribute, uint32_t bit) {
    if (asItStands_ & bit) {
      CopyValue(v);
    } else if (measured_) {
      p_ = escaper_.WriteChanged(p_, v, attribute);
    } else {
      p_ = escaper_.Write(p_, v, attribute);
    }
  }
  template <typename List>
  void Programmes(const List&) {}
  template <size_t N>
  void Child(const Tag<N>& t, std::string_view v, uint32_t bit) {
    if (v.empty()) {
      Copy(t.empty);
      return;
    }
    Copy(t.open);
    Value(v, false, bit);
    Copy(t.close);
  }
  template <size_t N>
  void PlainChild(const Tag<N>& t, std::string_view v) {
    if (v.empty()) {
      Copy(t.empty);
      return;
    }
    Copy(t.open);
    CopyValue(v);
    Copy(t.close);
  }
  template <size_t N>
  void Child(const Tag<N>& t, int32_t v) {
    Copy(t.open);
    p_ = WriteDecimal(p_, v);
    Copy(t.close);
  }
  char* End() const { return p_; }

 private:
  template <size_t N>
  void Copy(const char (&bytes)[N]) {
    std::memcpy(p_, bytes, N);
    p_ += N;
  }
  void CopyValue(std::string_view v) {
    std::memcpy(p_, v.data(), v.size());
    p_ += v.size();
  }

  char* p_;
  const ValueEscaper& escaper_;
  const uint32_t asItStands_;
  const bool measured_;
};

// Unsigned fields are published with "%d": 2^31 and more appear negative.
int32_t D(uint32_t v) { return static_cast<int32_t>(v); }

// The element, child by child: the fixed order, the optional children only
// when they carry a value, one "pro" element per programme.
template <typename Out>
void Emit(Out& out, const ChannelEntry& e) {
  out.Put(kChannelOpen);
  out.Child(kId, D(e.channelId));
  out.Child(kDbId, D(e.dbId));
  out.Child(kName, e.name, kBitName);
  out.Child(kAdTag, e.adTag, kBitAdTag);
  out.Child(kAutoFavor, static_cast<int32_t>(e.autoFavourite));
  out.Child(kGenera, e.genreName, kBitGenera);
  out.Child(kGeneraId, D(e.genreId));
  if (e.genreId2 != 0) out.Child(kGeneraId2, D(e.genreId2));
  if (e.genreId3 != 0) out.Child(kGeneraId3, D(e.genreId3));
  if (e.genreId4 != 0) out.Child(kGeneraId4, D(e.genreId4));
  if (!e.genreIdList.empty()) out.Child(kGeneraIds, e.genreIdList, kBitGeneraIds);
  out.Child(kSubGenera, e.subGenreName, kBitSubGenera);
  out.Child(kSubGeneraId, e.subGenreId, kBitSubGeneraId);
  out.Child(kSort, e.sortKey, kBitSort);
  out.Child(kBitrate, static_cast<int32_t>(e.bitRate));
  out.Child(kContentTime, D(e.contentTime));
  out.Child(kUrl, e.url, kBitUrl);
  out.Child(kPublisher, e.publisherName, kBitPublisher);
  out.Child(kHomepage, e.publisherHomepage, kBitHomepage);
  out.Child(kMediaType, e.mediaType, kBitMediaType);
  out.Child(kPlayerType, e.playerType, kBitPlayerType);
  out.Child(kComment, e.comment, kBitComment);
  out.Child(kIndex, e.index, kBitIndex);
  out.Child(kChat, e.chat, kBitChat);
  out.Child(kIco, e.icon, kBitIco);
  out.Child(kDisLang, e.displayLanguage, kBitDisLang);
  out.Child(kSourceQuality, static_cast<int32_t>(e.sourceQuality));
  out.Child(kNetQuality, static_cast<int32_t>(e.netQuality));
  char online[kOnlineNumberChars];
  out.PlainChild(kOnlineNumber,
                 std::string_view(online, OnlineNumberChars(e.onlineNumber, online)));
  out.Programmes(e.programmes);
  for (const ProgrammeView& p : e.programmes) {
    out.Put(kProDuration);
    out.Number(p.duration);
    out.Put(kProTime);
    out.Number(p.time);
    out.Put(kProName);
    out.Value(p.name, true, kBitProgrammes);
    out.Put(kProEnd);
  }
  out.Put(kChannelClose);
}

}  // namespace

ChannelText MeasureChannelText(const ChannelEntry& entry, const ValueEscaper& escaper) {
  Counter counter(escaper);
  Emit(counter, entry);
  return counter.Result();
}

size_t ChannelTextLength(const ChannelEntry& entry, const ValueEscaper& escaper) {
  return MeasureChannelText(entry, escaper).bytes;
}

char* WriteChannelText(char* out, const ChannelEntry& entry, const ValueEscaper& escaper) {
  Writer writer(out, escaper, 0, false);
  Emit(writer, entry);
  return writer.End();
}

char* WriteChannelText(char* out, const ChannelEntry& entry, const ValueEscaper& escaper,
                       const ChannelText& measured) {
  Writer writer(out, escaper, measured.asItStands, true);
  Emit(writer, entry);
  return writer.End();
}
