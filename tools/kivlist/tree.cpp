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
#include "platform/file.h"
#include "platform/paths.h"
#include "platform/terminal.h"
#include "tools/kivlist/command.h"
#include "tools/kivlist/read_input.h"
#include "tools/kivlist/terminal_text.h"
#include "xml/xml_doc.h"

namespace {

// Shown as the footer of the command's help. The depth of 64 and the exit statuses are repeated
// here by hand, so a change to kMaxIndentDepth or to the returns of Tree needs one here too.
constexpr char kAbout[] =
    "Parses FILE (plain XML, or gzip when the name contains \".gz\") with the\n"
    "library's XML parser and prints one line per element in document order:\n"
    "two spaces per level of depth up to a depth of 64 (deeper lines start with\n"
    "the depth as a number instead, \"[20000] \"), and the tag name; then, for each\n"
    "--attr NAME in the order given whose value is not empty, a space and\n"
    "NAME=\"value\"; then, when the element has text and no child elements, \" = \"\n"
    "and the text. Values are decoded (&lt; &amp; &gt; &apos; &quot; and &#N; for\n"
    "N up to 255), with backslash, CR, LF and TAB written \\\\, \\r, \\n and \\t and\n"
    "every other control character as \\xNN (ESC is \\x1b), so that no list can\n"
    "drive the terminal (a byte of a double-byte character is never escaped).\n"
    "The text is in the ANSI code page (that of the prefix, [system] acp in\n"
    "system.ini, or of the locale): written as those bytes to a pipe or file, and\n"
    "converted for the terminal's character set (the locale's) when standard\n"
    "output is a terminal. --utf8 converts it to UTF-8 in either case, --raw keeps\n"
    "the code page's bytes in either case.\n"
    "\n"
    "Exit status: 0 when the file is one well-formed element tree; 1 when it is\n"
    "not (the tree is still printed as the readers would see it, and the parser's\n"
    "first error goes to standard error); 2 when the file cannot be read or the\n"
    "arguments are wrong.";

// Deeper elements are numbered rather than indented, so that the output stays
// linear in the input however deep the tree.
constexpr int kMaxIndentDepth = 64;

// Reads the whole file; false with a message when it cannot.
bool ReadFile(const std::string& path, std::string* text, std::string* error) {
  // With an error_code the file system checks report failure as false instead of throwing.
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
    // The test looks at the whole path, so "a.gz.bak" or a file below a directory "x.gz" takes the
    // gzip route too.
    if (path.find(".gz") != std::string::npos) {
      std::string status;
      ReadFailure why = ReadFailure::kNone;
      ListBuffer raw = kivlist::ReadNativeListFile(path, &status, &why);
      // A null buffer means failure, and `why` picks the message; reasons not singled out get the
      // general one.
      if (!raw) {
        *error = why == ReadFailure::kTooLarge  ? ReadFailureText(why)
                 : why == ReadFailure::kNoBytes ? "not a readable gzip file"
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

enum class Output { kTerminal, kUtf8, kRaw };

// Collects the output lines in memory and writes them in large blocks. For one element the order
// is Line, Attribute for each value shown, Text if there is any, then EndLine. Names and values
// are escaped first and converted after that, so the buffer holds bytes ready for standard output.
class TreePrinter {
 public:
  TreePrinter(Output output, uint32_t codePage) : output_(output), codePage_(codePage) {}
  // Writes what is left below the flush threshold; Tree ends the printer's scope before it flushes
  // stdout for this reason.
  ~TreePrinter() { Flush(); }

  void Line(int depth, const std::string& name) {
    if (depth <= kMaxIndentDepth) {
      // Depth 3 gives six spaces; depth 65 takes the other branch and gives "[65] ".
      out_.append(static_cast<size_t>(depth) * 2, ' ');
    } else {
      out_.append("[" + std::to_string(depth) + "] ");
    }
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
    // The size is tested only between lines, so a line longer than 65536 bytes is still collected
    // whole.
    if (out_.size() > (1u << 16)) Flush();
  }
  void Flush() {
    std::fwrite(out_.data(), 1, out_.size(), stdout);
    out_.clear();
  }

 private:
  // Names are escaped too: an --attr name comes from the command line.
  void Raw(const std::string& s) { Converted(kivlist::EscapeControls(s, codePage_, false)); }
  // Doubling the backslash keeps a line feed, shown as \n, distinct from a backslash followed by
  // the letter n, shown as \\n.
  void Value(const std::string& v) { Converted(kivlist::EscapeControls(v, codePage_, true)); }
  void Converted(const std::string& escaped) {
    // Raw refers to the character set only: the text has already been escaped here.
    if (output_ == Output::kRaw) {
      out_.append(escaped);
    } else {
      out_.append(kivlist::ConvertEscaped(escaped, codePage_, output_ == Output::kUtf8));
    }
  }

  Output output_;
  uint32_t codePage_;
  std::string out_;
};

// Filled by the command line parser. With both flags false, Tree chooses the output form by
// whether standard output is a terminal.
struct TreeArgs {
  std::string file;
  std::vector<std::string> attrs;
  bool utf8 = false;
  bool raw = false;
};

int Tree(const TreeArgs& args) {
  const std::string& file = args.file;
  const std::vector<std::string>& attrs = args.attrs;
  std::string text, error;
  if (!ReadFile(file, &text, &error)) {
    std::fprintf(stderr, "kivlist tree: %s: %s\n", file.c_str(), error.c_str());
    return 2;
  }
  CXmlDoc doc;
  // A failed parse does not stop the command: the result is kept for the exit status, and the walk
  // prints what the document holds.
  const bool ok = doc.SetText(text.data(), text.size());
  // Swapping with an empty string releases the memory, which clear() need not do. The walk comes
  // after this, so the document must not point into `text`.
  std::string().swap(text);

  {
    const Output output = args.raw                   ? Output::kRaw
                          : args.utf8                ? Output::kUtf8
                          : plat::StdoutIsTerminal() ? Output::kTerminal
                                                     : Output::kRaw;
    TreePrinter out(output, plat::GetACP());
    int depth = 0;
    for (;;) {
      // The walk needs no recursion, so deep trees cost no call stack. Every element found is
      // entered, even one without children; when nothing more is found at a level, the walk leaves
      // it and goes on after the parent. For <a><b/></a>, a prints at depth 0 and b at 1, the
      // depth rises to 2, two leaves bring it back to 0, and the third fails and ends the loop.
      if (doc.FindElement()) {
        out.Line(depth, doc.TagName(doc.CurrentPosition()));
        for (const std::string& name : attrs) {
          const std::string value = doc.GetAttribute(name.c_str());
          // An attribute written with an empty value is left out of the line.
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
  // The tree goes out before the parser's error is printed, so the two keep this order when both
  // streams reach the same place.
  std::fflush(stdout);
  if (!ok) {
    // The error text is converted for the terminal whatever --utf8 or --raw say, as those apply to
    // the tree only.
    kivlist::PrintError(kivlist::ForTerminal(doc.ErrorText(), plat::GetACP()) + "\n");
    return 1;
  }
  return 0;
}

kivlist::Registration reg(
    "tree", "print the element tree of an XML file as the parser sees it",
    [](CLI::App* app) -> kivlist::RunFn {
      // The options are bound to the fields of this object and write to them after this function
      // has returned. The returned function holds a share of it, which keeps the arguments alive
      // until Tree runs.
      auto a = std::make_shared<TreeArgs>();
      app->footer(kAbout);
      app->add_option("FILE", a->file, "the XML file")->required();
      // Each --attr takes exactly one name, so a FILE that follows it is not taken as another
      // name; the option is repeated for more.
      app->add_option("--attr", a->attrs, "print this attribute")
          ->type_name("NAME")
          ->allow_extra_args(false);
      auto* utf8 = app->add_flag("--utf8", a->utf8, "convert the output to UTF-8");
      app->add_flag("--raw", a->raw, "keep the code page's bytes")->excludes(utf8);
      return [a] { return Tree(*a); };
    });

}  // namespace
