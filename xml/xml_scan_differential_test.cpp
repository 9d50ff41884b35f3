// The node scanner, the attribute readers and the value decoder against the
// forms they had before the block scans (xml/testing/scan_reference.h): on
// list-shaped texts and on generated texts full of markup bytes, lead bytes
// and references, every node read from every offset, every attribute read of
// every start tag and every decoded range must come out the same, in the
// double-byte code pages and in a single-byte one.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "platform/codepage.h"
#include "platform/crt.h"
#include "platform/testing/temp_prefix.h"
#include "xml/testing/scan_reference.h"
#include "xml/xml_attribute.h"
#include "xml/xml_chars.h"
#include "xml/xml_decode.h"
#include "xml/xml_doc.h"
#include "xml/xml_node_scanner.h"

namespace {

const uint32_t kCodePages[] = {936, 932, 1252};

std::string Describe(const XmlNode& n) {
  std::string s = "kind " + std::to_string(n.kind) + " offset " + std::to_string(n.offset) +
                  " length " + std::to_string(n.length) + " name " + std::to_string(n.nameOffset) +
                  "+" + std::to_string(n.nameLength) + (n.empty ? " empty" : "") +
                  (n.plain ? " plain" : "") + " ends " + std::to_string(n.valueEnds);
  if (n.errorFormat != nullptr) s += std::string(" error ") + n.errorFormat + " / " + n.errorWord;
  return s;
}

// Texts shaped like the three lists, with double-byte names and references.
std::vector<std::string> ListTexts() {
  std::vector<std::string> texts;
  std::string tv = "<?xml version=\"1.0\" encoding=\"GB18030\"?>\r\n<Channels expCyc=\"1800\">\n";
  std::string fx = "<?xml version=\"1.0\"?>\n<Channels expCyc=\"3600\" minCyc=\"600\">\n";
  for (int c = 0; c < 40; ++c) {
    tv += "<Channel ID=\"" + std::to_string(10001 + c) + "\">\n";
    for (int p = 0; p < 6; ++p) {
      tv += "<pro duration=\"" + std::to_string(1800 + p * 900) + "\" time=\"17032" +
            std::to_string(p) + "\" name=\"\xD0\xC2\xCE\xC5 \xB5\xDA" + std::to_string(p) +
            "\xBC\xAF" + (p % 3 == 0 ? "\xB0\x5C" : "") + (p % 2 ? "\xC1\xA2" : "") + "\"/>\n";
    }
    tv += "</Channel>\n";
    fx += "<Channel>\n<ID ID=\"" + std::to_string(c) + "\" DBID=\"5\" BKID=\"0\"/>\n";
    fx += "<Name>\xD6\xD0\xD1\xEB &lt;HD&gt; " + std::to_string(c) + "</Name>\n";
    fx +=
        "<Genera Name=\"\xB5\xE7\xCA\xD3\" ID=\"1\" ID2=\"100\" GeneraIDS=\"1,100\" "
        "SubName='\xB5\xD8\xB7\xBD' SubID=\"0-0\" ord=\"000\"/>\n";
    fx += "<Pub Name=\"x\" Url=\"http://h/?c=" + std::to_string(c) + "&amp;l=zh\"/>\n";
    fx += "<URL>kiv://live/" + std::to_string(c) + "?bit=300&amp;lang=zh&#65;&#x42;</URL>\n";
    fx += "<Media Type=\"wmv\" Bit = \"300\" CT=0/><Pro/>\n</Channel>\n";
  }
  tv += "</Channels>\n";
  fx += "</Channels>\n";
  texts.push_back(tv);
  texts.push_back(fx);
  // The seeds of the fuzz corpus, and the shapes the scanner's tests name.
  texts.push_back("<a>\x95\\<\x95\\b x=\"\x81\"\"/></a>");
  texts.push_back("<r><Channel ID=\"1\" '/>x'y<Channel ID=\"2\" SQ=\"9\"/><a x= y=\"1\"/></r>");
  texts.push_back(
      "<!DOCTYPE a [<!ENTITY e \"<>\"><!-- c -->]><a><![CDATA[<b>]]>&#65;&#x41;&#0;&foo;</a>");
  texts.push_back("<a x='1' y=\"2\"/><a x=1/><a x=\"1\"/ ><a/ ><a\t/><a x= \"1\" y ='2'/>");
  texts.push_back("<?xml?><?>?><!-->--><!---->-->]]><![C]]><!ELEMENT a '>' \">\"><!ATTLIST>");
  return texts;
}

// Texts drawn from the bytes that matter to the scanner, runs of them
// repeated so that blocks of 16 and more fill with the same kind of byte.
std::vector<std::string> GeneratedTexts() {
  static const std::string_view pieces[] = {
      "<",
      ">",
      "/",
      "=",
      "\"",
      "'",
      " ",
      "\t",
      "\r\n",
      "?",
      "!",
      "-",
      "--",
      "[",
      "]]",
      "]]>",
      "-->",
      "?>",
      "<!--",
      "<?",
      "<![C",
      "<!D",
      "<!E",
      "<![CDATA[",
      "</",
      "/>",
      "a",
      "pro",
      "name",
      "x=",
      "=\"",
      "\"/>",
      "&",
      "&amp;",
      "&lt;",
      "&#65;",
      "&#x4a;",
      "&#0;",
      "&#",
      ";",
      "1",
      "\x81",
      "\x81\x81",
      "\xB0\x5C",
      "\xB0\x22",
      "\xB0\x27",
      "\xB0>",
      "\xB0<",
      "\xFE",
      "\xFF",
      "\x80",
      "\xA1\xA1\xA1",
      "\x95\\",
      "abcdefghijklmnopq",
      "\xC4\xE3\xBA\xC3\xC4\xE3\xBA\xC3\xC4\xE3\xBA\xC3\xC4\xE3",
      "                 ",
      "\"\"\"\"\"\"\"\"\"\"\"\"\"\"\"\"\"\"\"",
      "0123456789012345678",
      "<a x=\"",
      "<Channel ID=\"",
      "\" y='",
      "'>",
      std::string_view("\0", 1),
      "{",
      "~",
      "\x7F",
      ":",
      "_",
      "Z"};
  std::mt19937 rng(20270103);
  std::vector<std::string> texts;
  for (int k = 0; k < 3000; ++k) {
    std::string s;
    const size_t count = 1 + rng() % (k < 2000 ? 24 : 120);
    for (size_t i = 0; i < count; ++i) {
      const std::string_view p = pieces[rng() % std::size(pieces)];
      const size_t repeat = rng() % 8 == 0 ? 1 + rng() % 20 : 1;
      for (size_t r = 0; r < repeat; ++r) s.append(p.data(), p.size());
    }
    texts.push_back(std::move(s));
  }
  // Well-formed tags with values of every length around the block sizes,
  // ending in lead bytes of every parity.
  for (size_t len = 0; len < 70; ++len) {
    for (int leads = 0; leads < 4; ++leads) {
      std::string v(len, 'v');
      for (int l = 0; l < leads && l < static_cast<int>(len); ++l) v[len - 1 - l] = '\xB0';
      texts.push_back("<t a=\"" + v + "\" b='" + v + "'/><u c=\"" + v + "\">" + v + "</u>");
    }
  }
  return texts;
}

std::vector<std::string> AllTexts() {
  std::vector<std::string> texts = ListTexts();
  for (std::string& s : GeneratedTexts()) texts.push_back(std::move(s));
  return texts;
}

bool SameNode(const XmlNode& a, const XmlNode& b) {
  if (a.kind != b.kind || a.offset != b.offset || a.length != b.length ||
      a.nameOffset != b.nameOffset || a.nameLength != b.nameLength || a.empty != b.empty ||
      a.plain != b.plain || a.valueEnds != b.valueEnds) {
    return false;
  }
  if ((a.errorFormat == nullptr) != (b.errorFormat == nullptr)) return false;
  if (a.errorFormat == nullptr) return true;
  return std::strcmp(a.errorFormat, b.errorFormat) == 0 &&
         std::strcmp(a.errorWord, b.errorWord) == 0;
}

TEST(XmlScanDifferentialTest, NodesFromEveryOffset) {
  const std::vector<std::string> texts = AllTexts();
  for (const uint32_t cp : kCodePages) {
    const uint16_t* cls = kivxml::XmlCharClasses(plat::LeadByteTable(cp));
    for (const std::string& s : texts) {
      const auto* t = reinterpret_cast<const uint8_t*>(s.data());
      const auto n = static_cast<uint32_t>(s.size());
      // Every prefix of the shorter texts, so that each one also ends inside
      // every kind of markup; the whole of the longer ones.
      const uint32_t shortest = n <= 64 ? 0 : n;
      for (uint32_t end = shortest; end <= n; ++end) {
        for (uint32_t pos = 0; pos <= end; ++pos) {
          XmlNode now, before;
          ScanXmlNode(t, end, cls, pos, &now);
          kivxml_reference::ScanXmlNode(t, end, cls, pos, &before);
          ASSERT_TRUE(SameNode(now, before))
              << "code page " << cp << " text of " << end << " bytes at " << pos << ": now "
              << Describe(now) << ", before " << Describe(before);
        }
      }
    }
  }
}

TEST(XmlScanDifferentialTest, AttributeReadsOfEveryStartTag) {
  static const std::string_view names[] = {"name", "a", "x",        "ID",   "b",   "y",       "a=",
                                           "x[1]", "c", "duration", "time", "Url", "SubName", ""};
  const std::vector<std::string> texts = AllTexts();
  for (const uint32_t cp : kCodePages) {
    const uint16_t* cls = kivxml::XmlCharClasses(plat::LeadByteTable(cp));
    for (const std::string& s : texts) {
      const auto* t = reinterpret_cast<const uint8_t*>(s.data());
      const auto n = static_cast<uint32_t>(s.size());
      XmlNode node;
      for (uint32_t pos = 0; pos < n; pos = node.offset + node.length) {
        ScanXmlNode(t, n, cls, pos, &node);
        if (node.kind != kXmlStartTag) continue;
        const uint32_t end = node.offset + node.length;
        for (size_t first = 0; first < std::size(names); first += 5) {
          const size_t count = std::min<size_t>(std::size(names) - first, 9);
          XmlValueSpan now[16], before[16], general[16];
          if (node.plain) {
            FindPlainXmlAttributes(t, end, cls, node.offset, names + first, count, now,
                                   node.valueEnds);
            kivxml_reference::FindPlainXmlAttributes(t, end, cls, node.offset, names + first, count,
                                                     before, node.valueEnds);
          } else {
            FindXmlAttributes(t, end, cls, node.offset, names + first, count, now);
            kivxml_reference::FindXmlAttributes(t, end, cls, node.offset, names + first, count,
                                                before);
          }
          kivxml_reference::FindXmlAttributes(t, end, cls, node.offset, names + first, count,
                                              general);
          for (size_t k = 0; k < count; ++k) {
            const std::string where = "code page " + std::to_string(cp) + " tag at " +
                                      std::to_string(node.offset) + " name " +
                                      std::string(names[first + k]) + " in " + s;
            ASSERT_EQ(now[k].found, before[k].found) << where;
            ASSERT_EQ(now[k].found, general[k].found) << where;
            if (!now[k].found) continue;
            ASSERT_EQ(now[k].begin, before[k].begin) << where;
            ASSERT_EQ(now[k].end, before[k].end) << where;
            ASSERT_EQ(now[k].begin, general[k].begin) << where;
            ASSERT_EQ(now[k].end, general[k].end) << where;
          }
        }
      }
    }
  }
}

TEST(XmlScanDifferentialTest, DecodedRanges) {
  const std::vector<std::string> texts = AllTexts();
  for (const uint32_t cp : kCodePages) {
    const uint8_t* lead = plat::LeadByteTable(cp);
    for (const std::string& s : texts) {
      const auto* t = reinterpret_cast<const uint8_t*>(s.data());
      const auto n = static_cast<uint32_t>(s.size());
      // Ranges from every start within the first bytes, to every end for
      // short texts, so that a range may start or end inside a character.
      const uint32_t starts = std::min<uint32_t>(n, 24);
      for (uint32_t b = 0; b < starts; ++b) {
        for (uint32_t e = n <= 64 ? b : n; e <= n; ++e) {
          std::string now = "x", before = "x";
          DecodeXmlValue(t + b, e - b, lead, &now);
          kivxml_reference::DecodeXmlValue(t + b, e - b, lead, &before);
          ASSERT_EQ(now, before) << "code page " << cp << " range " << b << ".." << e << " of "
                                 << s;
        }
      }
    }
  }
}

// The children that FindChildElement(name) visits, in order, under the
// element at the end of `path` (child indices from the root).
std::vector<uint32_t> FoundChildren(const std::string& text, const std::vector<uint32_t>& path,
                                    std::string_view name) {
  CXmlDoc doc;
  doc.SetText(text.data(), text.size());
  std::vector<uint32_t> found;
  if (!doc.FindElement()) return found;
  for (const uint32_t k : path) {
    doc.EnterElement();
    for (uint32_t i = 0; i <= k; ++i) {
      if (!doc.FindElement()) return found;
    }
  }
  while (doc.FindChildElement(name)) found.push_back(doc.ChildPosition());
  return found;
}

// The finders against the name rule applied to the tag names as TagName()
// reads them: case-sensitive, the given name equal to the tag name or going
// on with one of " =/[]", double-byte characters whole.
TEST(XmlScanDifferentialTest, FindersFollowTheNameRule) {
  kivtest::TempPrefix prefix(936);
  static const std::string_view names[] = {"pro", "Channel", "Chan",     "Channels", "a",    "a[x",
                                           "a=",  "a/",      "a b",      "a]",       "ab",   "t",
                                           "u",   "x",       "\xB0\x5C", "\x95\\",   "\xB0", ""};
  std::vector<std::string> texts = ListTexts();
  const std::vector<std::string> generated = GeneratedTexts();
  texts.insert(texts.end(), generated.begin(), generated.begin() + 600);
  texts.push_back("<r><a/><a[x]/><a=1/><ab/><a b/><a\t/><a]/><A/><a\xB0\x5C/><\x95\\/><\xB0/></r>");
  for (const std::string& text : texts) {
    CXmlDoc doc;
    doc.SetText(text.data(), text.size());
    // Every element with its path, by a walk over the records.
    std::vector<std::pair<uint32_t, std::vector<uint32_t>>> elements;
    const XmlElement* root = doc.Record(0);
    if (root == nullptr || root->firstChild == 0) continue;
    std::vector<std::pair<uint32_t, std::vector<uint32_t>>> todo = {{root->firstChild, {}}};
    while (!todo.empty() && elements.size() < 40) {
      auto [e, path] = todo.back();
      todo.pop_back();
      elements.push_back({e, path});
      uint32_t k = 0;
      for (uint32_t c = doc.Record(e)->firstChild; c != 0; c = doc.Record(c)->nextSibling, ++k) {
        std::vector<uint32_t> childPath = path;
        childPath.push_back(k);
        todo.push_back({c, childPath});
      }
    }
    for (const auto& [e, path] : elements) {
      for (const std::string_view name : names) {
        std::vector<uint32_t> expected;
        for (uint32_t c = doc.Record(e)->firstChild; c != 0; c = doc.Record(c)->nextSibling) {
          const std::string tag = doc.TagName(c);
          if (name.empty() ||
              kivxml::NameMatches(reinterpret_cast<const uint8_t*>(tag.data()),
                                  static_cast<uint32_t>(tag.size()),
                                  reinterpret_cast<const uint8_t*>(name.data()), name.size())) {
            expected.push_back(c);
          }
        }
        ASSERT_EQ(FoundChildren(text, path, name), expected) << "name " << name << " in " << text;
      }
    }
  }
}

// Numbers of every length around the eight digits read at once, with signs,
// white space, leading zeros, a stop byte anywhere and values that wrap,
// read as the runtime reads the value.
TEST(XmlScanDifferentialTest, NumbersReadAsTheRuntime) {
  kivtest::TempPrefix prefix(936);
  std::mt19937 rng(7);
  static const char stops[] = {'x', '/', ':', '.', ' ', '&', '\x80', '0' - 1};
  for (int k = 0; k < 4000; ++k) {
    std::string v;
    if (rng() % 4 == 0) v += " \t"[rng() % 2];
    if (rng() % 3 == 0) v += "+-"[rng() % 2];
    const size_t digits = rng() % 42;
    for (size_t d = 0; d < digits; ++d)
      v += static_cast<char>(rng() % 5 == 0 ? '0' : '0' + rng() % 10);
    if (rng() % 3 == 0 && !v.empty())
      v.insert(rng() % v.size(), 1, stops[rng() % std::size(stops)]);
    if (rng() % 4 == 0) v += "123456789";
    const std::string text = "<a n=\"" + v + "\" m='" + v + "'/>";
    CXmlDoc doc;
    doc.SetText(text.c_str());
    ASSERT_TRUE(doc.FindElement());
    const XmlTagValues values = doc.ReadAttributes({"n", "m"});
    const std::string decoded = values.String(0);
    EXPECT_EQ(values.Long(0), plat::Atol(decoded.c_str())) << text;
    EXPECT_EQ(values.Int64(1), plat::Atoi64(decoded.c_str())) << text;
  }
}

}  // namespace
