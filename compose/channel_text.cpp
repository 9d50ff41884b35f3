#include "compose/channel_text.h"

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

// Counts the bytes.
class Counter {
 public:
  explicit Counter(const ValueEscaper& escaper) : escaper_(escaper) {}
  template <size_t N>
  void Put(const Literal<N>& l) {
    n_ += sizeof l.text;
  }
  void Number(int32_t v) { n_ += DecimalLength(v); }
  void Value(std::string_view v, bool attribute) { n_ += escaper_.Length(v, attribute); }
  template <size_t N>
  void Child(const Tag<N>& t, std::string_view v) {
    n_ += v.empty() ? sizeof t.empty : sizeof t.open + escaper_.Length(v, false) + sizeof t.close;
  }
  template <size_t N>
  void Child(const Tag<N>& t, int32_t v) {
    n_ += sizeof t.open + DecimalLength(v) + sizeof t.close;
  }
  size_t Bytes() const { return n_; }

 private:
  const ValueEscaper& escaper_;
  size_t n_ = 0;
};

// Writes the bytes.
class Writer {
 public:
  Writer(char* out, const ValueEscaper& escaper) : p_(out), escaper_(escaper) {}
  template <size_t N>
  void Put(const Literal<N>& l) {
    Copy(l.text);
  }
  void Number(int32_t v) { p_ = WriteDecimal(p_, v); }
  void Value(std::string_view v, bool attribute) { p_ = escaper_.Write(p_, v, attribute); }
  template <size_t N>
  void Child(const Tag<N>& t, std::string_view v) {
    if (v.empty()) {
      Copy(t.empty);
      return;
    }
    Copy(t.open);
    p_ = escaper_.Write(p_, v, false);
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

  char* p_;
  const ValueEscaper& escaper_;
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
  out.Child(kName, e.name);
  out.Child(kAdTag, e.adTag);
  out.Child(kAutoFavor, static_cast<int32_t>(e.autoFavourite));
  out.Child(kGenera, e.genreName);
  out.Child(kGeneraId, D(e.genreId));
  if (e.genreId2 != 0) out.Child(kGeneraId2, D(e.genreId2));
  if (e.genreId3 != 0) out.Child(kGeneraId3, D(e.genreId3));
  if (e.genreId4 != 0) out.Child(kGeneraId4, D(e.genreId4));
  if (!e.genreIdList.empty()) out.Child(kGeneraIds, e.genreIdList);
  out.Child(kSubGenera, e.subGenreName);
  out.Child(kSubGeneraId, e.subGenreId);
  out.Child(kSort, e.sortKey);
  out.Child(kBitrate, static_cast<int32_t>(e.bitRate));
  out.Child(kContentTime, D(e.contentTime));
  out.Child(kUrl, e.url);
  out.Child(kPublisher, e.publisherName);
  out.Child(kHomepage, e.publisherHomepage);
  out.Child(kMediaType, e.mediaType);
  out.Child(kPlayerType, e.playerType);
  out.Child(kComment, e.comment);
  out.Child(kIndex, e.index);
  out.Child(kChat, e.chat);
  out.Child(kIco, e.icon);
  out.Child(kDisLang, e.displayLanguage);
  out.Child(kSourceQuality, static_cast<int32_t>(e.sourceQuality));
  out.Child(kNetQuality, static_cast<int32_t>(e.netQuality));
  char online[kOnlineNumberChars];
  out.Child(kOnlineNumber, std::string_view(online, OnlineNumberChars(e.onlineNumber, online)));
  for (const ProgrammeView& p : e.programmes) {
    out.Put(kProDuration);
    out.Number(p.duration);
    out.Put(kProTime);
    out.Number(p.time);
    out.Put(kProName);
    out.Value(p.name, true);
    out.Put(kProEnd);
  }
  out.Put(kChannelClose);
}

}  // namespace

size_t ChannelTextLength(const ChannelEntry& entry, const ValueEscaper& escaper) {
  Counter counter(escaper);
  Emit(counter, entry);
  return counter.Bytes();
}

char* WriteChannelText(char* out, const ChannelEntry& entry, const ValueEscaper& escaper) {
  Writer writer(out, escaper);
  Emit(writer, entry);
  return writer.End();
}
