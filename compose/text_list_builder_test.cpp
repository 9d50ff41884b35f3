/*
 * Checks the text builder's exact bytes: first the escaping function alone, under a double-byte
 * and a single-byte code page, then whole small documents. The document tests cover values with a
 * cut-off double-byte character, elements with and without content, and a root that has no
 * records.
 */
#include "compose/testing/text_list_builder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/codepage.h"
#include "platform/testing/temp_prefix.h"
#include "xml/xml_chars.h"

namespace {

TEST(TextListBuilder, Escaping) {
  struct Case {
    std::string in;
    const char* element;
    const char* attribute;
  } cases[] = {
      {"a<b&c>d\"e", "a&lt;b&amp;c&gt;d\"e", "a&lt;b&amp;c&gt;d&quot;e"},
      {"it's", "it's", "it&apos;s"},
      {"&amp;", "&amp;amp;", "&amp;amp;"},  // an & is always escaped
      {"", "", ""},
      {"plain", "plain", "plain"},
      {"<<>>", "&lt;&lt;&gt;&gt;", "&lt;&lt;&gt;&gt;"},
      {"\xb1\xb1\xbe\xa9&", "\xb1\xb1\xbe\xa9&amp;", "\xb1\xb1\xbe\xa9&amp;"},  // 北京&
      // A lead byte and the byte after it are one character, copied whole.
      {"\x81<\x81&\x81>", "\x81<\x81&\x81>", "\x81<\x81&\x81>"},
      {"\x81'\x81\"", "\x81'\x81\"", "\x81'\x81\""},
      // A lead byte that ends the value must not join the delimiter after it.
      {"\xb1\xb1\xbe", "\xb1\xb1&#190;", "\xb1\xb1&#190;"},
      {"\x81", "&#129;", "&#129;"},
  };
  kivtest::TempPrefix prefix(936);
  const uint16_t* cls = kivxml::XmlCharClasses(plat::LeadByteTable(936));
  for (const auto& c : cases) {
    std::string element, attribute;
    AppendEscaped(element, c.in.c_str(), false, cls);
    AppendEscaped(attribute, c.in.c_str(), true, cls);
    EXPECT_EQ(element, c.element) << c.in;
    EXPECT_EQ(attribute, c.attribute) << c.in;
  }
  // Without double-byte characters every byte stands for itself.
  const uint16_t* single = kivxml::XmlCharClasses(plat::LeadByteTable(1252));
  std::string out;
  // The same bytes as a pair under 936 are two characters here: the '<' after \x81 is escaped, and
  // the final \x81 stays as it is.
  AppendEscaped(out, "\x81<\x81\"\x81", true, single);
  EXPECT_EQ(out, "\x81&lt;\x81&quot;\x81");
}

// The value of an element is written with the document's byte classes.
TEST(TextListBuilder, DoubleByteCharactersInValues) {
  // The prefix has to be in place before Begin, which reads the process's code page.
  kivtest::TempPrefix prefix(936);
  TextListBuilder b;
  b.Begin("<?xml?>", "Channels");
  b.AddRecord("Channel");
  // \xd6\xd0 is a whole character; the \xce left over is a lead byte with nothing after it, so it
  // becomes "&#206;" (0xCE is 206).
  b.AddChild("Name", "\xd6\xd0\xce");
  b.AddProgramme(1, 2, "\xd6\xd0\xce");
  // The two arguments may be evaluated in either order; whichever call runs first finishes the
  // text, and the other adds nothing.
  EXPECT_EQ(std::string(b.Text(), b.Length()),
            "<?xml?><Channels>\r\n<Channel>\r\n<Name>\xd6\xd0&#206;</Name>\r\n"
            "<pro duration=\"1\" time=\"2\" name=\"\xd6\xd0&#206;\"/>\r\n</Channel>\r\n"
            "</Channels>\r\n");
}

// No prefix is set because all values are ASCII, so the result does not depend on lead bytes.
TEST(TextListBuilder, ElementForms) {
  TextListBuilder b;
  b.Begin("<?xml version=\"1.0\" encoding=\"GB18030\" ?>", "Channels");
  b.AddRecord("Channel");
  b.AddChild("ID", 5);
  b.AddChild("Comment", "");
  b.AddChild("Name", "a\"b");
  b.AddProgramme(30, -1, "a\"b");
  // Gets no children, so the next AddRecord closes it as "<Empty/>".
  b.AddRecord("Empty");
  b.AddRecord("BaseInfo");
  // The smallest int, written as a subtraction because 2147483648 does not fit an int literal. It
  // is also the longest number the buffer must hold.
  b.AddChild("OnlineNumber", -2147483647 - 1);
  EXPECT_EQ(std::string(b.Text(), b.Length()),
            "<?xml version=\"1.0\" encoding=\"GB18030\" ?><Channels>\r\n"
            "<Channel>\r\n<ID>5</ID>\r\n<Comment/>\r\n<Name>a\"b</Name>\r\n"
            "<pro duration=\"30\" time=\"-1\" name=\"a&quot;b\"/>\r\n</Channel>\r\n"
            "<Empty/>\r\n"
            "<BaseInfo>\r\n<OnlineNumber>-2147483648</OnlineNumber>\r\n</BaseInfo>\r\n"
            "</Channels>\r\n");
}

TEST(TextListBuilder, RootWithoutRecords) {
  TextListBuilder b;
  b.Begin("<?xml?>", "Channels950");
  b.AddChild("Orphan", 1);  // no record open: nothing is written
  EXPECT_STREQ(b.Text(), "<?xml?><Channels950/>\r\n");
  // Length runs after Text has already finished the document, so a second root ending would show
  // up here.
  EXPECT_EQ(b.Length(), std::strlen("<?xml?><Channels950/>\r\n"));
}

}  // namespace
