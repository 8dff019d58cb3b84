// SCRIPTDATA.dat and SCRIPT_CATEGORY_DATA.txt: their byte layouts and the registry's load and save.
#include <cstdlib>
#include <cstring>
#include <set>

#include "platform/paths.h"
#include "update/ScriptNames.h"
#include "update/ScriptRegistry.h"

namespace cv::update {

namespace {

// The low byte goes first whatever the machine's byte order: 3,499 (0x0DAB) is written as AB 0D 00
// 00.
void PutU32(std::string* out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out->push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

void PutText(std::string* out, const std::string& text) {
  // A longer text would make the whole file unreadable from this record on; the cut keeps it
  // loadable (the texts are names, icon paths and addresses, far below the limit in practice).
  const size_t n = std::min<size_t>(text.size(), kMaxScriptDataText);
  // The size word states the cut length, not text.size(); otherwise the reader would take the
  // following fields for text.
  PutU32(out, static_cast<uint32_t>(n));
  out->append(text, 0, n);
}

// The leading 4 is the size word that Reader::Number checks. The value 24 becomes 04 00 00 00 18
// 00 00 00.
void PutNumber(std::string* out, uint32_t v) {
  PutU32(out, 4);
  PutU32(out, v);
}

void PutByte(std::string* out, uint8_t v) {
  PutU32(out, 1);
  out->push_back(static_cast<char>(v));
}

// Bounded reading over the file's bytes.
class Reader {
 public:
  // The reader keeps only a view, so the bytes must outlive it.
  explicit Reader(std::string_view bytes) : bytes_(bytes) {}
  size_t Pos() const { return pos_; }
  // This cannot wrap below zero, because pos_ moves forward only after a check that enough bytes
  // are left.
  size_t Left() const { return bytes_.size() - pos_; }
  bool U32(uint32_t* v) {
    if (Left() < 4) return false;
    *v = 0;
    // The cast to unsigned char comes first: where char is signed, a byte such as 0xAB would
    // otherwise be extended with ones and spoil the higher bytes.
    for (int i = 0; i < 4; ++i) *v |= static_cast<uint32_t>(static_cast<unsigned char>(bytes_[pos_ + i])) << (8 * i);
    pos_ += 4;
    return true;
  }
  bool Text(std::string* text, std::string* why) {
    uint32_t n = 0;
    if (!U32(&n)) return Fail(why, "the file ends inside a text's size");
    // The limit is tested before the remaining length, so a nonsensical size is reported as such
    // and not as a file that ends early.
    if (n > kMaxScriptDataText) return Fail(why, "a text of " + std::to_string(n) + " bytes");
    if (Left() < n) return Fail(why, "the file ends inside a text");
    text->assign(bytes_.substr(pos_, n));
    pos_ += n;
    return true;
  }
  bool Number(uint32_t* v, std::string* why) {
    uint32_t size = 0;
    if (!U32(&size)) return Fail(why, "the file ends inside a number's size");
    // A wrong size word shows that the reader is out of step with the layout, and nothing after it
    // could be trusted to start where a field starts.
    if (size != 4) return Fail(why, "a number field of size " + std::to_string(size));
    if (!U32(v)) return Fail(why, "the file ends inside a number");
    return true;
  }
  bool Byte(uint8_t* v, std::string* why) {
    uint32_t size = 0;
    if (!U32(&size)) return Fail(why, "the file ends inside a byte field's size");
    if (size != 1) return Fail(why, "a byte field of size " + std::to_string(size));
    if (Left() < 1) return Fail(why, "the file ends inside a byte field");
    *v = static_cast<uint8_t>(bytes_[pos_++]);
    return true;
  }

 private:
  // Returning false lets a caller set the message and leave in one statement. why must not be
  // null.
  static bool Fail(std::string* why, std::string text) {
    *why = std::move(text);
    return false;
  }
  std::string_view bytes_;
  size_t pos_ = 0;
};

// The caller has read the key already. The || chain reads the fields in file order and stops at
// the first failure, so its order must match EncodeScriptData. After a failure *r is only partly
// filled and must be dropped.
bool ReadRecord(Reader& in, const std::string& key, ScriptRecord* r, std::string* why) {
  r->key = key;
  uint32_t enabled, images, reserved, period;
  if (!in.Text(&r->name, why) || !in.Text(&r->lozenge, why) || !in.Text(&r->siteUrl, why) ||
      !in.Number(&enabled, why) || !in.Number(&images, why) || !in.Number(&reserved, why) ||
      !in.Number(&r->colour, why) || !in.Number(&r->lastUpdateTime, why) || !in.Number(&r->reservedTime, why) ||
      !in.Number(&period, why) || !in.Byte(&r->hotKey, why) || !in.Byte(&r->categoryId, why)) {
    return false;
  }
  r->enabled = static_cast<int32_t>(enabled);
  r->downloadImages = static_cast<int32_t>(images);
  r->reserved = static_cast<int32_t>(reserved);
  r->updatePeriod = static_cast<int32_t>(period);
  // The load corrections.
  if (r->colour == kLegacyNoColour) r->colour = 0;
  if (r->reservedTime < 1000000000u) r->reservedTime = 0;
  // A stored FF FF FF FF has become -1 by now, so the test below zero is needed as well as the
  // upper limit.
  if (r->updatePeriod > 24 || r->updatePeriod < 0) r->updatePeriod = 0;
  if (r->hotKey > 9) r->hotKey = 0;
  return true;
}

// The lines of a text file, without their CR LF or LF ends.
std::vector<std::string> Lines(std::string_view text) {
  std::vector<std::string> lines;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    // A last line without a line end still counts, and a final line end adds no empty line:
    // "a\r\nb" and "a\r\nb\r\n" both give two lines. Empty lines in between are kept, as
    // DecodeCategories finds its fields by counting lines.
    const size_t next = end == std::string_view::npos ? text.size() : end + 1;
    if (end == std::string_view::npos) end = text.size();
    size_t length = end - pos;
    if (length > 0 && text[pos + length - 1] == '\r') --length;
    lines.emplace_back(text.substr(pos, length));
    pos = next;
  }
  return lines;
}

}  // namespace

std::string OneLineText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  bool inRun = false;
  for (char c : text) {
    // Without the cast, UTF-8 bytes from 0x80 up could be negative and would pass for control
    // characters.
    const auto u = static_cast<unsigned char>(c);
    const bool control = u < 0x20 || u == 0x7F;
    if (!control) {
      out += c;
    } else if (!inRun) {
      out += ' ';  // a CR LF is one break, so one blank
    }
    // Only control characters are merged, not ordinary blanks: "A", tab, CR, LF, blank, "B" gives
    // "A", two blanks, "B".
    inRun = control;
  }
  const size_t first = out.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  return out.substr(first, out.find_last_not_of(' ') + 1 - first);
}

