// Tests of CBlockStream: blocks read back with inflate (window bits 14), filters and the filter choice.
#include <gtest/gtest.h>

#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bookc/BlockStream.h"
#include "bookc/Win32File.h"
#include "bookc/WorkPool.h"

namespace cv::bookc {
namespace {

using Bytes = std::vector<uint8_t>;

// The reader's side, written from the stored layout: planes back into values.
Bytes Unfilter(uint8_t code, const Bytes& in) {
  if (code == 3) return in;
  size_t w = code == 0 ? 2 : (code == 1 ? 4 : 8);
  size_t n = in.size() / w;
  Bytes out(in.size());
  for (size_t i = 0; i < n; ++i) {
    for (size_t j = 0; j < w; ++j) {
      if (w == 2) {
        out[2 * i + 1] = in[i];
        out[2 * i] = in[n + i];
      } else {
        out[i * w + j] = in[j * n + i];
      }
    }
  }
  return out;
}

// The writer's side, written from the stored layout: values into planes (filter numbers as in the
// stream: 0 none, 1 two-byte planes with the odd offsets first, 2 four-byte, 3 eight-byte).
Bytes Filter(int filter, const Bytes& in) {
  if (filter == 0) return in;
  const size_t w = filter == 1 ? 2 : (filter == 2 ? 4 : 8), n = in.size() / w;
  Bytes out(in.size());
  for (size_t i = 0; i < n; ++i) {
    for (size_t j = 0; j < w; ++j) out[(w == 2 ? 1 - j : j) * n + i] = in[i * w + j];
  }
  return out;
}

// One zlib stream as the book keeps a block: default level, a 2^14 window, memory level 8.
Bytes Deflate14(const Bytes& input) {
  z_stream z{};
  EXPECT_EQ(deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 14, 8, Z_DEFAULT_STRATEGY), Z_OK);
  Bytes out(deflateBound(&z, static_cast<uLong>(input.size())));
  z.next_in = const_cast<Bytef*>(input.data());
  z.avail_in = static_cast<uInt>(input.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// The rule for one block: the smallest of the four filtered deflates, ties to the earlier filter.
struct Packed {
  Bytes bytes;
  int filter = -1;
};
Packed SmallestOfTheFilters(const Bytes& block) {
  Packed best;
  for (int f = 0; f <= 3; ++f) {
    Bytes packed = Deflate14(Filter(f, block));
    if (best.filter < 0 || packed.size() < best.bytes.size()) best = {std::move(packed), f};
  }
  return best;
}

Bytes Inflate14(const Bytes& packed, size_t expected) {
  z_stream z{};
  EXPECT_EQ(inflateInit2(&z, 14), Z_OK);
  Bytes out(expected + 1);
  z.next_in = const_cast<Bytef*>(packed.data());
  z.avail_in = static_cast<uInt>(packed.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(inflate(&z, Z_FINISH), Z_STREAM_END);
  EXPECT_EQ(z.avail_in, 0u);  // the block is exactly one zlib stream
  size_t produced = static_cast<size_t>(z.total_out);
  inflateEnd(&z);
  return Bytes(out.begin(), out.begin() + static_cast<long>(std::min(produced, out.size())));
}

Bytes FileBytes(CWin32File& f) {
  CInt64Value size;
  EXPECT_TRUE(f.GetSize(size));
  Bytes all(size.GetLow());
  f.SeekTo(CInt64Value(), 0);
  EXPECT_EQ(f.Read(all.data(), static_cast<uint32_t>(all.size())), all.size());
  return all;
}

struct Block {
  uint8_t code;
  Bytes data;  // inflated and unfiltered
};

// Every block between its descriptor's position and the next one (the last up to the file end).
std::vector<Block> ReadBack(CBlockStream& stream, CWin32File& file) {
  Bytes all = FileBytes(file);
  std::vector<std::pair<uint8_t, uint64_t>> descs;
  uint8_t code = 0;
  CInt64Value pos;
  stream.ResetDescriptors();
  while (stream.NextDescriptor(code, pos)) descs.emplace_back(code, pos.ToU64());
  std::vector<Block> blocks;
  for (size_t k = 0; k < descs.size(); ++k) {
    uint64_t end = k + 1 < descs.size() ? descs[k + 1].second : all.size();
    Bytes packed(all.begin() + static_cast<long>(descs[k].second), all.begin() + static_cast<long>(end));
    EXPECT_GE(packed.size(), 2u);
    EXPECT_EQ(packed[0], 0x68);  // deflate with a 16 KB window
    EXPECT_EQ(packed[1], 0x81);  // default level
    Bytes plain = Inflate14(packed, stream.GetBlockSize());
    EXPECT_EQ(plain.size(), stream.GetBlockSize());
    blocks.push_back({descs[k].first, Unfilter(descs[k].first, plain)});
  }
  return blocks;
}

Bytes Random(size_t n, unsigned seed) {
  std::mt19937 gen(seed);
  Bytes b(n);
  for (auto& x : b) x = static_cast<uint8_t>(gen());
  return b;
}

TEST(CBlockStream, DataComesBackBlockByBlockZeroPadded) {
  for (uint32_t blockSize : {2048u, 16384u}) {
    CWin32File file;
    ASSERT_TRUE(file.OpenTemporary());
    ASSERT_TRUE(file.Write("HDR", 3));  // descriptors hold absolute file positions
    CBlockStream stream(blockSize, false, &file);
    Bytes input;
    for (size_t i = 0; i < 2 * blockSize + 100; ++i) input.push_back(static_cast<uint8_t>((i * 7) ^ (i >> 5)));
    ASSERT_TRUE(stream.Write(input.data(), 1000));
    ASSERT_TRUE(stream.Write(input.data() + 1000, input.size() - 1000));
    ASSERT_TRUE(stream.Flush());
    EXPECT_EQ(stream.GetBlockCount(), 3u);
    std::vector<Block> blocks = ReadBack(stream, file);
    ASSERT_EQ(blocks.size(), 3u);
    Bytes joined;
    for (const Block& b : blocks) joined.insert(joined.end(), b.data.begin(), b.data.end());
    Bytes expected = input;
    expected.resize(3 * blockSize, 0);
    EXPECT_EQ(joined, expected);
    CInt64Value size;
    ASSERT_TRUE(file.GetSize(size));
    EXPECT_EQ(stream.GetCompressedTotal(), size.GetLow() - 3);
  }
}

TEST(CBlockStream, BlockBoundaries) {
  CWin32File file;
  ASSERT_TRUE(file.OpenTemporary());
  CBlockStream stream(2048, false, &file);
  EXPECT_TRUE(stream.Flush());  // nothing written: nothing flushed, no descriptors
  uint8_t code = 0;
  CInt64Value pos;
  EXPECT_FALSE(stream.NextDescriptor(code, pos));
  EXPECT_FALSE(stream.Write(nullptr, 0));
  EXPECT_TRUE(stream.Write("", 0));

  Bytes one(2048, 'a');
  ASSERT_TRUE(stream.Write(one.data(), one.size()));
  ASSERT_TRUE(stream.Flush());
  EXPECT_EQ(stream.GetBlockCount(), 1u);

  stream.Reset();
  EXPECT_EQ(stream.GetBlockCount(), 0u);
  EXPECT_EQ(stream.GetCompressedTotal(), 0u);
  EXPECT_FALSE(stream.NextDescriptor(code, pos));
  one.push_back('b');
  CWin32File file2;
  ASSERT_TRUE(file2.OpenTemporary());
  CBlockStream stream2(2048, false, &file2);
  ASSERT_TRUE(stream2.Write(one.data(), one.size()));
  ASSERT_TRUE(stream2.Flush());
  std::vector<Block> blocks = ReadBack(stream2, file2);
  ASSERT_EQ(blocks.size(), 2u);
  Bytes second(2048, 0);
  second[0] = 'b';
  EXPECT_EQ(blocks[1].data, second);
}

TEST(CBlockStream, LargeWritesGiveTheSameFileAsSmallOnes) {
  // A write spanning many blocks compresses them side by side; the file, the descriptors and the
  // counts after every write must be what a piece-by-piece fill gives. The pieces cross block
  // boundaries in every way: from an empty or part-filled buffer, ending on a boundary (that
  // block stays buffered) and past the most blocks one batch holds.
  struct Case {
    uint32_t blockSize;
    std::vector<size_t> pieces;
  };
  const size_t batch = CBlockStream::kBatchBlocks;
  const std::vector<Case> cases = {
      {16384, {16384 * 3}},
      {16384, {16384 * 3 + 1, 100, 16384 * 2 - 100}},
      {16384, {5000, 16384 * (batch + 5) + 17, 3}},
      {2048, {2048 * (2 * batch + 1)}},
      {2048, {1, 2047, 2048 * 9, 2048 * 8 + 1000}},
  };
  for (const Case& c : cases) {
    size_t total = 0;
    for (size_t n : c.pieces) total += n;
    // Bytes with plane structure and noise, so the filters do not all tie.
    Bytes input = Random(total, 5);
    for (size_t i = 0; i < total; i += 2) input[i] = static_cast<uint8_t>(i / 512);
    CWin32File big, small;
    ASSERT_TRUE(big.OpenTemporary() && small.OpenTemporary());
    CBlockStream bigStream(c.blockSize, false, &big), smallStream(c.blockSize, false, &small);
    size_t at = 0;
    for (size_t n : c.pieces) {
      ASSERT_TRUE(bigStream.Write(input.data() + at, n));
      for (size_t k = 0; k < n; k += 1000) {
        ASSERT_TRUE(smallStream.Write(input.data() + at + k, std::min<size_t>(1000, n - k)));
      }
      at += n;
      EXPECT_EQ(bigStream.GetBlockCount(), smallStream.GetBlockCount()) << c.blockSize << " at " << at;
      EXPECT_EQ(bigStream.GetCompressedTotal(), smallStream.GetCompressedTotal()) << c.blockSize << " at " << at;
    }
    ASSERT_TRUE(bigStream.Flush() && smallStream.Flush());
    EXPECT_EQ(bigStream.GetBlockCount(), (total + c.blockSize - 1) / c.blockSize);
    EXPECT_EQ(FileBytes(big), FileBytes(small)) << c.blockSize;
    std::vector<Block> blocks = ReadBack(bigStream, big), expected = ReadBack(smallStream, small);
    ASSERT_EQ(blocks.size(), expected.size());
    Bytes joined;
    for (size_t k = 0; k < blocks.size(); ++k) {
      EXPECT_EQ(blocks[k].code, expected[k].code) << k;
      joined.insert(joined.end(), blocks[k].data.begin(), blocks[k].data.end());
    }
    joined.resize(total);
    EXPECT_EQ(joined, input);
  }
}

TEST(CBlockStream, BlockSizesThatCannotHoldAFilteredBlockFail) {
  CWin32File file;
  ASSERT_TRUE(file.OpenTemporary());
  const Bytes data(20, 'x');
  // A block of 0 bytes never has room for a byte: the write must fail, not spin.
  CBlockStream empty(0, false, &file);
  EXPECT_FALSE(empty.Write(data.data(), data.size()));
  EXPECT_TRUE(empty.Write(data.data(), 0));
  // 12 bytes do not split into 8-byte planes: the write is refused before anything is taken
  // or recorded, so a flush has nothing to write.
  CBlockStream odd(12, false, &file);
  EXPECT_FALSE(odd.Write(data.data(), data.size()));
  EXPECT_FALSE(odd.Write(data.data(), 1));
  EXPECT_TRUE(odd.Flush());
  uint8_t code = 0;
  CInt64Value pos;
  EXPECT_FALSE(odd.NextDescriptor(code, pos));
  EXPECT_EQ(odd.GetBlockCount(), 0u);
  EXPECT_EQ(file.Tell().ToU64(), 0u);
}

TEST(CBlockStream, WithoutFileOnlyCounts) {
  CBlockStream stream(2048, true, nullptr);
  Bytes data = Random(5000, 1);
  ASSERT_TRUE(stream.Write(data.data(), data.size()));
  ASSERT_TRUE(stream.Flush());
  EXPECT_EQ(stream.GetBlockCount(), 3u);
  EXPECT_GT(stream.GetCompressedTotal(), 4000u);  // random bytes do not shrink
  EXPECT_TRUE(stream.GetWideCharacters());
  uint8_t code = 0;
  CInt64Value pos;
  EXPECT_FALSE(stream.NextDescriptor(code, pos));
}

TEST(CBlockStream, ABlockIsAZlibStreamByteForByteAsTheLibraryFramesIt) {
  // The blocks are deflated raw and framed by the stream; each must be what zlib makes with its
  // own header and checksum at the book's settings, for constant, text and noise input.
  Bytes text;
  for (size_t i = 0; text.size() < 16384; ++i) {
    const std::string word = "segment " + std::to_string(i % 97) + " of the news ";
    text.insert(text.end(), word.begin(), word.end());
  }
  text.resize(16384);
  for (const Bytes& input : {Bytes(2048, 0), Bytes(2048, 0xA5), text, Random(16384, 9), Random(2048, 4)}) {
    CWin32File file;
    ASSERT_TRUE(file.OpenTemporary());
    CBlockStream stream(static_cast<uint32_t>(input.size()), false, &file);
    ASSERT_TRUE(stream.Write(input.data(), input.size()) && stream.Flush());
    const Packed expected = SmallestOfTheFilters(input);
    EXPECT_EQ(FileBytes(file), expected.bytes) << input.size();
    std::vector<Block> back = ReadBack(stream, file);
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(back[0].code, DescriptorCodeForFilter(expected.filter)) << input.size();
  }
}

TEST(CBlockStream, TheSmallestFilterWinsAndTiesKeepTheEarlier) {
  struct Case {
    const char* name;
    Bytes block;
  };
  Bytes r = Random(2048, 7);
  Bytes pairs(2048, 0), quads(2048, 0), octets(2048, 0), counters(2048, 0);
  for (size_t i = 0; i < 2048; i += 2) pairs[i] = r[i];
  for (size_t i = 0; i < 2048; i += 4) quads[i + 3] = r[i];
  for (size_t i = 0; i < 2048; i += 8) octets[i + 7] = r[i];
  for (size_t i = 0; i < 512; ++i) {  // big-endian u32 counters with noisy low bytes
    uint32_t v = static_cast<uint32_t>(i * 40503u);
    counters[4 * i] = 0;
    counters[4 * i + 1] = static_cast<uint8_t>(v >> 24);
    counters[4 * i + 2] = static_cast<uint8_t>(v >> 16);
    counters[4 * i + 3] = static_cast<uint8_t>(v >> 8);
  }
  const std::vector<Case> cases = {
      {"zeros", Bytes(2048, 0)}, {"pairs", pairs}, {"quads", quads}, {"octets", octets},
      {"counters", counters},    {"random", r},
  };
  for (const Case& c : cases) {
    CWin32File file;
    ASSERT_TRUE(file.OpenTemporary());
    CBlockStream stream(2048, false, &file);
    ASSERT_TRUE(stream.Write(c.block.data(), c.block.size()));
    ASSERT_TRUE(stream.Flush());
    std::vector<Block> blocks = ReadBack(stream, file);
    ASSERT_EQ(blocks.size(), 1u);
    EXPECT_EQ(blocks[0].data, c.block) << c.name;

    const Packed best = SmallestOfTheFilters(c.block);
    EXPECT_EQ(blocks[0].code, DescriptorCodeForFilter(best.filter)) << c.name;
    EXPECT_EQ(stream.GetCompressedTotal(), best.bytes.size()) << c.name;
  }
}

TEST(CBlockStream, BatchesOnThePoolGiveTheBytesOfTheRuleBlockByBlock) {
  // More than a batch of blocks of every kind (constant, text, plane-structured, noise): the
  // file must be, block by block, the smallest of the four filtered deflates, ties to the
  // earlier filter, exactly as one block at a time on one thread makes it.
  const size_t blockSize = 16384, blocks = CBlockStream::kBatchBlocks + 9;
  Bytes input;
  for (size_t k = 0; k < blocks; ++k) {
    Bytes block(blockSize, static_cast<uint8_t>(k % 3 == 0 ? 0 : 0x5A));
    if (k % 4 == 1) {
      const char* words[] = {"news ", "of ", "the ", "day ", "market "};
      for (size_t i = 0; i < blockSize;) {
        for (const char* c = words[(i * 7 + k) % 5]; *c != 0 && i < blockSize; ++c) block[i++] = static_cast<uint8_t>(*c);
      }
    } else if (k % 4 == 2) {
      Bytes r = Random(blockSize, static_cast<unsigned>(k));
      for (size_t i = 0; i < blockSize; i += 4) block[i + 3] = r[i];
    } else if (k % 4 == 3 && k % 3 != 0) {
      block = Random(blockSize, static_cast<unsigned>(k));
    }
    input.insert(input.end(), block.begin(), block.end());
  }
  input.resize(input.size() - 100);  // the last block is padded
  CWin32File file;
  ASSERT_TRUE(file.OpenTemporary());
  CBlockStream stream(blockSize, false, &file);
  ASSERT_TRUE(stream.Write(input.data(), input.size()) && stream.Flush());

  Bytes expected;
  std::vector<uint8_t> codes;
  input.resize(blocks * blockSize, 0);
  for (size_t k = 0; k < blocks; ++k) {
    const Packed best = SmallestOfTheFilters(
        Bytes(input.begin() + static_cast<long>(k * blockSize), input.begin() + static_cast<long>((k + 1) * blockSize)));
    expected.insert(expected.end(), best.bytes.begin(), best.bytes.end());
    codes.push_back(DescriptorCodeForFilter(best.filter));
  }
  EXPECT_EQ(FileBytes(file), expected);
  std::vector<Block> back = ReadBack(stream, file);
  ASSERT_EQ(back.size(), blocks);
  for (size_t k = 0; k < blocks; ++k) EXPECT_EQ(back[k].code, codes[k]) << k;
}

TEST(CBlockStream, EveryBlockSizeFiltersAsTheReaderUndoes) {
  // The planes are made by splitting even and odd offsets, sixteen bytes at a time where the
  // processor allows: block sizes that are multiples of 8 but not of 32 (and the book's own)
  // must give, block by block, the rule's choice among the reader's filters.
  for (uint32_t blockSize : {8u, 16u, 24u, 40u, 72u, 264u, 2056u, 2048u}) {
    Bytes input = Random(blockSize * 5 + 3, blockSize);
    for (size_t i = 0; i < input.size(); i += 4) input[i] = static_cast<uint8_t>(i / 64);  // some plane structure
    CWin32File file;
    ASSERT_TRUE(file.OpenTemporary());
    CBlockStream stream(blockSize, false, &file);
    ASSERT_TRUE(stream.Write(input.data(), input.size()) && stream.Flush());
    input.resize(static_cast<size_t>(blockSize) * 6, 0);
    Bytes expected;
    for (size_t k = 0; k < 6; ++k) {
      const Packed best = SmallestOfTheFilters(
          Bytes(input.begin() + static_cast<long>(k * blockSize), input.begin() + static_cast<long>((k + 1) * blockSize)));
      expected.insert(expected.end(), best.bytes.begin(), best.bytes.end());
    }
    EXPECT_EQ(FileBytes(file), expected) << blockSize;
    std::vector<Block> back = ReadBack(stream, file);
    ASSERT_EQ(back.size(), 6u) << blockSize;
    for (size_t k = 0; k < 6; ++k) {
      EXPECT_TRUE(std::equal(back[k].data.begin(), back[k].data.end(), input.begin() + static_cast<long>(k * blockSize)))
          << blockSize << " block " << k;
    }
  }
}

TEST(CBlockStream, StreamsSideBySideEachGetTheirOwnBlocks) {
  // Batches are compressed on the pool while their writers go on, and their memory passes from
  // stream to stream. Several writers at once, one that helps the pool and two that give up
  // halfway (destroyed with batches in flight), in rounds that reuse the memory the others
  // left; the last batch of each, 21 blocks, is worked a filter trial at a time. Every stream
  // that is flushed must hold exactly the file its input gives alone.
  const uint32_t blockSize = 2048;
  const size_t batchBytes = CBlockStream::kBatchBlocks * blockSize;
  auto input = [&](unsigned seed) {
    Bytes b = Random(batchBytes * (CBlockStream::kBatchesInFlight + 3) + 20 * blockSize + 777, seed);
    for (size_t i = 0; i < b.size(); i += 2) b[i] = static_cast<uint8_t>(i / (700 + seed));
    return b;
  };
  auto write = [&](const Bytes& in, CWin32File& file, bool help, size_t stopAt) {
    CBlockStream stream(blockSize, false, &file);
    for (size_t at = 0; at < in.size(); at += 5000) {
      if (at >= stopAt) return false;
      if (!stream.Write(in.data() + at, std::min<size_t>(5000, in.size() - at))) return false;
      while (help && stream.Help()) {
      }
    }
    return stream.Flush() && stream.GetBlockCount() == (in.size() + blockSize - 1) / blockSize;
  };
  constexpr int kWriters = 6;
  std::vector<Bytes> inputs, alone;
  for (int w = 0; w < kWriters; ++w) {
    inputs.push_back(input(static_cast<unsigned>(w + 20)));
    CWin32File file;
    ASSERT_TRUE(file.OpenTemporary());
    ASSERT_TRUE(write(inputs.back(), file, false, SIZE_MAX));
    alone.push_back(FileBytes(file));
  }
  for (int round = 0; round < 3; ++round) {
    std::vector<CWin32File> files(kWriters);
    std::vector<int> flushed(kWriters, 0);
    std::vector<std::thread> writers;
    for (int w = 0; w < kWriters; ++w) {
      ASSERT_TRUE(files[static_cast<size_t>(w)].OpenTemporary());
      // Writers 4 and 5 stop partway, with up to kBatchesInFlight batches on the pool.
      const size_t stopAt = w < 4 ? SIZE_MAX : batchBytes * (static_cast<size_t>(w) - 1) + 100;
      writers.emplace_back([&, w, stopAt] {
        const size_t k = static_cast<size_t>(w);
        flushed[k] = write(inputs[k], files[k], w == 1, stopAt) ? 1 : 0;
      });
    }
    for (std::thread& t : writers) t.join();
    for (int w = 0; w < kWriters; ++w) {
      const size_t k = static_cast<size_t>(w);
      if (w < 4) {
        ASSERT_EQ(flushed[k], 1) << w;
        EXPECT_EQ(FileBytes(files[k]), alone[k]) << "writer " << w << " round " << round;
      } else {
        EXPECT_EQ(flushed[k], 0) << w;
      }
    }
  }
}

TEST(CWorkPool, EveryIndexOnceAlsoWhileThePoolIsBusy) {
  CWorkPool pool(3);
  std::vector<std::atomic<int>> calls(1000);
  pool.ForEach(calls.size(), [&](size_t i) { ++calls[i]; });
  for (const auto& c : calls) EXPECT_EQ(c.load(), 1);
  // Every pool thread is held by a posted task: ForEach still ends, on the calling thread.
  std::mutex gate;
  std::unique_lock<std::mutex> closed(gate);
  std::atomic<int> started{0};
  CTaskGroup blockers(pool);
  for (int i = 0; i < 3; ++i) {
    blockers.Post([&] {
      ++started;
      std::lock_guard<std::mutex> wait(gate);
    });
  }
  while (started.load() < 3) std::this_thread::yield();
  std::atomic<size_t> sum{0};
  pool.ForEach(100, [&](size_t i) { sum += i; });
  EXPECT_EQ(sum.load(), 4950u);
  closed.unlock();
  blockers.Wait();
}

TEST(CBlockStream, ObviousFilterChoices) {
  struct Case {
    Bytes block;
    uint8_t code;
  };
  Bytes r = Random(2048, 11);
  Bytes pairs(2048, 0);
  for (size_t i = 0; i < 2048; i += 2) pairs[i + 1] = r[i];
  // A constant block compresses alike under every filter, so no filter stays.
  for (const Case& c : {Case{Bytes(2048, 0), kBlockNoFilter}, Case{Bytes(2048, 0x5A), kBlockNoFilter}}) {
    CWin32File file;
    ASSERT_TRUE(file.OpenTemporary());
    CBlockStream filed(2048, false, &file);
    ASSERT_TRUE(filed.Write(c.block.data(), c.block.size()) && filed.Flush());
    EXPECT_EQ(ReadBack(filed, file)[0].code, c.code);
  }
  // Noise in every other byte: some plane filter must beat the unfiltered block.
  CWin32File file;
  ASSERT_TRUE(file.OpenTemporary());
  CBlockStream filed(2048, false, &file);
  ASSERT_TRUE(filed.Write(pairs.data(), pairs.size()) && filed.Flush());
  EXPECT_NE(ReadBack(filed, file)[0].code, kBlockNoFilter);
}

TEST(BlockFilters, DescriptorCodes) {
  struct Case {
    int filter;
    uint8_t code;
  };
  for (const Case& c : {Case{0, 3}, Case{1, 0}, Case{2, 1}, Case{3, 2}, Case{4, 15}, Case{-1, 15}}) {
    EXPECT_EQ(DescriptorCodeForFilter(c.filter), c.code) << c.filter;
  }
  // The two plane layouts the reader undoes, on values it can tell apart.
  EXPECT_EQ(Filter(1, Bytes{1, 2, 3, 4, 5, 6}), (Bytes{2, 4, 6, 1, 3, 5}));  // odd offsets first
  EXPECT_EQ(Filter(2, Bytes{0x11, 0x12, 0x13, 0x14, 0x21, 0x22, 0x23, 0x24}),
            (Bytes{0x11, 0x21, 0x12, 0x22, 0x13, 0x23, 0x14, 0x24}));
  const Bytes data = Random(64, 3);
  for (int f = 1; f <= 3; ++f) EXPECT_EQ(Unfilter(DescriptorCodeForFilter(f), Filter(f, data)), data) << f;
}

}  // namespace
}  // namespace cv::bookc
