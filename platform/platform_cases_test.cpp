// One table of cases for the platform calls whose answers the library's call
// sites depend on: profile reads of fixture files, the runtime's numeric
// conversions and formats, the ANSI code page and the lead bytes. The expected
// values are the system's own answers (Win32 and its C runtime), and the table
// goes through the platform interface only, so the same source runs unchanged
// against every backend. A case marked `wine` is one where Wine is known to
// answer differently from the system; the comment beside it says how. Such cases
// are checked everywhere except under Wine.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "platform/codepage.h"
#include "platform/crt.h"
#include "platform/file.h"
#include "platform/ini.h"
#include "platform/library.h"
#include "platform/paths.h"
#include "platform/registry.h"
#include "platform/testing/temp_prefix.h"

namespace plat {
namespace {

bool UnderWine() {
  HMODULE ntdll = LoadLibrary("ntdll.dll");
  if (ntdll == nullptr) return false;
  bool wine = GetProcAddress(ntdll, "wine_get_version") != nullptr;
  FreeLibrary(ntdll);
  return wine;
}

// Text with the bytes outside printable ASCII escaped, for failure messages.
std::string Shown(const std::string& s) {
  std::string out;
  for (unsigned char c : s) {
    if (c >= 0x20 && c < 0x7F) {
      out += static_cast<char>(c);
    } else {
      out += FormatString("\\x%02X", c);
    }
  }
  return out;
}

// The fixture files, in a temporary folder with the code page fixed to 936 (on
// Windows the system's own code page, 936 under LC_ALL=zh_CN.UTF-8).
class ProfileFixture {
 public:
  ProfileFixture() : folder_(FromNativePath(prefix_.dir())) {
    Write("stat.ini",
          "[stat]\n  lastsec=1\n  totalusedsec=7200\n ; comment\nk2 = v2 ; not comment\n"
          "\t[Debug]\n\topen_channellist_log=1\n[lang]\n   ACP=950\n"
          "[stat]\nsecond=2\ntotalusedsec=9\n[STAT]\nthird=3\n");
    Write("long.ini", "[long]\n;" + std::string(300, 'c') +
                          "totalusedsec=5\nlongval=" + std::string(250, 'v') + "END\nafter=1\n");
    // Not "nul.ini": NUL is a device name on Windows, whatever the extension.
    static const char kNul[] = "[nul]\nx=1\ny=a\0b\nz\0w=3\nafter=4\n";
    Write("zero.ini", std::string(kNul, sizeof kNul - 1));
    Write("ints.ini",
          "[ints]\nhex=0x3B6\noct=0o17\nbin=0b101\nempty=\nneg=-5\nplus=+3\ntrail=12abc\n"
          "word=abc\nbig33=123456789012345678901234567890123\n"
          "big29=12345678901234567890123456789\nwrap=4294967297\nupperx=0XFFFFFFFF\n"
          "bin2=0b102\nx0=0x\nsp=  - 5\nnegh=-0x10\nlead0=010\nhexlow=0x1f\n"
          "qi=\"  12\"\nqh=' 0x10 '\n");
    Write("names.ini",
          "[sec]tail]\nk=1\n[  spaced  ]\nk=2\n[open\nafteropen=5\n[abc] trailing\nk=3\n"
          "[dup]\na=1\na=2\nnoeq\n=empty\n q1=\"quoted\" \nq2='single'\nq3=\"unbal\n"
          "q4=\"a\"b\"\neqs==v=\n\x0Bvt=1\n"
          "[gbk]\n\x95\x5D=1\nk=\x95\x5D;x\n\x95=2\n[\x95\x5D]\nm=3\n"
          "[cr]\r\nk=crlf\r\nm= v \r\n[last]\nnoeol=9");
    Write("trunc.ini", "[t]\nv=abcdef\nq=\"abcdef\"\nd=\xB0\xA1\xB0\xA1\n");
    // Byte-order marks (Notepad writes one), line ends of CR alone, 0x1A.
    // U+FF11 is "\xA3\xB1" in code page 936.
    Write("bom8.ini", "\xEF\xBB\xBF[stat]\r\ntotalusedsec=7200\r\nw=\xEF\xBC\x91\r\n");
    const std::u16string unicodeText =
        u"[stat]\r\ntotalusedsec=7200\r\nw=\uFF11x\r\n[b]\r\nk=1\r\n";
    std::string le = "\xFF\xFE", be = "\xFE\xFF";
    for (char16_t c : unicodeText) {
      le += static_cast<char>(c & 0xFF);
      le += static_cast<char>(c >> 8);
      be += static_cast<char>(c >> 8);
      be += static_cast<char>(c & 0xFF);
    }
    Write("utf16le.ini", le);
    Write("utf16be.ini", be);
    Write("cronly.ini", "[stat]\rtotalusedsec=7200\rafter=1\r[b]\rk=2\r");
    Write("eof.ini",
          "[e]\nv=12\x1A\nw=ab\x1A\x1A\nx=a\x1A"
          "b\ny=\x1A\nz=q \x1A\nafter=1\x1A");
    Write("ansi.ini", "[k]\nv=\xA3\xB1\nm=a\xB0\xA1z\n");
  }
  std::string Path(const char* name) const { return folder_ + "\\" + name; }

