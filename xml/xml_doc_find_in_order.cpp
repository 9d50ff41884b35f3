// CXmlDoc: forward searches among siblings, several in one walk, with the
// document's positions or with the caller's.
#include "xml/xml_chars.h"
#include "xml/xml_doc.h"

uint32_t CXmlDoc::FindChild(uint32_t parent, uint32_t after, std::string_view name) const {
  if (table_.Capacity() == 0 || parent >= nextFree_ || after >= nextFree_) return 0;
  return FindFrom(after != 0 ? table_[after].nextSibling : table_[parent].firstChild, name);
}

void CXmlDoc::FindSiblingsInOrder(uint32_t parent, uint32_t after, const std::string_view* names,
                                  size_t count, uint32_t* found) const {
  for (size_t k = 0; k < count; ++k) found[k] = 0;
  if (table_.Capacity() == 0 || count == 0 || parent >= nextFree_ || after >= nextFree_) return;
  // The siblings the first search would look at, with their tag names as
  // the finders read them. An unusually long row is searched the plain way.
  constexpr size_t kMax = 32;
  uint32_t at[kMax];
  uint32_t nameEnd[kMax];
  size_t n = 0;
  const uint32_t first = after != 0 ? table_[after].nextSibling : table_[parent].firstChild;
  for (uint32_t e = first; e != 0; e = table_[e].nextSibling) {
    if (n == kMax) {
      for (size_t k = 0; k < count; ++k) {
        const uint32_t hit = FindChild(parent, after, names[k]);
        if (hit != 0) after = found[k] = hit;
      }
      return;
    }
    at[n] = e;
    nameEnd[n] = TagNameEnd(e);
    ++n;
  }
  const uint8_t* t = text_.Bytes();
  size_t from = 0;  // the first sibling after the element found last
  for (size_t k = 0; k < count && from < n; ++k) {
    const std::string_view name = names[k];
    for (size_t j = from; j < n; ++j) {
      const uint32_t begin = table_[at[j]].start + 1;
      if (name.empty() ||
          kivxml::NameMatches(t + begin, nameEnd[j] - begin,
                              reinterpret_cast<const uint8_t*>(name.data()), name.size())) {
        found[k] = at[j];
        from = j + 1;
        break;
      }
    }
  }
}

void CXmlDoc::FindChildrenInOrder(uint32_t parent, const std::string_view* names, size_t count,
                                  uint32_t* found) const {
  FindSiblingsInOrder(parent, 0, names, count, found);
}

void CXmlDoc::FindElementsInOrder(const std::string_view* names, size_t count, uint32_t* found) {
  FindSiblingsInOrder(parent_, current_, names, count, found);
  // The positions as the last FindElement that found something leaves them.
  for (size_t k = count; k-- > 0;) {
    if (found[k] == 0) continue;
    current_ = found[k];
    parent_ = table_[found[k]].parent;
    child_ = 0;
    break;
  }
}
