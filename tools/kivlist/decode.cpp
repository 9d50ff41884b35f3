// kivlist decode FILE: the text the library reads from a cached list file.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

#include "fetch/read_list_file.h"
#include "platform/paths.h"
#include "platform/terminal.h"
#include "tools/kivlist/command.h"
#include "tools/kivlist/read_input.h"
#include "tools/kivlist/terminal_text.h"

namespace {

constexpr char kAbout[] =
    "Reads FILE as the library reads a cached list file: a name containing\n"
    "\".gz\" is gunzipped, any other is passed through. Writes the bytes to\n"
    "standard output (binary: the same bytes on every platform) and the read\n"
    "part of the status text (code page 936; converted when standard error is a\n"
    "terminal) to standard error; when the decoded text would pass the reader's\n"
    "256 MiB limit, a line saying so.\n"
    "Exit status 0 when text was returned, 1 otherwise, 2 wrong usage.";

int Decode(const std::string& file) {
  // A bare name would be looked up beside the executable: make it absolute.
  std::error_code ec;
  std::filesystem::path native = std::filesystem::absolute(file, ec);
  if (ec) native = file;
  const std::string path = plat::FromNativePath(native.string());

  std::string status;
  ReadFailure why = ReadFailure::kNone;
  ListBuffer text = ReadListFile(path, &status, &why);
  if (!status.empty()) {
    // Scripts compare the status's bytes; a person at a terminal reads it converted.
    kivlist::PrintError((plat::StderrIsTerminal() ? kivlist::ForTerminal(status, 936) : status) +
                        "\n");
  }
  if (!text) {
    if (why == ReadFailure::kTooLarge) {
      kivlist::PrintError("kivlist decode: " + file + ": " + ReadFailureText(why) + "\n");
    }
    return 1;
  }
  // The text's own bytes: binary standard output, so that Windows writes no CR
  // before each LF.
  if (!plat::SetBinaryStdout()) {
    std::fprintf(stderr, "kivlist decode: cannot switch standard output to binary\n");
    return 1;
  }
  bool written = std::fwrite(text.data(), 1, text.size(), stdout) == text.size();
  written = std::fflush(stdout) == 0 && written;
  if (!written) {
    std::fprintf(stderr, "kivlist decode: cannot write the output\n");
    return 1;
  }
  return 0;
}

kivlist::Registration reg("decode", "write a list file's text, gunzipped when named .gz",
                          [](CLI::App* app) -> kivlist::RunFn {
                            // Shared so that the string outlives this setup call.
                            auto file = std::make_shared<std::string>();
                            app->footer(kAbout);
                            app->add_option("FILE", *file, "the list file")->required();
                            return [file] { return Decode(*file); };
                          });

}  // namespace
