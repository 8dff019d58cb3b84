// The eleven RAPI exports of libCorvaneSync.so.
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "handheld/host/Device.h"
#include "handheld/sync/ArticleSyncStream.h"
#include "handheld/sync/DeviceStoreWriter.h"
#include "platform/rapi/RapiExtension.h"
#include "platform/rapi/TextCodec.h"
#include "platform/registry.h"

// Decodes byte blocks sent by a RAPI caller, runs them against the handheld's article store, clock
// or card list, and encodes any answer as little-endian bytes. An export first takes ownership of
// its input block and clears its outputs, so an early return already leaves a valid empty answer.
// Store calls carry the data root as the tail of the input, after any fixed part, and go through
// WithStore, which opens a store for that one call. The return value is 0 on every path, so a
// caller can learn the outcome only from the output block.
#define CV_EXPORT extern "C" __attribute__((visibility("default")))

using cv::handheld::CDeviceStoreWriter;
using cv::handheld::DeviceRoot;

// Declared ahead of its definition because Device() takes its address.
CV_EXPORT int GetVersionInfo(uint32_t, uint8_t*, uint32_t*, uint8_t**, IRAPIStream*);

namespace {

// Sent low byte first as 0D 01 17 00: 13 in the first byte, 1 in the second, 23 in the upper half.
constexpr uint32_t kVersion = 0x0017010D;  // protocol 13, 1, 23
// Five 4-byte fields plus 260 UTF-16 units: 20 + 520 = 540.
constexpr size_t kFlashCardEntrySize = 540;
constexpr size_t kCardNameChars = 260;

// Lets a unique_ptr release the input block on every return path. The exports own that block, so
// nothing may keep a pointer into it after the call.
struct LocalDeleter {
  void operator()(uint8_t* p) const { CvLocalFree(p); }
};
using Input = std::unique_ptr<uint8_t, LocalDeleter>;

// Assembles the value bytewise, so p needs neither alignment nor a little-endian host; the caller
// must have checked that four bytes are there.
uint32_t Dword(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

void PutDword(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}

// Holds the caller's two result pointers, either of which may be null. Set publishes block and
// size together, or leaves the null and 0 from the constructor when there are no bytes or the
// allocation fails. A published block is not freed here: it passes to the caller.
class Output {
 public:
  Output(uint32_t* size, uint8_t** block) : size_(size), block_(block) {
    if (size_) *size_ = 0;
    if (block_) *block_ = nullptr;
  }
  void Set(const std::vector<uint8_t>& bytes) {
    if (!size_ || !block_ || bytes.empty()) return;
    uint8_t* block = CvLocalAlloc(bytes.size());
    if (!block) return;
    std::memcpy(block, bytes.data(), bytes.size());
    *block_ = block;
    *size_ = uint32_t(bytes.size());
  }

 private:
  uint32_t* size_;
  uint8_t** block_;
};

void Append(std::vector<uint8_t>& out, uint32_t v) {
  // The old size is kept as an offset, since resize may move the buffer.
  size_t at = out.size();
  out.resize(at + 4);
  PutDword(out.data() + at, v);
}

// The data root that fills the input after a fixed part: UTF-16, non-empty, even length.
std::optional<std::u16string> RootAfter(const uint8_t* in, uint64_t size, uint64_t fixed) {
  // The size test also keeps the subtraction below from wrapping. With fixed = 4, a size of 10
  // leaves 6 bytes, a root of three units, while sizes 4 and 9 are refused.
  if (!in || size <= fixed) return std::nullopt;
  uint64_t bytes = size - fixed;
  if (bytes % 2) return std::nullopt;
  return cv::rapi::Utf16FromBytes(in + fixed, size_t(bytes));
}

std::optional<DeviceRoot> Device() {
  // The address of a function in this library tells DeviceRoot which loaded library to start from.
  auto device = DeviceRoot::OfLoadedLibrary(reinterpret_cast<const void*>(&GetVersionInfo));
  if (device) device->UseRegistry();
  return device;
}

// Opens the article database under the data root that follows the input's fixed part and hands
// it to use; false (and use not called) when the root, the handheld or the database is missing.
template <typename Use>
bool WithStore(const uint8_t* in, uint64_t size, uint64_t fixed, Use&& use) {
  auto root = RootAfter(in, size, fixed);
  auto device = Device();
  if (!root || !device) return false;
  // Lives only in this scope, so results must leave through variables that use captures by
  // reference. It runs before WithStore returns, which keeps such captures valid.
  CDeviceStoreWriter store(*device);
  if (store.Open(*root) != 0) return false;
  use(store);
  return true;
}

}  // namespace

CV_EXPORT int GetVersionInfo(uint32_t, uint8_t* pIn, uint32_t* pcbOut, uint8_t** ppOut, IRAPIStream*) {
  Input input(pIn);
  Output out(pcbOut, ppOut);
  std::vector<uint8_t> bytes;
  Append(bytes, kVersion);
  out.Set(bytes);
  return 0;
}

CV_EXPORT int GetFlashCardList(uint32_t, uint8_t* pIn, uint32_t* pcbOut, uint8_t** ppOut, IRAPIStream*) {
  Input input(pIn);
  Output out(pcbOut, ppOut);
  auto device = Device();
  if (!device) return 0;
  auto cards = cv::handheld::EnumerateFlashCards(*device);
  // The reversed copy sets the order in which entries are sent.
  std::vector<cv::handheld::FlashCard> collected(cards.rbegin(), cards.rend());
  // Folders named under \Drivers\Builtin are built-in storage, not removable cards.
  if (auto builtin = cv::reg::Key::Open(cv::reg::Root::LocalMachine, "Drivers\\Builtin", false)) {
    for (const std::string& sub : builtin->SubKeyNames()) {
      auto key = cv::reg::Key::Open(cv::reg::Root::LocalMachine, "Drivers\\Builtin\\" + sub, false);
      auto folder = key ? key->GetString("FolderName") : std::nullopt;
      if (!folder || folder->size() > 520) continue;
      std::erase_if(collected, [&](const cv::handheld::FlashCard& c) { return c.name == *folder; });
    }
  }
  // Zero-filled, so unknown space reads as 0 and the name's unused tail is already zero.
  std::vector<uint8_t> bytes(collected.size() * kFlashCardEntrySize, 0);
  for (size_t i = 0; i < collected.size(); ++i) {
    uint8_t* e = bytes.data() + i * kFlashCardEntrySize;
    const auto& card = collected[i];
    PutDword(e, card.attributes);
    if (card.spaceKnown) {
      // Each 64-bit size goes out high half first: 8 GiB is sent as 2, then 0.
      PutDword(e + 4, uint32_t(card.totalBytes >> 32));
      PutDword(e + 8, uint32_t(card.totalBytes));
      PutDword(e + 12, uint32_t(card.freeBytesToCaller >> 32));
      PutDword(e + 16, uint32_t(card.freeBytesToCaller));
    }
    // Cut to 259 units so that at least one zero unit ends the name inside its 520 bytes.
    std::u16string name = cv::rapi::Utf8ToUtf16(card.name).substr(0, kCardNameChars - 1);
    std::string wire = cv::rapi::Utf16Bytes(name);
    std::memcpy(e + 20, wire.data(), wire.size());
  }
  out.Set(bytes);
  return 0;
}

CV_EXPORT int GetUserDeletedArticles(uint32_t cbIn, uint8_t* pIn, uint32_t* pcbOut, uint8_t** ppOut, IRAPIStream*) {
  Input input(pIn);
  Output out(pcbOut, ppOut);
  std::vector<uint32_t> ids;
  bool read = false;
  WithStore(pIn, cbIn, 0, [&](CDeviceStoreWriter& store) { read = store.GetUserDeletedIds(ids) == 0; });
  // A failed read gives the same empty answer as a list without ids.
  if (!read) return 0;
  std::vector<uint8_t> bytes;
  for (uint32_t id : ids) Append(bytes, id);
  out.Set(bytes);
  return 0;
}

CV_EXPORT int GetIDList(uint32_t cbIn, uint8_t* pIn, uint32_t* pcbOut, uint8_t** ppOut, IRAPIStream*) {
  Input input(pIn);
  Output out(pcbOut, ppOut);
  std::vector<uint32_t> ids, times, flags;
  bool scanned = false;
  WithStore(pIn, cbIn, 0, [&](CDeviceStoreWriter& store) {
    if (!store.BeginIdScan()) return;
    scanned = true;
    uint32_t id = 0, time = 0, flag = 0;
    while (store.ReadNextIdEntry(id, time, flag)) {
      ids.push_back(id);
      times.push_back(time);
      flags.push_back(flag);
    }
  });
  if (!scanned) return 0;
  const size_t n = ids.size();
  // At least one word even for no articles, so an empty store answers with 8 zero bytes while a
  // failed scan answers with nothing. Entry 32 falls in word 1, bit 0.
  std::vector<uint32_t> bitmap(n == 0 ? 1 : (n + 31) / 32, 0);
  for (size_t i = 0; i < n; ++i)
    if (flags[i]) bitmap[i / 32] |= 1u << (i % 32);
  std::vector<uint8_t> bytes;
  Append(bytes, uint32_t(n));
  for (uint32_t v : ids) Append(bytes, v);
  for (uint32_t v : times) Append(bytes, v);
  // A third array of n zeros keeps the layout SetReadFlags also expects: ids, times, one unused
  // array, bitmap.
  for (size_t i = 0; i < n; ++i) Append(bytes, 0);
  for (uint32_t v : bitmap) Append(bytes, v);
  out.Set(bytes);
  return 0;
}

CV_EXPORT int SetReadFlags(uint32_t cbIn, uint8_t* pIn, uint32_t* pcbOut, uint8_t** ppOut, IRAPIStream*) {
  Input input(pIn);
  Output out(pcbOut, ppOut);
  if (!pIn || cbIn < 4) return 0;
  // 64-bit arithmetic: a count near 2^32 must not wrap the length check.
  const uint64_t n = Dword(pIn);
  // Counts n / 32 + 1 bitmap words, one more than GetIDList sends when n is a nonzero multiple of
  // 32. For n = 32 this is 4 + 4 * (96 + 2) = 396 bytes. The check below must precede the
  // allocation and reads sized by n.
  const uint64_t fixed = 4 + 4 * (3 * n + n / 32 + 1);
  if (cbIn <= fixed) return 0;
  const uint8_t* ids = pIn + 4;
  const uint8_t* times = ids + 4 * n;
  // Steps over the times and the unused array, 4 * n bytes each.
  const uint8_t* bitmap = times + 8 * n;
  std::vector<cv::handheld::DeviceReadEntry> entries(n);
  for (uint64_t i = 0; i < n; ++i) {
    entries[i].articleId = Dword(ids + 4 * i);
    entries[i].readTime = Dword(times + 4 * i);
    // Keeps the bit in place, so a set flag is any nonzero value: entry 5 yields 32, not 1.
    entries[i].readValue = Dword(bitmap + 4 * (i / 32)) & (1u << (i % 32));
  }
  WithStore(pIn, cbIn, fixed, [&](CDeviceStoreWriter& store) { store.ApplyReadFlags(entries); });
  return 0;
}

CV_EXPORT int SetSysTime(uint32_t cbIn, uint8_t* pIn, uint32_t* pcbOut, uint8_t** ppOut, IRAPIStream*) {
  Input input(pIn);
  Output out(pcbOut, ppOut);
  namespace clk = cv::handheld::clock;
  if (!pIn || cbIn < clk::kTimeZoneInfoSize + clk::kSystemTimeSize) return 0;
  auto device = Device();
  uint32_t result = 0;
  // The clock is set only after the time zone succeeded, and the answer is 1 only when both did.
  // Input that is too short gets no answer at all, rather than 0.
  if (device && clk::SetTimeZone(pIn, clk::kTimeZoneInfoSize))
    result = clk::SetSystemTime(pIn + clk::kTimeZoneInfoSize, clk::kSystemTimeSize) ? 1 : 0;
  std::vector<uint8_t> bytes;
  Append(bytes, result);
  out.Set(bytes);
  return 0;
}

CV_EXPORT int DeleteArticles(uint32_t cbIn, uint8_t* pIn, uint32_t* pcbOut, uint8_t** ppOut, IRAPIStream*) {
  Input input(pIn);
  Output out(pcbOut, ppOut);
  if (!pIn || cbIn < 4) return 0;
  const uint64_t n = Dword(pIn);
  // In 32 bits a count of 0x40000000 would make 4 * n wrap to 0 and pass the length check.
  const uint64_t fixed = 4 + 4 * n;
  if (cbIn <= fixed) return 0;
  std::vector<uint32_t> ids(n);
  for (uint64_t i = 0; i < n; ++i) ids[i] = Dword(pIn + 4 + 4 * i);
  WithStore(pIn, cbIn, fixed, [&](CDeviceStoreWriter& store) { store.DeleteArticles(ids); });
  return 0;
}

CV_EXPORT int ClearUserDeletedArticles(uint32_t cbIn, uint8_t* pIn, uint32_t* pcbOut, uint8_t** ppOut, IRAPIStream*) {
  Input input(pIn);
  Output out(pcbOut, ppOut);
  WithStore(pIn, cbIn, 0, [](CDeviceStoreWriter& store) { store.ClearUserDeleted(); });
  return 0;
}

CV_EXPORT int SetSortOrder(uint32_t cbIn, uint8_t* pIn, uint32_t* pcbOut, uint8_t** ppOut, IRAPIStream*) {
  Input input(pIn);
  Output out(pcbOut, ppOut);
  // Reading four bytes is valid here because WithStore calls this only for non-null input longer
  // than 4.
  WithStore(pIn, cbIn, 4, [&](CDeviceStoreWriter& store) { store.SetSortMode(Dword(pIn)); });
  return 0;
}

CV_EXPORT int SyncArticle(uint32_t cbIn, uint8_t* pIn, uint32_t* pcbOut, uint8_t** ppOut, IRAPIStream* stream) {
  Input input(pIn);
  Output out(pcbOut, ppOut);
  if (!stream) return 0;
  // The store stays open for the whole exchange and closes when the stream run returns.
  WithStore(pIn, cbIn, 0, [&](CDeviceStoreWriter& store) { cv::handheld::RunArticleSyncStream(store, *stream); });
  return 0;
}

// The handheld host has no screen: the message box is its log line.
CV_EXPORT int CvMessageBox(uint32_t cbIn, uint8_t* pIn, uint32_t* pcbOut, uint8_t** ppOut, IRAPIStream*) {
  Input input(pIn);
  Output out(pcbOut, ppOut);
  if (!pIn || cbIn == 0) return 0;
  std::string text = cv::rapi::Utf16ToUtf8(cv::rapi::Utf16FromBytes(pIn, cbIn));
  std::fprintf(stderr, "[message box, stop] %s\n", text.c_str());
  return 0;
}
