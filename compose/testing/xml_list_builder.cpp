/*
 * Passes each addition on to a CXmlDoc, which holds the document and supplies the finished text.
 */
#include "compose/testing/xml_list_builder.h"

void XmlDocListBuilder::Begin(const char* declaration, const char* rootName) {
  doc_.SetText(declaration);  // false ("No root element") until the root is added
  doc_.AddElement(rootName, nullptr);
  doc_.EnterElement();
}

void XmlDocListBuilder::AddRecord(const char* name) { doc_.AddElement(name, nullptr); }

void XmlDocListBuilder::AddChild(const char* name, std::string_view value) {
  // A string_view need not end in a zero byte, so the value is copied to get a C string.
  scratch_.assign(value);
  doc_.AddChildElement(name, scratch_.c_str());
}

void XmlDocListBuilder::AddChild(const char* name, int value) { doc_.AddChildElement(name, value); }

void XmlDocListBuilder::AddProgramme(int duration, int time, std::string_view name) {
  doc_.AddChildElement("pro", nullptr);
  // The attributes go to the "pro" child just added.
  doc_.SetChildAttribute("duration", duration);
  doc_.SetChildAttribute("time", time);
  scratch_.assign(name);
  doc_.SetChildAttribute("name", scratch_.c_str());
}
