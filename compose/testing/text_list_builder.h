// Builds the composed list directly as text, appending only: the same bytes
// as the document library writes for the same sequence of additions, without
// keeping element records, since the composer never reads its document back.
// Values are escaped as the library escapes them, with the byte classes of
// the process's code page taken at Begin: a double-byte character is copied
// whole (its second byte is never escaped), and a lead byte that ends a value
// is written as a numeric reference so that it cannot join the '<' or '"'
// written after it.
#pragma once

#include <cstdint>
#include <string>

#include "compose/testing/list_builder.h"

class TextListBuilder : public ListBuilder {
 public:
  // `expectedBytes` is a hint for the first reservation.
  explicit TextListBuilder(size_t expectedBytes = 0);

  // Makes room for a text of `bytes` in all.
  void Reserve(size_t bytes) override { text_.reserve(bytes); }

  void Begin(const char* declaration, const char* rootName) override;
  void AddRecord(const char* name) override;
  void AddChild(const char* name, std::string_view value) override;
  void AddChild(const char* name, int value) override;
  void AddProgramme(int duration, int time, std::string_view name) override;
  const char* Text() override;
  size_t Length() override;
  // Hands the finished text over; the builder is empty afterwards.
  std::string TakeText();

 private:
  void CloseRecord();
  void Finish();

  const uint16_t* cls_;  // byte classes of the code page (kivxml::XmlCharClasses)
  std::string text_;
  std::string root_;
  std::string record_;     // name of the open record, empty when none
  bool rootOpen_ = false;  // "<root" written, its end still to come
  bool rootHasChildren_ = false;
  bool recordHasChildren_ = false;
  bool finished_ = false;
};

// Appends `value` with "<", "&" and ">" replaced by their entity references,
// and, when `attribute` is set, the two quotes too, stepping over double-byte
// characters by the byte classes `cls` (kivxml::XmlCharClasses).
void AppendEscaped(std::string& out, std::string_view value, bool attribute, const uint16_t* cls);
