// The composed list built in a CXmlDoc with the document library's editing
// operations. The composer itself writes the text directly (TextListBuilder);
// this builder produces the same bytes the library's way and is the reference
// the direct text is checked against.
#pragma once

#include "compose/testing/list_builder.h"
#include "xml/xml_doc.h"

class XmlDocListBuilder : public ListBuilder {
 public:
  void Begin(const char* declaration, const char* rootName) override;
  void AddRecord(const char* name) override;
  void AddChild(const char* name, std::string_view value) override;
  void AddChild(const char* name, int value) override;
  void AddProgramme(int duration, int time, std::string_view name) override;
  const char* Text() override { return doc_.DocText(); }
  size_t Length() override { return doc_.DocLength(); }

 private:
  CXmlDoc doc_;
  std::string scratch_;
};