// No field carries a name or number, so the order of these calls is the format, and any change
// needs the same change in ReadRecord. A record with four empty texts takes 82 bytes: 4 x 4 for
// the texts, 7 x 8 for the numbers and 2 x 5 for the bytes.
std::string EncodeScriptData(const std::vector<ScriptRecord>& records) {
  std::string out(1, '\x01');
  for (const ScriptRecord& r : records) {
    PutText(&out, r.key);
    PutText(&out, r.name);
    PutText(&out, r.lozenge);
    PutText(&out, r.siteUrl);
    PutNumber(&out, static_cast<uint32_t>(r.enabled));
    PutNumber(&out, static_cast<uint32_t>(r.downloadImages));
    PutNumber(&out, static_cast<uint32_t>(r.reserved));
    PutNumber(&out, r.colour);
    PutNumber(&out, r.lastUpdateTime);
    PutNumber(&out, r.reservedTime);
    PutNumber(&out, static_cast<uint32_t>(r.updatePeriod));
    PutByte(&out, r.hotKey);
    PutByte(&out, r.categoryId);
  }
  return out;
}

// On FALSE the list still holds the whole records before the damage. Empty input counts as an
// empty list, not as an error.
BOOL DecodeScriptData(std::string_view bytes, std::vector<ScriptRecord>* records, std::string* error) {
  records->clear();
  if (bytes.empty()) return TRUE;
  Reader in(bytes.substr(1));  // the version byte is not checked
  while (in.Left() > 0) {
    // The reader starts behind the version byte, so 1 is added to give the offset in the file: the
    // first record is reported at byte 1, not 0.
    const size_t start = in.Pos() + 1;
    std::string why, key;
    ScriptRecord r;
    if (in.Left() < 4) {
      why = "the file ends inside a text's size";
    } else if (in.Text(&key, &why) && ReadRecord(in, key, &r, &why)) {
      records->push_back(std::move(r));
      continue;
    }
    if (error) *error = "damaged record at byte " + std::to_string(start) + ": " + why;
    return FALSE;
  }
  return TRUE;
}

