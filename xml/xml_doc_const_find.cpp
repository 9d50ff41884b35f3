// CXmlDoc: the forward searches among siblings with the caller's positions.
#include "xml/xml_chars.h"
#include "xml/xml_doc.h"

uint32_t CXmlDoc::FindChild(uint32_t parent, uint32_t after, std::string_view name) const {
  if (table_.Capacity() == 0 || parent >= nextFree_ || after >= nextFree_) return 0;
  return FindFrom(after != 0 ? table_[after].nextSibling : table_[parent].firstChild, name);
}

void CXmlDoc::FindChildrenInOrder(uint32_t parent, const std::string_view* names, size_t count,
                                  uint32_t* found) const {
  for (size_t k = 0; k < count; ++k) found[k] = 0;
  if (table_.Capacity() == 0 || count == 0 || parent >= nextFree_) return;
  // The children with their tag names as the finders read them; an
  // unusually long row is searched the plain way.
  constexpr size_t kMax = 32;
  uint32_t at[kMax];
  uint32_t nameEnd[kMax];
  size_t n = 0;
  for (uint32_t e = table_[parent].firstChild; e != 0; e = table_[e].nextSibling) {
    if (n == kMax) {
      uint32_t after = 0;
      for (size_t k = 0; k < count; ++k) {
        const uint32_t e2 = FindChild(parent, after, names[k]);
        if (e2 != 0) after = found[k] = e2;
      }
      return;
    }
    at[n] = e;
    nameEnd[n] = TagNameEnd(e);
    ++n;
  }
  const uint8_t* t = text_.Bytes();
  size_t from = 0;  // the first child after the element found last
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
