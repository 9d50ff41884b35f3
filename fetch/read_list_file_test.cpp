/*
 * Checks how a list file on disk becomes an owned text plus a status string, for plain, gzipped,
 * damaged, missing and oversized files. Most tests write their input through the fixture into a
 * temporary folder, run the reader on that path and compare the text, its ownership and the exact
 * status bytes with a table. The shared `Call` helper serves the tests that need only the
 * two-argument readers; the others call the reader directly to see sizes, reasons or raw bytes.
 * The allocation hooks act on state outside the fixture, so a test that arms a failure has to
 * switch it off itself.
 */
#include "fetch/read_list_file.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdlib>
#include <string>

#include "fetch/gzip_mem_reader.h"
#include "fetch/gzip_test_support.h"
#include "fetch/list_alloc.h"
#include "fetch/local_file.h"
#include "fetch/testing/list_alloc_faults.h"
#include "platform/file.h"
#include "platform/paths.h"
#include "platform/testing/temp_prefix.h"

namespace {

using kivtest::GzipMember;
using kivtest::ListText;
using kivtest::Member;

// Held as std::string so that the tables can join status parts with `+`, which two char arrays do
// not allow.
const std::string kOk = kStatusUnpacked;
const std::string kOpen = kStatusOpenFailed;
const std::string kUnpack = kStatusUnpackFailed;
const std::string kDownFail = kStatusDownloadFailed;

// Outcome of one read, copied out of the ListBuffer so that the checks can run after the buffer is
// gone.
struct Result {
  bool returned = false;
  bool callerFrees = false;
  std::string text;
  std::string status;
};

// The pointer type picks the two-argument overload, since ReadListFile and ReadOldListFile are
// both overloaded. The status is taken by value, so a caller can seed it and see whether the
// reader appends to it, replaces it or leaves it alone.
Result Call(ListBuffer (*fn)(const std::string&, std::string*), const std::string& path,
            std::string status = "") {
  Result r;
  r.status = std::move(status);
  ListBuffer t = fn(path, &r.status);
  r.callerFrees = t.owned();
  if (t) {
    r.returned = true;
    // Assigns from a C string, so the copy ends at the first NUL. For an unpacked gzip image that
    // leaves 3 bytes, because the fourth header byte is 0; a text with inner NULs has to be
    // compared through data() and size() instead.
    r.text = t.data();
  }
  return r;
}

// GoogleTest builds a new fixture for each test, so file names may repeat between tests. `prefix_`
// is declared before `dir_` and therefore is set up first and torn down last.
class ReadListFileTest : public ::testing::Test {
 protected:
  // Uses EXPECT_TRUE because the ASSERT macros return without a value and cannot stand in a method
  // that returns a string. After a failed write the path still comes back and the test goes on.
  std::string Put(const std::string& name, const std::string& bytes) const {
    std::string path = plat::FromNativePath(dir_.path() + "/" + name);
    EXPECT_TRUE(plat::WriteWholeFileAtomic(path, bytes));
    return path;
  }
  // Only forms the name and creates nothing, which is how tests get a path with no file behind it.
  std::string Path(const std::string& name) const {
    return plat::FromNativePath(dir_.path() + "/" + name);
  }

