// Benchmarks: block stream compression, the paragraph-text lexer and the container copy.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "bookc/BlockStream.h"
#include "bookc/BookMarkupParser.h"
#include "bookc/FileBookSource.h"
#include "bookc/MessagePump.h"
#include "bookc/PdbBookWriter.h"
#include "bookc/Win32File.h"

namespace {

using namespace cv::bookc;

// English-like text from a small vocabulary: compresses the way article text does.
std::string MakeText(size_t bytes, unsigned seed) {
  // Three of the 25 entries are mark-up (a start tag, an end tag and an entity), so about one pick
  // in eight gives the lexer benchmark something other than plain words.
  static const char* kWords[] = {"the", "news", "of", "today", "market", "report", "weather", "and", "a",
                                 "council", "decided", "to", "open", "new", "library", "in", "town", "<b>",
                                 "</b>", "&amp;", "with", "reading", "rooms", "for", "children."};
  // The generator's raw output is used with a remainder, not a library distribution, so one seed
  // gives the same text with every standard library and runs stay comparable.
  std::mt19937 gen(seed);
  std::string text;
  while (text.size() < bytes) {
    text += kWords[gen() % (sizeof kWords / sizeof kWords[0])];
    text += gen() % 12 == 0 ? '\n' : ' ';
  }
  // The loop overshoots by up to one word and its separator. The cut makes the size exact, which
  // the throughput figures rely on, but it can end the text inside a tag.
  text.resize(bytes);
  return text;
}

void BM_BlockStreamText(benchmark::State& state) {
  const uint32_t blockSize = static_cast<uint32_t>(state.range(0));
  std::string text = MakeText(1 << 20, 1);
  for (auto _ : state) {
    // A new stream in each iteration starts with nothing buffered and a total of its own; its
    // construction is part of the measured time.
    CBlockStream stream(blockSize, false, nullptr);
    stream.Write(text.data(), text.size());
    stream.Flush();
    benchmark::DoNotOptimize(stream.GetCompressedTotal());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_BlockStreamText)->Arg(2048)->Arg(16384)->Unit(benchmark::kMillisecond);

class NullText : public CParagraphTextTarget {
 public:
  void AppendParagraphChar(char16_t c) override { sum += c; }
  bool IsTagPending() const override { return false; }
  // The running sum doubles as the mark, so it moves on with each non-zero character appended.
  uint64_t TextMark() const override { return sum; }
  uint64_t sum = 0;
};

void BM_LexParagraphText(benchmark::State& state) {
  std::filesystem::path path = std::filesystem::temp_directory_path() / "bookc_bench_source.txt";
  std::string text = MakeText(4 << 20, 2);
  if (FILE* f = std::fopen(path.c_str(), "wb")) {
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
  }
  CompileRunningFlag = true;  // the lexer checks it every 5001 characters
  for (auto _ : state) {
    // Source, parser and target are rebuilt in each iteration, so opening and reading the file are
    // timed along with the lexing.
    CFileBookSource source;
    source.Open(path.u16string());
    CBookMarkupParser parser;
    NullText target;
    parser.SetSource(&source);
    parser.SetParagraphText(&target);
    // Text in state 202, each tag read as words in state 0: the pattern of a paragraph body.
    int token = 0;
    while (token != kTokenEnd && token != kTokenTextEnd) {
      // The state is set again on each pass because reading a tag leaves the parser in state 0.
      parser.SetState(202);
      token = parser.NextToken();
      if (token == kTokenTextStop) {
        parser.SetState(0);
        // The end token must stop this loop too: the text may break off inside a tag, and no '>'
        // would then follow.
        for (int t = parser.NextToken(); t != '>' && t != kTokenEnd && t != kTokenWord; t = parser.NextToken()) {
        }
      }
    }
    benchmark::DoNotOptimize(target.sum);
  }
  std::filesystem::remove(path);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_LexParagraphText)->Unit(benchmark::kMillisecond);

void BM_PdbContainer(benchmark::State& state) {
  std::string data = MakeText(8 << 20, 3);
  CWin32File stream;
  stream.OpenTemporary();
  // The stream is filled once, before the timed loop; each iteration measures only the writer,
  // which gets the same output path each time.
  stream.Write(data.data(), static_cast<uint32_t>(data.size()));
  std::filesystem::path out = std::filesystem::temp_directory_path() / "bookc_bench_book.bv3";
  for (auto _ : state) {
    CPdbBookWriter writer;
    benchmark::DoNotOptimize(writer.Write(stream, out.u16string(), kPdbRecordSize));
  }
  std::filesystem::remove(out);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(data.size()));
}
BENCHMARK(BM_PdbContainer)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