std::string EncodeCategories(const std::vector<ScriptCategory>& categories) {
  std::string out = std::string(kCategoryVersionMark) + "1\r\n";
  for (const ScriptCategory& c : categories) {
    out += OneLineText(c.name) + "\r\n" + std::to_string(c.id) + "\r\n" + (c.shown ? "1" : "0") + "\r\n" +
           OneLineText(c.group) + "\r\n" + std::to_string(c.type) + "\r\n";
  }
  return out;
}

std::vector<ScriptCategory> DecodeCategories(std::string_view text) {
  std::vector<ScriptCategory> categories;
  const std::vector<std::string> lines = Lines(text);
  if (lines.empty()) return categories;
  // The mark may stand anywhere in the first line, and the number after it is not looked at.
  const bool current = lines[0].find(kCategoryVersionMark) != std::string::npos;
  const size_t group = current ? 5 : 3;
  for (size_t i = current ? 1 : 0; i + group <= lines.size(); i += group) {
    ScriptCategory c;
    c.name = OneLineText(lines[i]);
    c.id = std::atoi(lines[i + 1].c_str());
    c.shown = std::atoi(lines[i + 2].c_str());
    // The three-line form has neither field, so group stays empty and type stays 0.
    if (current) {
      c.group = OneLineText(lines[i + 3]);
      c.type = std::atoi(lines[i + 4].c_str());
    }
    categories.push_back(std::move(c));
  }
  return categories;
}

void CScriptRegistry::LoadScriptData(std::vector<ScriptRecord>* scripts, std::string* error) {
  std::string bytes;
  if (!scripts || !cv::paths::ReadFile(folder_ / "aml" / kScriptDataFileName, &bytes)) return;
  std::vector<ScriptRecord> read;
  std::string why;
  // A damaged file is not rejected as a whole: the error is noted and the records read before the
  // damage are used.
  if (!DecodeScriptData(bytes, &read, &why) && error) *error = std::string(kScriptDataFileName) + ": " + why;
  // Records of scripts that were deleted are dropped here and vanish at the next save.
  std::set<std::string> keys;
  for (const auto& file : cv::paths::FindFiles(ScriptsFolder(), kScriptPattern)) {
    keys.insert(ScriptKeyOf(file.filename().string()));
  }
  // The caller's list is emptied only here, after the file has been read, so an unreadable file
  // leaves it untouched.
  scripts->clear();
  for (ScriptRecord& r : read) {
    if (!r.key.empty() && keys.count(r.key)) scripts->push_back(std::move(r));
  }
}

// The list passed in is saved, which need not be scripts_; Save is the form for the attached list.
BOOL CScriptRegistry::SaveScriptData(const std::vector<ScriptRecord>& scripts, std::string* error) {
  const std::filesystem::path file = folder_ / "aml" / kScriptDataFileName;
  return cv::paths::WriteFileAtomic(file, EncodeScriptData(scripts), error) ? TRUE : FALSE;
}

BOOL CScriptRegistry::Save() { return scripts_ ? SaveScriptData(*scripts_) : FALSE; }

void CScriptRegistry::LoadCategories() {
  if (!categories_) return;
  // Unlike LoadScriptData, this empties the list before reading, so a missing file leaves no
  // categories.
  categories_->clear();
  std::string text;
  if (!cv::paths::ReadFile(folder_ / "aml" / kCategoryFileName, &text)) return;
  *categories_ = DecodeCategories(text);
}

BOOL CScriptRegistry::SaveCategories(std::string* error) {
  if (!categories_) return FALSE;
  const std::filesystem::path file = folder_ / "aml" / kCategoryFileName;
  return cv::paths::WriteFileAtomic(file, EncodeCategories(*categories_), error) ? TRUE : FALSE;
}

}  // namespace cv::update