  kivtest::TempPrefix prefix_;
  kivtest::TempDir dir_;
};

TEST_F(ReadListFileTest, CasesTable) {
  const std::string text = ListText(300000);
  const std::string a = ListText(3000, 5), b = ListText(4000, 6);
  const std::string xml = "<?xml version=\"1.0\" encoding=\"gb2312\"?>\r\n<channels/>\r\n";
  struct {
    const char* name;
    std::string file;  // empty: not written
    std::string bytes;
    bool returned;
    std::string text;
    std::string status;
  } cases[] = {
      {"gzip 300000 bytes", "f.xml.gz", GzipMember(text), true, text, kOk},
      {"two members", "two.xml.gz", GzipMember(a) + GzipMember(b), true, a + b, kOk},
      {"wrong CRC", "crc.xml.gz", GzipMember(text, Member().BadCrc()), true, text, kOk},
      {"stray newline", "nl.xml.gz", GzipMember(a) + "\n", true, a + "\n", kOk},
      {"plain XML under a .gz name", "plain.xml.gz", xml, true, xml, kOk},
      {".gz inside the name", "list.gz.bak", GzipMember(a), true, a, kOk},
      {"plain file", "plain.xml", xml, true, xml, ""},
      {"gzip bytes without .gz are not unpacked", "raw.xml", GzipMember("ab"), true,
       GzipMember("ab").substr(0, 3), ""},  // up to the NUL flag byte
      {"lone 0x1F as the whole file", "lone.xml.gz", "\x1f", true, "\x1f", kOk},
      {"lone 0x1F after a member", "lone2.xml.gz", GzipMember(a) + "\x1f", true, a + "\x1f", kOk},
      {"method 7", "m7.xml.gz", GzipMember(a, Member().Method(7)), false, "", kUnpack},
      {"empty member", "empty.xml.gz", GzipMember(""), false, "", kUnpack},
      {"0-byte file", "zero.xml.gz", "", false, "", kOpen},
      {"missing file", "", "", false, "", kOpen},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = c.file.empty() ? Path("missing.xml.gz") : Put(c.file, c.bytes);
    Result r = Call(ReadListFile, path);
    EXPECT_EQ(r.returned, c.returned);
    EXPECT_EQ(r.callerFrees, c.returned);
    // Size and equality are checked apart, and equality as a bool, so that a mismatch does not
    // print both 300000-byte texts.
    EXPECT_EQ(r.text.size(), c.text.size());
    EXPECT_TRUE(r.text == c.text);
    EXPECT_EQ(r.status, c.status);
  }
}

// An empty path differs from a missing file: the seeded "x" stays as it was, while a missing file
// appends the open-failed text.
TEST_F(ReadListFileTest, EmptyPathGivesNullAndNoStatus) {
  Result r = Call(ReadListFile, "", "x");
  EXPECT_FALSE(r.returned);
  EXPECT_EQ(r.status, "x");
}

TEST_F(ReadListFileTest, AppendsToTheDownloadPart) {
  Result r = Call(ReadListFile, Put("d.xml.gz", GzipMember("<a/>")), kStatusDownloadOk);
  EXPECT_EQ(r.status, std::string(kStatusDownloadOk) + kOk);
  EXPECT_EQ(r.text, "<a/>");
}

TEST_F(ReadListFileTest, TextKeepsNulBytesAndLength) {
  // The length 6 is given because the constructor would otherwise stop after "a".
  const std::string bin("a\0b\0\0c", 6);
  std::string status;
  ListBuffer t = ReadListFile(Put("bin.xml.gz", GzipMember(bin)), &status);
  ASSERT_TRUE(t);
  EXPECT_EQ(std::string(t.data(), t.size()), bin);
  // The terminator lies one past the counted bytes: for this text size() is 6 and index 6 must
  // hold NUL.
  EXPECT_EQ(t.data()[t.size()], '\0');
  // Assigning a failed read over a held text must leave the buffer empty, with size 0 and nothing
  // owned.
  t = ReadListFile(Path("none.gz"), &status);
  EXPECT_FALSE(t);
  EXPECT_EQ(t.size(), 0u);
  EXPECT_FALSE(t.owned());
}

TEST_F(ReadListFileTest, FileHeldForWritingCannotBeOpened) {
  std::string path = Put("busy.xml.gz", GzipMember("<a/>"));
  // Stays open until the test body ends, so the read below runs while the write handle is held.
  CLocalFile writer;
  ASSERT_TRUE(writer.Open(path.c_str(), true));
  Result r = Call(ReadListFile, path);
  EXPECT_FALSE(r.returned);
  EXPECT_EQ(r.status, kOpen);
}

TEST_F(ReadListFileTest, OldFileFallback) {
  const std::string a = ListText(2000);
  ASSERT_TRUE(plat::CreateDirectory(Path("dir.xml.gz")));
  struct {
    const char* name;
    std::string path;
    bool returned;
    std::string status;
  } cases[] = {
      {"old copy read", Put("old.xml.gz", GzipMember(a)), true, kDownFail + kOk},
      {"old plain copy", Put("old.xml", a), true, kDownFail},
      {"no old copy", Path("nothing.xml.gz"), false, kDownFail + kStatusNoOldFile},
      {"a folder is no copy", Path("dir.xml.gz"), false, kDownFail + kStatusNoOldFile},
      {"empty old copy", Put("empty.xml.gz", ""), false, kDownFail + kOpen},
      {"old copy does not unpack", Put("bad.xml.gz", GzipMember(a, Member().Method(7))), false,
       kDownFail + kUnpack},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The fallback replaces whatever the status held.
    Result r = Call(ReadOldListFile, c.path, "previous text");
    EXPECT_EQ(r.returned, c.returned);
    EXPECT_EQ(r.callerFrees, c.returned);
    EXPECT_EQ(r.status, c.status);
    if (c.returned) {
      EXPECT_EQ(r.text, a);
    }
  }
}

TEST_F(ReadListFileTest, AllocationFailureIsCleanFailure) {
  const std::string text = ListText(300000);
  struct {
    const char* name;
    std::string path;
    int failAt;  // 1: the file buffer, 2: the decompressed output
    std::string status;
  } cases[] = {
      {"file buffer", Put("a.xml.gz", GzipMember(text)), 1, kOpen},
      {"plain file buffer", Put("a.xml", text), 1, kOpen},
      {"decompressed output", Put("b.xml.gz", GzipMember(text)), 2, kUnpack},
      {"small output copied out of the reader", Put("c.xml.gz", GzipMember("<a/>")), 2, kUnpack},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Armed only after the table has written its files, right before the read. With 2, the first
    // allocation, the file buffer, succeeds and the next one fails, which turns the expected
    // status from open-failed into unpack-failed.
    FailListAllocAfterForTesting(c.failAt);
    Result r = Call(ReadListFile, c.path);
    // Switched off before the checks, since the failure would otherwise last into later cases and
    // tests.
    FailListAllocAfterForTesting(0);
    EXPECT_FALSE(r.returned);
    EXPECT_FALSE(r.callerFrees);
    EXPECT_EQ(r.status, c.status);
  }
}

// A list is read into one block of the file's size and decoded into one block
// of the text's size; data without the gzip magic is handed on as read.
TEST_F(ReadListFileTest, OneBlockForTheFileAndOneForTheText) {
  const std::string text = ListText(2u << 20);
  struct {
    const char* name;
    std::string path;
    int64_t blocks;
  } cases[] = {
      {"one member", Put("one.xml.gz", GzipMember(text)), 2},
      {"plain XML under a .gz name", Put("plain.xml.gz", text), 1},
      {"plain file", Put("plain.xml", text), 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string status;
    // The counter is cumulative, so only the difference belongs to this read. It includes
    // reallocations, so an output block that had to grow would push the gzip case above 2.
    const int64_t before = ListAllocCallsForTesting();
    ListBuffer t = ReadListFile(c.path, &status);
    EXPECT_EQ(ListAllocCallsForTesting() - before, c.blocks);
    ASSERT_EQ(t.size(), text.size());
    EXPECT_TRUE(std::string(t.data(), t.size()) == text);
  }
}

// A small file that inflates past the output limit: a gzip member of zeros.
// One piece of raw deflate for 1 MiB of zeros, ended with a sync flush, refers
// only to its own bytes, so copies of it chain into one long stream; a final
// empty block closes it.
std::string ZeroBomb(uint32_t mebibytes) {
  const std::string zeros(1 << 20, '\0');
  z_stream s{};
  // Negative window bits give raw deflate without header or trailer; both are written by hand
  // below, once for the whole chain.
  deflateInit2(&s, 9, Z_DEFLATED, -MAX_WBITS, 9, Z_DEFAULT_STRATEGY);
  std::string piece(deflateBound(&s, zeros.size()) + 64, '\0');
  s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(zeros.data()));
  s.avail_in = static_cast<uInt>(zeros.size());
  s.next_out = reinterpret_cast<Bytef*>(piece.data());
  s.avail_out = static_cast<uInt>(piece.size());
  // A sync flush ends on a byte boundary without marking a final block, so the next copy can
  // follow directly. Z_FINISH would end the stream after the first piece.
  deflate(&s, Z_SYNC_FLUSH);
  piece.resize(s.total_out);
  deflateEnd(&s);

  const uLong pieceCrc = crc32(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(zeros.data()),
                               static_cast<uInt>(zeros.size()));
  uLong crc = crc32(0L, Z_NULL, 0);
  std::string out("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03", 10);
  for (uint32_t i = 0; i < mebibytes; ++i) {
    out += piece;
    // Derives the CRC of the joined data from the two CRCs and the length of the second part, so
    // the full output never has to be built or hashed.
    crc = crc32_combine(crc, pieceCrc, static_cast<z_off_t>(zeros.size()));
  }
  out += std::string("\x03\x00", 2);  // final empty fixed-Huffman block
  kivtest::PutLE32(&out, static_cast<uint32_t>(crc));
  // Widened before the shift, because 4096 MiB or more would overflow 32 bits; the gzip length
  // field holds the size modulo 2^32. For 257 the value is 269484032.
  kivtest::PutLE32(&out, static_cast<uint32_t>(uint64_t{mebibytes} << 20));
  return out;
}

TEST_F(ReadListFileTest, BombBuilderMakesValidGzip) {
  // The builder itself, checked small against zlib's gzip decoding.
  const std::string bomb = ZeroBomb(3);
  // Filled with 'x' so that any byte inflate leaves unwritten shows up against the expected zeros.
  std::string out(3u << 20, 'x');
  z_stream s{};
  // 31 is 15 window bits plus 16 for gzip decoding only, so Z_STREAM_END also proves that the CRC
  // and length in the trailer match.
  inflateInit2(&s, 31);
  s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bomb.data()));
  s.avail_in = static_cast<uInt>(bomb.size());
  s.next_out = reinterpret_cast<Bytef*>(out.data());
  s.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(inflate(&s, Z_FINISH), Z_STREAM_END);
  EXPECT_EQ(s.total_out, 3u << 20);
  inflateEnd(&s);
  EXPECT_EQ(out, std::string(3u << 20, '\0'));
}

