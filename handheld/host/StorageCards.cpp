// Storage cards of the handheld (folders marked in its registry) and the handheld clock.
#include <sys/statvfs.h>

#include <strings.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <ctime>

#include "handheld/host/Device.h"
#include "platform/registry.h"

namespace cv::handheld {

namespace {

// Where the host keeps which root folders are cards, and the clock.
constexpr const char* kCardsKey = "System\\StorageCards";
// Key of the two clock values, TimeZoneInformation and ClockOffset. The clock functions take no
// DeviceRoot and do not call UseRegistry, so the caller must have selected the handheld's registry
// first.
constexpr const char* kTimeKey = "Time";

}  // namespace

// Replaces the whole set of cards: a name missing from names loses its registry mark, though its
// folder and files stay on disk. An empty list therefore leaves no cards.
void SetStorageCards(const DeviceRoot& root, const std::vector<std::string>& names) {
  root.UseRegistry();
  if (auto system = reg::Key::Open(reg::Root::LocalMachine, "System", true)) system->DeleteSubKey("StorageCards");
  auto key = reg::Key::Open(reg::Root::LocalMachine, kCardsKey, true);
  if (!key) return;
  for (const std::string& name : names) {
    // The value's name is the card's name; StorageCardNames reads back names alone, so the number
    // 1 is only a filler.
    key->SetDWord(name, 1);
    std::error_code ec;
    fs::path folder = root.Resolve(name);
    // A folder that cannot be made is not reported. The card stays marked, and EnumerateFlashCards
    // leaves it out for as long as the folder is missing.
    if (!folder.empty()) fs::create_directories(folder, ec);
  }
}

std::vector<std::string> StorageCardNames(const DeviceRoot& root) {
  root.UseRegistry();
  auto key = reg::Key::Open(reg::Root::LocalMachine, kCardsKey, false);
  if (!key) return {};
  return key->ValueNames();
}

// Matches without regard to case, as Windows file names do. Sizes are compared first, because
// strncasecmp over the card's length alone would also accept a longer name that starts with it.
bool IsStorageCard(const DeviceRoot& root, std::string_view name) {
  for (const std::string& card : StorageCardNames(root))
    if (card.size() == name.size() && strncasecmp(card.c_str(), std::string(name).c_str(), card.size()) == 0)
      return true;
  return false;
}

std::vector<FlashCard> EnumerateFlashCards(const DeviceRoot& root) {
  std::vector<FlashCard> cards;
  for (const std::string& name : StorageCardNames(root)) {
    fs::path folder = root.Resolve(name);
    std::error_code ec;
    if (folder.empty() || !fs::is_directory(folder, ec)) continue;  // a card that is not inserted
    FlashCard card;
    card.attributes = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_TEMPORARY;
    card.name = folder.filename().string();
    struct statvfs st{};
    // When statvfs fails the card is still listed, without figures and without spaceKnown being
    // set here.
    if (statvfs(folder.c_str(), &st) == 0) {
      // Block counts are in units of f_frsize, so 1000 blocks of 4096 bytes give 4096000. The cast
      // comes before the product to keep it in 64 bits.
      card.totalBytes = uint64_t(st.f_blocks) * st.f_frsize;
      card.freeBytesToCaller = uint64_t(st.f_bavail) * st.f_frsize;
      card.spaceKnown = true;
    }
    cards.push_back(std::move(card));
  }
  std::sort(cards.begin(), cards.end(), [](const FlashCard& a, const FlashCard& b) { return a.name < b.name; });
  return cards;
}

namespace clock {

namespace {

int64_t HostNow() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// Reads the i-th little-endian 16-bit word whatever the host's byte order: bytes E8 07 give
// 0x07E8, 2024. It checks no bounds, so callers test the size first.
uint16_t Word(const uint8_t* p, size_t i) { return uint16_t(p[2 * i] | (p[2 * i + 1] << 8)); }

}  // namespace

bool SetTimeZone(const uint8_t* info, size_t size) {
  if (!info || size < kTimeZoneInfoSize) return false;
  auto key = reg::Key::Open(reg::Root::LocalMachine, kTimeKey, true);
  return key && key->Set("TimeZoneInformation",
                         {reg::ValueType::Binary, std::string(reinterpret_cast<const char*>(info), kTimeZoneInfoSize)});
}

bool SetSystemTime(const uint8_t* st, size_t size) {
  if (!st || size < kSystemTimeSize) return false;
  // Word 2 of a SYSTEMTIME is the day of the week, which is skipped because the date already
  // determines it.
  uint16_t year = Word(st, 0), month = Word(st, 1), day = Word(st, 3);
  uint16_t hour = Word(st, 4), minute = Word(st, 5), second = Word(st, 6), ms = Word(st, 7);
  if (year < 1601 || year > 30827 || month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 ||
      second > 59 || ms > 999)
    return false;
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  int64_t wanted = int64_t(timegm(&tm));
  // The host's own clock is left alone; the handheld's time is kept as a distance in seconds from
  // it, so it goes on running between calls and across restarts.
  int64_t offset = wanted - HostNow();
  std::string bytes(8, '\0');
  // Stored low byte first, in two's complement. A handheld 600 seconds behind has offset -600,
  // written as A8 FD and six FF bytes, and NowUtc puts the same number together again.
  for (int i = 0; i < 8; ++i) bytes[size_t(i)] = char((uint64_t(offset) >> (8 * i)) & 0xFF);
  auto key = reg::Key::Open(reg::Root::LocalMachine, kTimeKey, true);
  return key && key->Set("ClockOffset", {reg::ValueType::Binary, bytes});
}

int64_t NowUtc() {
  int64_t offset = 0;
  if (auto key = reg::Key::Open(reg::Root::LocalMachine, kTimeKey, false)) {
    auto v = key->Get("ClockOffset");
    // A missing value or one of another length leaves the offset at 0, so the handheld then shows
    // the host's time.
    if (v && v->data.size() == 8)
      for (int i = 0; i < 8; ++i) offset |= int64_t(uint64_t(uint8_t(v->data[size_t(i)])) << (8 * i));
  }
  return HostNow() + offset;
}

std::optional<std::string> TimeZone() {
  auto key = reg::Key::Open(reg::Root::LocalMachine, kTimeKey, false);
  if (!key) return std::nullopt;
  auto v = key->Get("TimeZoneInformation");
  if (!v) return std::nullopt;
  return v->data;
}

}  // namespace clock
}  // namespace cv::handheld
