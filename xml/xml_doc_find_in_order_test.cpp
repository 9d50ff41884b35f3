// Several forward searches in one walk find what the searches one after the
// other find, and leave the positions where they leave them.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "platform/testing/temp_prefix.h"
#include "xml/xml_doc.h"

namespace {

class XmlFindInOrderTest : public ::testing::Test {
 protected:
  kivtest::TempPrefix prefix_{936};
};

TEST_F(XmlFindInOrderTest, FindsWhatFindElementFindsOneAfterTheOther) {
  const char* const tags[] = {"ID", "Name", "Genera", "Group", "Nam", "Names", "a", "\xb1\xb1"};
  const std::string_view queries[] = {"ID",     "Name", "Genera", "Group",    "Nam",    "Name[2]",
                                      "Name x", "a",    "",       "\xb1\xb1", "missing"};
  std::mt19937 rng(11);
  for (int round = 0; round < 600; ++round) {
    std::string doc = "<r>";
    // Now and then more siblings than one walk keeps.
    const int children = static_cast<int>(rng() % (round % 10 == 0 ? 60 : 12));
    for (int c = 0; c < children; ++c) {
      const std::string tag = tags[rng() % (sizeof tags / sizeof tags[0])];
      doc += rng() % 2 ? "<" + tag + " v=\"" + std::to_string(c) + "\"/>"
                       : "<" + tag + ">t</" + tag + ">";
    }
    doc += "</r>";
    std::vector<std::string_view> names;
    const size_t count = 1 + rng() % 10;
    for (size_t k = 0; k < count; ++k)
      names.push_back(queries[rng() % (sizeof queries / sizeof queries[0])]);
    const int startAt = static_cast<int>(rng() % 3);  // 0: before the first child

    CXmlDoc one, each;
    ASSERT_TRUE(one.SetText(doc.c_str())) << doc;
    ASSERT_TRUE(each.SetText(doc.c_str()));
    for (CXmlDoc* d : {&one, &each}) {
      ASSERT_TRUE(d->FindElement("r"));
      ASSERT_TRUE(d->EnterElement());
      for (int s = 0; s < startAt; ++s) d->FindElement();
    }
    std::vector<uint32_t> found(count, 99);
    one.FindElementsInOrder(names.data(), count, found.data());
    for (size_t k = 0; k < count; ++k) {
      const uint32_t expected = each.FindElement(names[k]) ? each.CurrentPosition() : 0;
      ASSERT_EQ(found[k], expected) << doc << " search " << k << " for " << names[k];
    }
    ASSERT_EQ(one.CurrentPosition(), each.CurrentPosition()) << doc;
    ASSERT_EQ(one.ParentPosition(), each.ParentPosition()) << doc;
    ASSERT_EQ(one.ChildPosition(), each.ChildPosition()) << doc;
  }
}

TEST_F(XmlFindInOrderTest, NothingToSearch) {
  CXmlDoc empty;
  const std::string_view names[] = {"a"};
  uint32_t found[1] = {7};
  empty.FindElementsInOrder(names, 1, found);
  EXPECT_EQ(found[0], 0u);
  CXmlDoc doc;
  ASSERT_TRUE(doc.SetText("<r/>"));
  ASSERT_TRUE(doc.FindElement("r"));
  ASSERT_TRUE(doc.EnterElement());
  found[0] = 7;
  doc.FindElementsInOrder(names, 1, found);
  EXPECT_EQ(found[0], 0u);
}

}  // namespace