 private:
  void Write(const char* name, const std::string& text) {
    ASSERT_TRUE(WriteWholeFileAtomic(Path(name), text)) << name;
  }
  kivtest::TempPrefix prefix_{936};
  std::string folder_;
};

constexpr int32_t kDef = -77;
constexpr const char* kDefText = "<def>";

TEST(PlatformCases, ProfileReads) {
  ProfileFixture fx;
  const bool wine = UnderWine();
  struct Case {
    const char* file;
    const char* section;
    const char* key;
    std::string text;  // GetPrivateProfileStringA with the default "<def>"
    int32_t number;    // GetPrivateProfileInt with the default -77
    uint32_t size = 600;
    bool wine = false;
  } cases[] = {
      // Leading blanks are ignored: an indented key is a key, not a continuation.
      {"stat.ini", "stat", "lastsec", "1", 1},
      {"stat.ini", "stat", "totalusedsec", "7200", 7200},
      {"stat.ini", "Debug", "open_channellist_log", "1", 1},
      {"stat.ini", "lang", "ACP", "950", 950},
      // ';' is a comment only at the start of a line.
      {"stat.ini", "stat", "k2", "v2 ; not comment", 0},
      // Only the first section of a name is read, whatever its case.
      {"stat.ini", "stat", "second", kDefText, kDef},
      {"stat.ini", "STAT", "third", kDefText, kDef},
      // No line limit: a long comment injects nothing, a long value is whole.
      {"long.ini", "long", "totalusedsec", kDefText, kDef},
      {"long.ini", "long", "longval", std::string(250, 'v') + "END", 0},
      {"long.ini", "long", "after", "1", 1},
      // A NUL does not end the file; a name or value ends at it.
      {"zero.ini", "nul", "x", "1", 1},
      {"zero.ini", "nul", "y", "a", 0},
      {"zero.ini", "nul", "z", "3", 3},
      {"zero.ini", "nul", "w", kDefText, kDef},
      {"zero.ini", "nul", "after", "4", 4},
      // Integers: base prefixes (lower case only), sign, wrap, the 30-character buffer.
      {"ints.ini", "ints", "hex", "0x3B6", 950},
      {"ints.ini", "ints", "oct", "0o17", 15},
      {"ints.ini", "ints", "bin", "0b101", 5},
      {"ints.ini", "ints", "empty", "", kDef},
      {"ints.ini", "ints", "neg", "-5", -5},
      {"ints.ini", "ints", "plus", "+3", 3},
      {"ints.ini", "ints", "trail", "12abc", 12},
      {"ints.ini", "ints", "word", "abc", 0},
      {"ints.ini", "ints", "big33", "123456789012345678901234567890123", 1849262357},
      {"ints.ini", "ints", "big29", "12345678901234567890123456789", 1849262357},
      {"ints.ini", "ints", "wrap", "4294967297", 1},
      {"ints.ini", "ints", "upperx", "0XFFFFFFFF", 0},
      {"ints.ini", "ints", "bin2", "0b102", 2},
      {"ints.ini", "ints", "x0", "0x", 0},
      {"ints.ini", "ints", "sp", "- 5", 0},
      {"ints.ini", "ints", "negh", "-0x10", -16},
      {"ints.ini", "ints", "lead0", "010", 10},
      {"ints.ini", "ints", "hexlow", "0x1f", 31},
      {"ints.ini", "ints", "qi", "  12", 12},
      {"ints.ini", "ints", "qh", " 0x10 ", 16},
      {"ints.ini", "ints", "none", kDefText, kDef},
      // Section lines: the name runs to the last ']'; without ']' the line is ignored.
      {"names.ini", "sec]tail", "k", "1", 1},
      {"names.ini", "sec", "k", kDefText, kDef},
      {"names.ini", "spaced", "k", "2", 2},
      {"names.ini", "  spaced  ", "k", "2", 2},
      {"names.ini", "spaced", "afteropen", "5", 5},
      {"names.ini", "open", "afteropen", kDefText, kDef},
      {"names.ini", "abc", "k", "3", 3},
      // Keys: first wins, a line without '=' names no key, quotes around a value go.
      {"names.ini", "dup", "a", "1", 1},
      {"names.ini", "dup", " a ", "1", 1},
      {"names.ini", "dup", "noeq", kDefText, kDef},
      {"names.ini", "dup", "", "empty", 0},
      {"names.ini", "dup", "q1", "quoted", 0},
      {"names.ini", "dup", "q2", "single", 0},
      {"names.ini", "dup", "q3", "\"unbal", 0},
      {"names.ini", "dup", "q4", "a\"b", 0},
      {"names.ini", "dup", "eqs", "=v=", 0},
      {"names.ini", "dup", "vt", "1", 1},
      // Double-byte characters: a second byte ']' or '=' is no delimiter.
      {"names.ini", "gbk", "\x95\x5D", "1", 1},
      {"names.ini", "gbk", "k", "\x95\x5D;x", 0},
      {"names.ini", "gbk", "\x95", kDefText, kDef},
      {"names.ini", "\x95\x5D", "m", "3", 3},
      {"names.ini", "cr", "k", "crlf", 0},
      {"names.ini", "cr", "m", "v", 0},
      {"names.ini", "last", "noeol", "9", 9},
      // The copy is cut to the buffer.
      {"trunc.ini", "t", "v", "abc", 0, 4},
      {"trunc.ini", "t", "v", "", 0, 1},
      {"trunc.ini", "t", "q", "abc", 0, 4},
      // Wine drops one more character when the closing quote just fits ("abcde").
      {"trunc.ini", "t", "q", "abcdef", 0, 7, true},
      {"trunc.ini", "t", "d", "\xB0\xA1", 0, 3},
      // The cut keeps double-byte characters whole; Wine counts 3 and leaves the
      // third byte of the buffer unwritten.
      {"trunc.ini", "t", "d", "\xB0\xA1", 0, 4, true},
      {"trunc.ini", "t", "none", "<d", kDef, 3},
      {"missing.ini", "t", "v", kDefText, kDef},
      // A UTF-8 byte-order mark starts the text: the first section is read, and
      // the values come in the ANSI code page.
      {"bom8.ini", "stat", "totalusedsec", "7200", 7200},
      {"bom8.ini", "stat", "w", "\xA3\xB1", 0},
      // UTF-16 files with their marks are read as Unicode.
      {"utf16le.ini", "stat", "totalusedsec", "7200", 7200},
      {"utf16le.ini", "stat", "w", "\xA3\xB1x", 0},
      {"utf16le.ini", "b", "k", "1", 1},
      {"utf16be.ini", "stat", "totalusedsec", "7200", 7200},
      {"utf16be.ini", "stat", "w", "\xA3\xB1x", 0},
      {"utf16be.ini", "b", "k", "1", 1},
      // A CR alone ends a line.
      {"cronly.ini", "stat", "totalusedsec", "7200", 7200},
      {"cronly.ini", "stat", "after", "1", 1},
      {"cronly.ini", "b", "k", "2", 2},
      // 0x1A at the end of a value goes.
      {"eof.ini", "e", "v", "12", 12},
      {"eof.ini", "e", "w", "ab", 0},
      {"eof.ini", "e", "x",
       "a\x1A"
       "b",
       0},
      {"eof.ini", "e", "y", "", kDef},
      {"eof.ini", "e", "z", "q", 0},
      {"eof.ini", "e", "after", "1", 1},
  };
  for (const auto& c : cases) {
    if (c.wine && wine) continue;
    std::string path = fx.Path(c.file);
    SCOPED_TRACE(std::string(c.file) + " [" + Shown(c.section) + "] " + Shown(c.key));
    char buf[600];
    std::memset(buf, 'Z', sizeof buf);
    uint32_t n = GetPrivateProfileStringA(c.section, c.key, kDefText, buf, c.size, path.c_str());
    EXPECT_EQ(Shown(std::string(buf, n)), Shown(c.text));
    EXPECT_EQ(n, c.text.size());
    EXPECT_EQ(buf[n], '\0');
    EXPECT_EQ(GetPrivateProfileInt(c.section, c.key, kDef, path.c_str()), c.number);
  }
  // The wide-character read the used seconds go through.
  std::wstring wpath;
  for (char ch : fx.Path("stat.ini")) wpath += static_cast<wchar_t>(static_cast<unsigned char>(ch));
  wchar_t wbuf[260];
  EXPECT_EQ(GetPrivateProfileStringW(L"stat", L"totalusedsec", L"0", wbuf, 260, wpath.c_str()), 4u);
  EXPECT_EQ(std::wstring(wbuf), L"7200");
  EXPECT_EQ(GetPrivateProfileStringW(L"vstat", L"totalusedsec", L"0", wbuf, 260, wpath.c_str()),
            1u);
  EXPECT_EQ(std::wstring(wbuf), L"0");
  // Wide reads convert from the file's encoding: the ANSI code page for a file
  // without a mark, Unicode for the UTF-16 and UTF-8 ones.
  struct WideCase {
    const char* file;
    const wchar_t* section;
    const wchar_t* key;
    std::wstring text;
  } wide[] = {
      {"ansi.ini", L"k", L"v", L"\uFF11"},
      {"ansi.ini", L"k", L"m", L"a\u554Az"},
      {"bom8.ini", L"stat", L"w", L"\uFF11"},
      {"utf16le.ini", L"stat", L"w", L"\uFF11x"},
      {"utf16be.ini", L"stat", L"w", L"\uFF11x"},
      {"utf16le.ini", L"stat", L"totalusedsec", L"7200"},
      {"cronly.ini", L"b", L"k", L"2"},
  };
  for (const auto& c : wide) {
    SCOPED_TRACE(c.file);
    std::wstring wp;
    for (char ch : fx.Path(c.file)) wp += static_cast<wchar_t>(static_cast<unsigned char>(ch));
    uint32_t n = GetPrivateProfileStringW(c.section, c.key, L"<def>", wbuf, 260, wp.c_str());
    EXPECT_EQ(std::wstring(wbuf, n), c.text);
  }
}

TEST(PlatformCases, NumericConversions) {
  struct Case {
    const char* text;
    int32_t atol;
    int64_t atoi64;
    double atof;
  } cases[] = {
      {"12abc", 12, 12, 12},
      {"  -5", -5, -5, -5},
      {"+7", 7, 7, 7},
      {"abc", 0, 0, 0},
      {"", 0, 0, 0},
      {"\t\n 42 ", 42, 42, 42},
      {"\v9", 9, 9, 9},
      {"--1", 0, 0, 0},
      {"4294967295", -1, 4294967295LL, 4294967295.0},
      {"2147483648", INT32_MIN, 2147483648LL, 2147483648.0},
      {"-2147483649", INT32_MAX, -2147483649LL, -2147483649.0},
      {"9223372036854775807", -1, INT64_MAX, 9223372036854775807.0},
      {"0x10", 0, 0, 0},
      {"1.5d2", 1, 1, 150},
      {"inf", 0, 0, 0},
      {"  -2.25e2xyz", -2, -2, -225},
      {"3e", 3, 3, 3},
      {".5", 0, 0, 0.5},
      {"1e-400", 1, 1, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Shown(c.text));
    EXPECT_EQ(Atol(c.text), c.atol);
    EXPECT_EQ(Atoi(c.text), c.atol);
    EXPECT_EQ(Atoi64(c.text), c.atoi64);
    EXPECT_EQ(Atof(c.text), c.atof);
  }
  EXPECT_EQ(Wtoi64(L" -12x"), -12);
  // The wide conversion skips the Unicode white space the runtime's iswspace
  // knows before the digits.
  struct WideCase {
    const wchar_t* text;
    int64_t value;
  } wide[] = {
      {L"\u3000"
       L"12",
       12},
      {L"\u00A0"
       L"-3",
       -3},
      {L"\u2028"
       L"7",
       7},
      {L"\u3000\u00A0 \t"
       L"5",
       5},
      {L"\u200B"
       L"9",
       0},
      {L"\uFEFF"
       L"9",
       0},
      {L"\uFF11", 0},
      {L"-\u3000"
       L"4",
       0},
  };
  for (const auto& c : wide) EXPECT_EQ(Wtoi64(c.text), c.value) << static_cast<unsigned>(c.text[0]);
}

// Registry values as the system stores and reads them back.
TEST(PlatformCases, RegistryValues) {
  kivtest::TempPrefix prefix;
  RegKey k;
  ASSERT_EQ(k.Create("Zelvo.VORL"), ERROR_SUCCESS);
  // A REG_SZ stored without its terminator reads back with one; the size counts it.
  ASSERT_EQ(k.SetValue("Bare", REG_SZ, "abc", 3), ERROR_SUCCESS);
  ASSERT_EQ(k.SetValue("Whole", REG_SZ, "abc", 4), ERROR_SUCCESS);
  ASSERT_EQ(k.SetValue("Bin", REG_BINARY, "abc", 3), ERROR_SUCCESS);
  ASSERT_EQ(k.SetValue("Empty", REG_SZ, "", 0), ERROR_SUCCESS);
  ASSERT_EQ(k.SetValue("Expand", REG_EXPAND_SZ, "%a%", 3), ERROR_SUCCESS);
  struct Case {
    const char* name;
    uint32_t bufferSize;
    LONG result;
    uint32_t size;
    std::string data;
  } cases[] = {
      {"Bare", 16, ERROR_SUCCESS, 4, std::string("abc\0", 4)},
      {"Bare", 4, ERROR_SUCCESS, 4, std::string("abc\0", 4)},
      {"Bare", 3, ERROR_MORE_DATA, 4, ""},
      {"Whole", 16, ERROR_SUCCESS, 4, std::string("abc\0", 4)},
      {"Whole", 3, ERROR_MORE_DATA, 4, ""},
      {"Bin", 16, ERROR_SUCCESS, 3, "abc"},
      {"Bin", 3, ERROR_SUCCESS, 3, "abc"},
      {"Empty", 16, ERROR_SUCCESS, 0, ""},
      {"Expand", 16, ERROR_SUCCESS, 4, std::string("%a%\0", 4)},
      {"Expand", 3, ERROR_MORE_DATA, 4, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " in " + std::to_string(c.bufferSize));
    char buf[16];
    std::memset(buf, 'Z', sizeof buf);
    uint32_t type = 0, size = c.bufferSize;
    EXPECT_EQ(k.QueryValue(c.name, &type, buf, &size), c.result);
    EXPECT_EQ(size, c.size);
    if (c.result == ERROR_SUCCESS) {
      EXPECT_EQ(Shown(std::string(buf, size)), Shown(c.data));
    }
    uint32_t need = 0;
    EXPECT_EQ(k.QueryValue(c.name, nullptr, nullptr, &need), ERROR_SUCCESS);
    EXPECT_EQ(need, c.size);
  }
  // A '/' is part of a key's name, not a separator.
  RegKey slash;
  ASSERT_EQ(slash.Create("zelvo/XMLFactory"), ERROR_SUCCESS);
  EXPECT_TRUE(RegKeyExists("zelvo/XMLFactory"));
  EXPECT_FALSE(RegKeyExists("zelvo"));
  EXPECT_FALSE(RegKeyExists("zelvo\\XMLFactory"));
  EXPECT_EQ(RegDeleteTree("zelvo/XMLFactory"), ERROR_SUCCESS);
  EXPECT_FALSE(RegKeyExists("zelvo/XMLFactory"));
}

double FromBits(uint64_t bits) {
  double d;
  std::memcpy(&d, &bits, sizeof d);
  return d;
}

TEST(PlatformCases, FloatingPointFormats) {
  const bool wine = UnderWine();
  const double inf = FromBits(0x7FF0000000000000ull);
  const double ind = FromBits(0xFFF8000000000000ull);  // the default NaN of 0.0 / 0.0
  const double qnan = FromBits(0x7FF8000000000000ull);
  const double nqnan = FromBits(0xFFF8000000000001ull);  // negative, not the default
  const double snan = FromBits(0x7FF0000000000001ull);
  struct Case {
    const char* format;
    double value;
    const char* expected;
    bool wine = false;
  } cases[] = {
      // Rounded half away from zero on the exact binary value.
      {"%f", 0.0078125, "0.007813"},
      {"%f", 0.0390625, "0.039063"},
      {"%f", 0.5, "0.500000"},
      {"%f", static_cast<double>(0.3f), "0.300000"},
      {"%f", 0.0000025, "0.000003"},
      {"%f", 4.35, "4.350000"},
      {"%.0f", 0.5, "1"},
      {"%.0f", 2.5, "3"},
      {"%.0f", -2.5, "-3"},
      {"%.1f", 0.25, "0.3"},
      {"%.1f", 0.35, "0.3"},
      {"%.1f", 0.45, "0.5"},
      {"%.2f", 0.125, "0.13"},
      {"%.2f", 1.005, "1.00"},
      {"%.3f", 2.0005, "2.001"},
      {"%.0f", 1e15 + 0.5, "1000000000000001"},
      {"%5.1f", 9.96, " 10.0"},
      {"%.16f", 0.3, "0.3000000000000000"},
      {"%.0f", 0.49999999999999994, "0"},
      {"%e", 1e-310, "1.000000e-310"},
      // Past 17 significant digits these are Wine's answers (the exact value); the
      // native runtime has not been compared there.
      {"%.20f", 0.1, "0.10000000000000000555"},
      {"%.0f", 1e23, "99999999999999991611392"},
      {"%f", -0.0, "-0.000000"},
      {"%10.3f", 0.0078125, "     0.008"},
      {"%+f", 0.5, "+0.500000"},
      {"% f", 1.0, " 1.000000"},
      {"%010.2f", -1.5, "-000001.50"},
      {"%08.3f", -0.0005, "-000.001"},
      {"%-8.3f|", -0.0005, "-0.001  |"},
      {"%-+8.1f|", 2.25, "+2.3    |"},
      {"%#.0f", 0.5, "1."},
      // Exponents have at least three digits.
      {"%e", 0.0078125, "7.812500e-003"},
      {"%e", 1e23, "1.000000e+023"},
      {"%e", 5e-324, "4.940656e-324"},
      {"%E", 0.5, "5.000000E-001"},
      {"%.0e", 2.5, "3e+000"},
      {"%.1e", 0.25, "2.5e-001"},
      {"%.3e", 9.9995, "9.999e+000"},
      {"%.3e", 9.9996, "1.000e+001"},
      {"%+.3e", 0.0, "+0.000e+000"},
      {"%-10.2e|", 0.0078125, "7.81e-003 |"},
      {"%e", -0.0, "-0.000000e+000"},
      // %g: the exponent after rounding picks the form; trailing zeros go unless '#'.
      {"%g", 0.0078125, "0.0078125"},
      {"%g", 1e-5, "1e-005"},
      {"%g", 0.0001, "0.0001"},
      {"%g", 100000, "100000"},
      {"%g", 1000000, "1e+006"},
      {"%g", 123456789, "1.23457e+008"},
      {"%.3g", 999.5, "1e+003"},
      {"%g", 9.9999995, "10"},
      {"%.1g", 0.25, "0.3"},
      {"%.0g", 0.5, "0.5"},
      {"%.17g", 0.1, "0.10000000000000001"},
      {"%.25g", 0.1, "0.1000000000000000055511151"},
      {"%#g", 0.5, "0.500000"},
      {"%#g", 0.0, "0.00000"},
      {"%#.3g", 1.0, "1.00"},
      {"%g", -0.0, "-0"},
      {"%G", 1e23, "1E+023"},
      // Infinities and NaNs: the runtime's digit strings, rounded like digits.
      {"%f", inf, "1.#INF00"},
      {"%f", -inf, "-1.#INF00"},
      {"%e", inf, "1.#INF00e+000"},
      {"%g", inf, "1.#INF"},
      {"%G", -inf, "-1.#INF"},
      {"%.0f", inf, "1"},
      {"%.1f", inf, "1.$"},
      {"%.2f", inf, "1.#J"},
      {"%.3f", -inf, "-1.#IO"},
      {"%.10f", inf, "1.#INF000000"},
      {"%+f", inf, "+1.#INF00"},
      {"%010f", inf, "001.#INF00"},
      {"%10f", -inf, " -1.#INF00"},
      {"%.2e", inf, "1.#Je+000"},
      {"%.3g", inf, "1.#J"},
      {"%f", ind, "-1.#IND00"},
      {"%e", ind, "-1.#IND00e+000"},
      {"%g", ind, "-1.#IND"},
      {"%010f", ind, "-01.#IND00"},
      {"%f", qnan, "1.#QNAN0"},
      {"%e", qnan, "1.#QNAN0e+000"},
      {"%g", qnan, "1.#QNAN"},
      {"%.3f", qnan, "1.#QO"},
      {"%.2e", qnan, "1.#Re+000"},
      // Left-justified infinities and NaNs lose their last digits under Wine.
      {"%-10f|", inf, "1.#INF00  |", true},
      {"%-10f|", qnan, "1.#QNAN0  |", true},
      // Wine prints every negative NaN as the default one and has no signalling form.
      {"%f", nqnan, "-1.#QNAN0", true},
      {"%f", snan, "1.#SNAN0", true},
  };
  for (const auto& c : cases) {
    if (c.wine && wine) continue;
    EXPECT_EQ(FormatString(c.format, c.value), c.expected) << c.format << " of " << c.value;
  }
  // OnlineNumber below 1.0 is written with "%f" of a float.
  EXPECT_EQ(FormatString("%f", static_cast<double>(0.0078125f)), "0.007813");
}

TEST(PlatformCases, IntegerFormats) {
  struct Case {
    std::string got;
    const char* expected;
  } cases[] = {
      {FormatString("%I64d|%10I64d|%-5I64d|%s", -9000000000LL, 12LL, 3LL, "x"),
       "-9000000000|        12|3    |x"},
      {FormatString("%+I64d|% 12I64d|%-12I64u|%012I64x|%.3I64d", 5LL, 5LL, 5ULL, 255ULL, 5LL),
       "+5|           5|5           |0000000000ff|005"},
      {FormatString("%*I64d|%-*.*I64d|%d", 6, 5LL, 6, 3, 5LL, 42), "     5|005   |42"},
      {FormatString("%I64x|%08I64X|%I64u", 255LL, 255LL, 18446744073709551615ull),
       "ff|000000FF|18446744073709551615"},
      {FormatString("%I32d|%I32u|%hd|%hhd|%lld", -1, -1, 70000, 300, 5LL),
       "-1|4294967295|4464|300|5"},
      {FormatString("%s|%10s|%-4d|%05d|%x|%#o|%c|%%|%5.2s", "ab", "cd", 7, -3, 255, 8, 'z', "xyz"),
       "ab|        cd|7   |-0003|ff|010|z|%|   xy"},
      {FormatString("%s", static_cast<const char*>(nullptr)), "(null)"},
      {FormatString("%d%%%u", -1, 4294967295u), "-1%4294967295"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.expected);
}

TEST(PlatformCases, CodePageAndLeadBytes) {
  kivtest::TempPrefix prefix(936);  // the Windows run sets LC_ALL=zh_CN.UTF-8
  EXPECT_EQ(GetACP(), 936u);
  struct Case {
    uint32_t codePage;
    uint8_t first;
    uint8_t last;
    bool lead;
  } cases[] = {
      {936, 0x00, 0x80, false},   {936, 0x81, 0xFE, true},  {936, 0xFF, 0xFF, false},
      {950, 0x00, 0x80, false},   {950, 0x81, 0xFE, true},  {950, 0xFF, 0xFF, false},
      {949, 0x00, 0x80, false},   {949, 0x81, 0xFE, true},  {949, 0xFF, 0xFF, false},
      {932, 0x00, 0x80, false},   {932, 0x81, 0x9F, true},  {932, 0xA0, 0xDF, false},
      {932, 0xE0, 0xFC, true},    {932, 0xFD, 0xFF, false}, {1252, 0x00, 0xFF, false},
      {65001, 0x00, 0xFF, false}, {0, 0x81, 0xFE, true},    {0, 0x00, 0x80, false},
  };
  for (const auto& c : cases) {
    for (unsigned b = c.first; b <= c.last; ++b) {
      EXPECT_EQ(IsDBCSLeadByteEx(c.codePage, static_cast<uint8_t>(b)), c.lead)
          << "code page " << c.codePage << " byte " << b;
    }
  }
  EXPECT_TRUE(IsDBCSLeadByte(0xB0));
  EXPECT_FALSE(IsDBCSLeadByte(0x5C));
}

}  // namespace
}  // namespace plat
