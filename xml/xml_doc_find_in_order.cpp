// CXmlDoc: several forward searches among the same siblings in one walk.
#include "xml/xml_chars.h"
#include "xml/xml_doc.h"

void CXmlDoc::FindElementsInOrder(const std::string_view* names, size_t count, uint32_t* found) {
  for (size_t k = 0; k < count; ++k) found[k] = 0;
  if (table_.Capacity() == 0 || count == 0) return;
  // The siblings the first search would look at, with their tag names as
  // the finders read them. An unusually long row is searched the plain way.
  constexpr size_t kMax = 32;
  uint32_t at[kMax];
  uint32_t nameEnd[kMax];
  size_t n = 0;
  const uint32_t first = current_ != 0 ? table_[current_].nextSibling : table_[parent_].firstChild;
  for (uint32_t e = first; e != 0; e = table_[e].nextSibling) {
    if (n == kMax) {
      for (size_t k = 0; k < count; ++k) found[k] = FindElement(names[k]) ? current_ : 0;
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
        current_ = at[j];
        parent_ = table_[at[j]].parent;
        child_ = 0;
        from = j + 1;
        break;
      }
    }
  }
}