TEST_F(ReadListFileTest, DecompressionBombGivesNothing) {
  // One MiB more than the 256 MiB that a list may inflate to.
  const std::string bomb = ZeroBomb(257);
  // Shows that the file itself is small, so the refusal below comes from the inflated size.
  EXPECT_LT(bomb.size(), 2u << 20);
  // The status stays the library's own; the reason tells the limit apart.
  std::string status;
  ReadFailure why = ReadFailure::kNone;
  EXPECT_FALSE(ReadListFile(Put("bomb.xml.gz", bomb), &status, &why));
  EXPECT_EQ(status, kUnpack);
  EXPECT_EQ(why, ReadFailure::kTooLarge);
  EXPECT_STREQ(ReadFailureText(why), "the decoded list exceeds the 256 MiB limit");
}

TEST_F(ReadListFileTest, ReasonAndRawCopyPerCase) {
  const std::string a = ListText(3000, 5);
  const std::string gz = GzipMember(a);
  const std::string xml = "<?xml version=\"1.0\"?><Channels/>";
  struct {
    const char* name;
    std::string file;  // empty: not written
    std::string bytes;
    ReadFailure why;
    std::string raw;  // the copy handed over with the text
  } cases[] = {
      {"gzip", "a.xml.gz", gz, ReadFailure::kNone, gz},
      {"plain under .gz", "p.xml.gz", xml, ReadFailure::kNone, xml},
      {"plain file", "p.xml", xml, ReadFailure::kNone, xml},
      {"method 7", "m7.xml.gz", GzipMember(a, Member().Method(7)), ReadFailure::kNoBytes, ""},
      {"empty member", "e.xml.gz", GzipMember(""), ReadFailure::kNoBytes, ""},
      {"0-byte file", "z.xml.gz", "", ReadFailure::kOpen, ""},
      {"missing", "", "", ReadFailure::kOpen, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = c.file.empty() ? Path("missing.xml.gz") : Put(c.file, c.bytes);
    std::string status;
    // Starts at a reason that no case expects, so a read that leaves `why` unset fails the check,
    // the successful ones included.
    ReadFailure why = ReadFailure::kTooLarge;
    ListBuffer raw;
    ListBuffer text = ReadListFile(path, &status, &why, &raw);
    EXPECT_EQ(why, c.why);
    EXPECT_EQ(static_cast<bool>(text), c.why == ReadFailure::kNone);
    EXPECT_EQ(raw ? std::string(raw.data(), raw.size()) : std::string(), c.raw);
  }
}

}  // namespace
