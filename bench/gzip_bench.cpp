// List XML compressed at level 6, decoded by CGzipMemReader (the reader alone),
// by the whole-buffer decoder that ReadListFile tries first, and by zlib's own
// gzip decoding (window bits 31, one call into a buffer of the right size, the
// floor); and ReadListFile on the same file.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>

#include "fetch/gzip_mem_reader.h"
#include "fetch/gzip_whole_decoder.h"
#include "fetch/read_list_file.h"
#include "platform/paths.h"

namespace {

// Builds list XML of 1, 10 and 100 MB, compresses it once per size and times four ways of getting
// the text back. Get keeps each text with its gzip form, and the text's length is what every
// benchmark checks its result against. SampleFile puts the same gzip bytes on disk for
// BM_ReadListFile, and main removes that folder after the runs. Throughput is given in
// decompressed bytes, so the four results compare directly.
struct Sample {
  std::string text;
  std::string gz;
};

// A generator with a fixed seed fills the fields, so every run gets the same text. The first step
// gives x = 3554416254, hence id 16254 and group 30. Unsigned arithmetic wraps at 32 bits, which
// the sequence relies on.
std::string ListXml(size_t size) {
  std::string s = "<?xml version=\"1.0\" encoding=\"gb2312\"?>\r\n<channel_list>\r\n";
  uint32_t x = 12345;
  char line[256];
  while (s.size() < size) {
    x = x * 1103515245u + 12345u;
    uint32_t id = x % 200000;
    // The longest possible line stays well under 256 bytes, so n is also the number of bytes in
    // the buffer; snprintf would return the uncut length otherwise.
    int n = std::snprintf(line, sizeof line,
                          "<channel id=\"%u\" name=\"\xd6\xd0\xd1\xeb%u\" group=\"%u\" "
                          "users=\"%u\" level=\"%u\" area=\"%u,%u\" url=\"kiv://%08x/%u\"/>\r\n",
                          id, (x >> 7) % 5000, (x >> 3) % 97, (x >> 11) % 100000, (x >> 5) % 9,
                          (x >> 9) % 34, (x >> 13) % 400, x, (x >> 17) % 1000);
    s.append(line, static_cast<size_t>(n));
  }
  // Cuts the last line wherever the size falls, then the 17-byte closing tag follows: 1 MB gives
  // 1048593 bytes. The benchmarks compare lengths only, so the broken element does not matter to
  // them.
  s.resize(size);
  s += "</channel_list>\r\n";
  return s;
}

// The returned reference stays valid while other sizes are added, because std::map does not move
// its elements.
const Sample& Get(size_t mb) {
  static std::map<size_t, Sample> samples;
  auto it = samples.find(mb);
  if (it != samples.end()) return it->second;
  Sample smp;
  smp.text = ListXml(mb << 20);
  z_stream s{};
  deflateInit2(&s, 6, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY);
  // deflateBound covers the worst case, so the single Z_FINISH call below can complete the stream;
  // the string is then cut to the bytes really written.
  smp.gz.resize(deflateBound(&s, smp.text.size()) + 64);
  s.next_in = reinterpret_cast<Bytef*>(smp.text.data());
  s.avail_in = static_cast<uInt>(smp.text.size());
  s.next_out = reinterpret_cast<Bytef*>(smp.gz.data());
  s.avail_out = static_cast<uInt>(smp.gz.size());
  deflate(&s, Z_FINISH);
  smp.gz.resize(s.total_out);
  deflateEnd(&s);
  return samples.emplace(mb, std::move(smp)).first->second;
}

void BM_GzipMemReader(benchmark::State& state) {
  const Sample& smp = Get(static_cast<size_t>(state.range(0)));
  for (auto _ : state) {
    // A new reader in every pass puts its construction and destruction inside the measured time.
    CGzipMemReader r(smp.gz.data(), static_cast<uint32_t>(smp.gz.size()));
    if (r.OutputLength() != smp.text.size()) state.SkipWithError("wrong output length");
    benchmark::DoNotOptimize(r.Output());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(smp.text.size()));
}

void BM_WholeGzip(benchmark::State& state) {
  const Sample& smp = Get(static_cast<size_t>(state.range(0)));
  for (auto _ : state) {
    ListBuffer text;
    const WholeGzip how = DecodeWholeGzip(smp.gz.data(), static_cast<uint32_t>(smp.gz.size()),
                                          CGzipMemReader::kMaxOutput, &text);
    // Any result other than kDecoded counts as an error, so a refused input cannot pass for a fast
    // decode.
    if (how != WholeGzip::kDecoded || text.size() != smp.text.size()) {
      state.SkipWithError("not decoded whole");
    }
    benchmark::DoNotOptimize(text.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(smp.text.size()));
}

// A folder of this run's own under the system's temporary folder.
const std::filesystem::path& BenchDir() {
  // Computed once per process, so SampleFile and the removal in main see the same folder name.
  static const std::filesystem::path dir =
      std::filesystem::temp_directory_path() /
      ("kiv_gzip_bench_" +
       std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
  return dir;
}

// The sample as a cached list file, written once per size.
std::string SampleFile(size_t mb) {
  static std::map<size_t, std::string> files;
  auto it = files.find(mb);
  if (it != files.end()) return it->second;
  std::filesystem::create_directories(BenchDir());
  const std::filesystem::path path = BenchDir() / ("list" + std::to_string(mb) + ".xml.gz");
  const Sample& smp = Get(mb);
  // The temporary stream closes at the end of this statement, so the file is complete before its
  // path is returned.
  std::ofstream(path, std::ios::binary)
      .write(smp.gz.data(), static_cast<std::streamsize>(smp.gz.size()));
  return files.emplace(mb, path.string()).first->second;
}

void BM_ReadListFile(benchmark::State& state) {
  const size_t mb = static_cast<size_t>(state.range(0));
  // The sample is made and written here, before timing starts; the native path is converted for
  // ReadListFile.
  const std::string path = plat::FromNativePath(SampleFile(mb));
  const size_t expected = Get(mb).text.size();
  for (auto _ : state) {
    std::string status;
    ListBuffer text = ReadListFile(path, &status);
    if (text.size() != expected) state.SkipWithError("wrong output length");
    benchmark::DoNotOptimize(text.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(expected));
}

void BM_ZlibGzip(benchmark::State& state) {
  const Sample& smp = Get(static_cast<size_t>(state.range(0)));
  for (auto _ : state) {
    // malloc does not fill the buffer, which a vector would do at extra cost. The spare byte lets
    // output one byte too long show up in the length check.
    std::unique_ptr<char, decltype(&std::free)> out(
        static_cast<char*>(std::malloc(smp.text.size() + 1)), &std::free);
    z_stream s{};
    inflateInit2(&s, 31);
    s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(smp.gz.data()));
    s.avail_in = static_cast<uInt>(smp.gz.size());
    s.next_out = reinterpret_cast<Bytef*>(out.get());
    s.avail_out = static_cast<uInt>(smp.text.size() + 1);
    if (inflate(&s, Z_FINISH) != Z_STREAM_END || s.total_out != smp.text.size()) {
      state.SkipWithError("zlib failed");
    }
    // Reached after a failed decode too, since the error branch stays in the loop; each pass thus
    // frees the state it set up.
    inflateEnd(&s);
    benchmark::DoNotOptimize(out.get());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(smp.text.size()));
}

// The arguments are sizes in megabytes, which Get shifts left by 20 bits to bytes.
BENCHMARK(BM_GzipMemReader)->Arg(1)->Arg(10)->Arg(100)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WholeGzip)->Arg(1)->Arg(10)->Arg(100)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadListFile)->Arg(1)->Arg(10)->Arg(100)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZlibGzip)->Arg(1)->Arg(10)->Arg(100)->Unit(benchmark::kMillisecond);

}  // namespace

// Replaces BENCHMARK_MAIN because the sample folder has to be removed after the last run.
int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::error_code ec;
  // The error_code form does not throw on a file system error, and a folder never created, as when
  // a filter leaves out BM_ReadListFile, is no error.
  std::filesystem::remove_all(BenchDir(), ec);
  return 0;
}
