// kivlist tree: parses one XML file with the library's own XML document and
// prints its element tree, so that a list writer sees exactly what the list
// readers will see.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "fetch/read_list_file.h"
#include "platform/codepage.h"
#include "platform/display.h"
#include "platform/file.h"
#include "platform/paths.h"
#include "tools/kivlist/command.h"
#include "xml/xml_doc.h"

namespace {

constexpr char kUsage[] =
    "usage: kivlist tree FILE [--attr NAME]... [--utf8]\n"
    "\n"
    "Parses FILE (plain XML, or gzip when the name contains \".gz\") with the\n"
    "library's XML parser and prints one line per element in document order:\n"
    "two spaces per level of depth and the tag name; then, for each --attr NAME\n"
    "in the order given whose value is not empty, a space and NAME=\"value\";\n"
    "then, when the element has text and no child elements, \" = \" and the text.\n"
    "Values are decoded (&lt; &amp; &gt; &apos; &quot; and &#N; for N up to 255)\n"
    "and printed as bytes of the ANSI code page, with backslash, CR, LF and TAB\n"
    "written \\\\, \\r, \\n and \\t. --utf8 converts the output from the code page to\n"
    "UTF-8 for a terminal. The code page is that of the prefix ([system] acp in\n"
    "system.ini) or of the locale.\n"
    "\n"
    "Exit status: 0 when the file is one well-formed element tree; 1 when it is\n"
    "not (the tree is still printed as the readers would see it, and the parser's\n"
    "first error goes to standard error); 2 when the file cannot be read or the\n"
    "arguments are wrong.\n";

// Reads the whole file; false with a message when it cannot.
bool ReadFile(const std::string& path, std::string* text, std::string* error) {
  std::error_code ec;
  if (!std::filesystem::exists(path, ec)) {
    *error = "no such file";
    return false;
  }
  if (std::filesystem::is_directory(path, ec)) {
    *error = "is a directory";
    return false;
  }
  try {
    if (path.find(".gz") != std::string::npos) {
      std::string full = std::filesystem::absolute(path, ec).string();
      if (ec) full = path;
      std::string status;
      ListBuffer raw = ReadListFile(plat::FromNativePath(full), &status);
      if (!raw) {
        *error = status.find(kStatusUnpackFailed) != std::string::npos
                     ? "not a readable gzip file"
                     : "cannot be opened or decompressed";
        return false;
      }
      text->assign(raw.data(), raw.size());
      return true;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
      *error = "cannot be opened";
      return false;
    }
    text->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (in.bad()) {
      *error = "read error";
      return false;
    }
    return true;
  } catch (const std::bad_alloc&) {
    *error = "does not fit in memory";
    return false;
  }
}

class TreePrinter {
 public:
  TreePrinter(bool utf8, uint32_t codePage) : utf8_(utf8), codePage_(codePage) {}
  ~TreePrinter() { Flush(); }

  void Line(int depth, const std::string& name) {
    out_.append(static_cast<size_t>(depth) * 2, ' ');
    Raw(name);
  }
  void Attribute(const char* name, const std::string& value) {
    out_.push_back(' ');
    Raw(name);
    out_.append("=\"");
    Value(value);
    out_.push_back('"');
  }
  void Text(const std::string& text) {
    out_.append(" = ");
    Value(text);
  }
  void EndLine() {
    out_.push_back('\n');
    if (out_.size() > (1u << 16)) Flush();
  }
  void Flush() {
    std::fwrite(out_.data(), 1, out_.size(), stdout);
    out_.clear();
  }

 private:
  void Raw(const std::string& s) { out_.append(utf8_ ? plat::ToUtf8ForDisplay(s, codePage_) : s); }
  void Value(const std::string& v) {
    std::string escaped;
    escaped.reserve(v.size());
    for (char c : v) {
      switch (c) {
        case '\\':
          escaped.append("\\\\");
          break;
        case '\r':
          escaped.append("\\r");
          break;
        case '\n':
          escaped.append("\\n");
          break;
        case '\t':
          escaped.append("\\t");
          break;
        default:
          escaped.push_back(c);
      }
    }
    Raw(escaped);
  }

  bool utf8_;
  uint32_t codePage_;
  std::string out_;
};

int Tree(int argc, char** argv) {
  std::string file;
  std::vector<std::string> attrs;
  bool utf8 = false;
  for (int i = 1; i < argc; ++i) {
    const char* a = argv[i];
    if (!std::strcmp(a, "--help") || !std::strcmp(a, "-h")) {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (!std::strcmp(a, "--attr")) {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "kivlist tree: --attr needs a NAME\n%s", kUsage);
        return 2;
      }
      attrs.emplace_back(argv[++i]);
    } else if (!std::strncmp(a, "--attr=", 7)) {
      attrs.emplace_back(a + 7);
    } else if (!std::strcmp(a, "--utf8")) {
      utf8 = true;
    } else if (a[0] == '-' && a[1] != '\0') {
      std::fprintf(stderr, "kivlist tree: unknown option '%s'\n%s", a, kUsage);
      return 2;
    } else if (file.empty()) {
      file = a;
    } else {
      std::fprintf(stderr, "kivlist tree: one FILE only\n%s", kUsage);
      return 2;
    }
  }
  if (file.empty()) {
    std::fputs(kUsage, stderr);
    return 2;
  }

  std::string text, error;
  if (!ReadFile(file, &text, &error)) {
    std::fprintf(stderr, "kivlist tree: %s: %s\n", file.c_str(), error.c_str());
    return 2;
  }
  CXmlDoc doc;
  const bool ok = doc.SetText(text.data(), text.size());
  std::string().swap(text);

  {
    TreePrinter out(utf8, plat::GetACP());
    int depth = 0;
    for (;;) {
      if (doc.FindElement()) {
        out.Line(depth, doc.TagName(doc.CurrentPosition()));
        for (const std::string& name : attrs) {
          const std::string value = doc.GetAttribute(name.c_str());
          if (!value.empty()) out.Attribute(name.c_str(), value);
        }
        const std::string content = doc.GetElementText();
        if (!content.empty()) out.Text(content);
        out.EndLine();
        doc.EnterElement();
        ++depth;
      } else if (doc.LeaveElement()) {
        --depth;
      } else {
        break;
      }
    }
  }
  std::fflush(stdout);
  if (!ok) {
    std::fprintf(stderr, "%s\n", doc.ErrorText());
    return 1;
  }
  return 0;
}

kivlist::Registration reg("tree", "print the element tree of an XML file as the parser sees it",
                          Tree);

}  // namespace
