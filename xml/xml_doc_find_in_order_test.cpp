// Several forward searches in one walk find what the searches one after the
// other find, and leave the positions where they leave them; the searches
// with the caller's positions find the same and leave the document's alone.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "platform/testing/temp_prefix.h"
#include "xml/xml_doc.h"

namespace {

// A row of `children` random siblings (now and then more than one walk
// keeps) and a random run of searches among them.
const char* const kTags[] = {"ID", "Name", "Genera", "Group", "Nam", "Names", "a", "\xb1\xb1"};
// "Name[2]" and "Name x" both match a Name tag, since a given name may go on after the tag name
// with one of " =/[]". "Nam" must not match Name or Names, the empty name matches the next sibling
// whatever its tag, and "missing" matches none.
const std::string_view kQueries[] = {"ID",     "Name", "Genera", "Group",    "Nam",    "Name[2]",
                                     "Name x", "a",    "",       "\xb1\xb1", "missing"};

// Every tenth round allows up to 59 children, the others up to 11. Zero is possible in either and
// gives an empty row.
std::string RandomSiblings(std::mt19937& rng, int round) {
  std::string row;
  const int children = static_cast<int>(rng() % (round % 10 == 0 ? 60 : 12));
  for (int c = 0; c < children; ++c) {
    const std::string tag = kTags[rng() % (sizeof kTags / sizeof kTags[0])];
    row += rng() % 2 ? "<" + tag + " v=\"" + std::to_string(c) + "\"/>"
                     : "<" + tag + ">t</" + tag + ">";
  }
  return row;
}

// Names are drawn with repetition, so a run can ask for the same name twice, and the second search
// must then find a later sibling. The views point into string literals and stay valid after the
// return.
std::vector<std::string_view> RandomSearches(std::mt19937& rng) {
  std::vector<std::string_view> names;
  const size_t count = 1 + rng() % 10;
  for (size_t k = 0; k < count; ++k)
    names.push_back(kQueries[rng() % (sizeof kQueries / sizeof kQueries[0])]);
  return names;
}

class XmlFindInOrderTest : public ::testing::Test {
 protected:
  // Under code page 936 the byte 0xB1 is a lead byte, so the "\xb1\xb1" tag is one double-byte
  // character and is matched by NameMatches rather than by the quick byte comparison in
  // TagNameMatches.
  kivtest::TempPrefix prefix_{936};
};

TEST_F(XmlFindInOrderTest, FindsWhatFindElementFindsOneAfterTheOther) {
  // The fixed seed gives the same documents and searches on each run, so a failure can be
  // repeated.
  std::mt19937 rng(11);
  for (int round = 0; round < 600; ++round) {
    const std::string doc = "<r>" + RandomSiblings(rng, round) + "</r>";
    const std::vector<std::string_view> names = RandomSearches(rng);
    const size_t count = names.size();
    const int startAt = static_cast<int>(rng() % 3);  // 0: before the first child

    CXmlDoc one, each;
    ASSERT_TRUE(one.SetText(doc.c_str())) << doc;
    ASSERT_TRUE(each.SetText(doc.c_str()));
    for (CXmlDoc* d : {&one, &each}) {
      ASSERT_TRUE(d->FindElement("r"));
      ASSERT_TRUE(d->EnterElement());
      // The result is ignored because the row may hold fewer siblings than startAt. A failed step
      // leaves both documents on the same last position.
      for (int s = 0; s < startAt; ++s) d->FindElement();
    }
    // 99 lies past the last position these documents can have (the root and at most 59 children),
    // so an entry left unwritten fails the comparison.
    std::vector<uint32_t> found(count, 99);
    one.FindElementsInOrder(names.data(), count, found.data());
    for (size_t k = 0; k < count; ++k) {
      // A miss gives 0 and leaves the current element alone, so the next search starts from the
      // last hit. For <r><a/><Name/><a/></r> from before the first child, "Name", "missing", "a"
      // give 3, 0, 4.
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
  // The 7 put in beforehand shows that the 0 is really written, even for a document that was never
  // given a text.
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

TEST_F(XmlFindInOrderTest, WithTheCallersPositionsFindsTheSame) {
  std::mt19937 rng(23);
  for (int round = 0; round < 600; ++round) {
    // <x/> gives `mine` a current element outside <c>, so a search under <c> that moved the
    // document's positions would show.
    const std::string doc = "<r><x/><c>" + RandomSiblings(rng, round) + "</c></r>";
    const std::vector<std::string_view> names = RandomSearches(rng);
    const size_t count = names.size();

    CXmlDoc mine, theirs;
    ASSERT_TRUE(mine.SetText(doc.c_str())) << doc;
    ASSERT_TRUE(theirs.SetText(doc.c_str()));
    ASSERT_TRUE(mine.FindElement("r"));
    ASSERT_TRUE(mine.EnterElement());
    ASSERT_TRUE(mine.FindElement("x"));
    const uint32_t parent = mine.ParentPosition(), current = mine.CurrentPosition();
    ASSERT_TRUE(theirs.FindElement("r"));
    ASSERT_TRUE(theirs.EnterElement());
    ASSERT_TRUE(theirs.FindElement("c"));
    // Both documents parse the same text, so this position names the same element in `mine`.
    const uint32_t c = theirs.CurrentPosition();
    ASSERT_TRUE(theirs.EnterElement());

    std::vector<uint32_t> found(count, 99);
    mine.FindChildrenInOrder(c, names.data(), count, found.data());
    std::vector<uint32_t> expected(count);
    theirs.FindElementsInOrder(names.data(), count, expected.data());
    ASSERT_EQ(found, expected) << doc;
    // One search after the other from the first child.
    CXmlDoc each;
    ASSERT_TRUE(each.SetText(doc.c_str()));
    ASSERT_TRUE(each.FindElement("r"));
    ASSERT_TRUE(each.EnterElement());
    ASSERT_TRUE(each.FindElement("c"));
    ASSERT_TRUE(each.EnterElement());
    // 0 means no earlier hit, so the search begins at the first child of c.
    uint32_t after = 0;
    for (size_t k = 0; k < count; ++k) {
      const uint32_t want = each.FindElement(names[k]) ? each.CurrentPosition() : 0;
      const uint32_t got = mine.FindChild(c, after, names[k]);
      ASSERT_EQ(got, want) << doc << " search " << k << " for " << names[k];
      // Only a hit moves the start on, just as FindElement keeps its current element on a miss.
      if (got != 0) after = got;
    }
    EXPECT_EQ(mine.ParentPosition(), parent);
    EXPECT_EQ(mine.CurrentPosition(), current);
    EXPECT_EQ(mine.ChildPosition(), 0u);
  }
}

TEST_F(XmlFindInOrderTest, NothingToSearchWithTheCallersPositions) {
  const std::string_view names[] = {"a"};
  uint32_t found[1] = {7};
  CXmlDoc empty;
  empty.FindChildrenInOrder(0, names, 1, found);
  EXPECT_EQ(found[0], 0u);
  EXPECT_EQ(empty.FindChild(0, 0, "a"), 0u);
  CXmlDoc doc;
  // Record 0 is the document, so <r> is position 1 and <a/> is position 2.
  ASSERT_TRUE(doc.SetText("<r><a/></r>"));
  found[0] = 7;
  doc.FindChildrenInOrder(2, names, 1, found);  // <a/> has no children
  EXPECT_EQ(found[0], 0u);
  EXPECT_EQ(doc.FindChild(1, 0, "a"), 2u);
  // <a/> is the last child, so nothing follows position 2.
  EXPECT_EQ(doc.FindChild(1, 2, "a"), 0u);
  // Positions past the records are nobody's.
  EXPECT_EQ(doc.FindChild(50, 0, "a"), 0u);
  EXPECT_EQ(doc.FindChild(1, 50, "a"), 0u);
  found[0] = 7;
  doc.FindChildrenInOrder(50, names, 1, found);
  EXPECT_EQ(found[0], 0u);
}

}  // namespace
