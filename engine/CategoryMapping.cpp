// Loading the category master mapping file, looking names up, checking primary categories.
#include "engine/CategoryMapping.h"

#include "platform/paths.h"

namespace cv::engine {

namespace {

constexpr size_t npos = std::string::npos;

bool EqualNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// The mapping file is written in the script language's token rules: separators blank, TAB, ',',
// '=', '"', ':' and '/'; quoted strings with backslash escapes; "//" starts a comment.
bool IsSeparator(char c) {
  return c == ' ' || c == '\t' || c == ',' || c == '=' || c == '"' || c == ':' || c == '/';
}

// The next token at *pos (possibly empty); false at the end of the line.
bool NextToken(std::string_view line, std::string* token, size_t* pos) {
  const size_t p = *pos;
  if (p >= line.size()) return false;
  size_t q = p;
  while (q < line.size() && !IsSeparator(line[q])) ++q;
  if (q == p && line[p] == '"') {
    size_t close = p + 1;
    while (close < line.size() && !(line[close] == '"' && line[close - 1] != '\\')) ++close;
    if (close >= line.size()) {
      *token = std::string(line.substr(p));
      *pos = line.size();
    } else {
      *token = std::string(line.substr(p, close - p + 1));
      *pos = close + 1;
    }
    return true;
  }
  if (q == p && line[p] == '/' && p + 1 < line.size() && line[p + 1] == '/') {
    *token = std::string(line.substr(p));
    *pos = line.size();
    return true;
  }
  *token = std::string(line.substr(p, q - p));
  *pos = q + 1;
  return true;
}

bool IsQuoted(std::string_view token) { return token.size() >= 2 && token.front() == '"' && token.back() == '"'; }

std::string Unquote(std::string_view token) {
  if (!IsQuoted(token)) return std::string(token);
  const std::string_view inner = token.substr(1, token.size() - 2);
  std::string out;
  for (size_t i = 0; i < inner.size(); ++i) {
    if (inner[i] == '\\' && i + 1 < inner.size()) {
      const char next = inner[i + 1];
      if (next == '"' || next == '\\') {
        out += next;
        ++i;
        continue;
      }
      if (next == 'n') {
        out += '\n';
        ++i;
        continue;
      }
    }
    out += inner[i];
  }
  return out;
}

enum class Expect { kName, kFree, kPrimary, kSecondary, kRegion };

}  // namespace

int CCategoryMapping::LoadCategoryMapping(const std::filesystem::path& articlesFolder, const ErrorLog& log) {
  auto report = [&log](const std::string& text) {
    if (log) log(text);
  };
  const auto files = cv::paths::FindFiles(articlesFolder / "scripts", "CategoryMasterMapping*.txt");
  std::string data;
  if (files.empty() || !cv::paths::ReadFile(files.front(), &data)) {
    report(std::string(kCategoryOpenErrorText));
    return kCategoryFileError;
  }

  bool anyError = false;
  int lineNo = 0;
  for (size_t start = 0; start < data.size();) {
    size_t end = data.find('\n', start);
    if (end == npos) end = data.size();
    std::string_view line(data.data() + start, end - start);
    start = end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    ++lineNo;

    const std::string prefix = "Line " + std::to_string(lineNo) + " - " + std::string(line) + " :: Syntax Error: ";
    bool lineError = false;
    auto error = [&](const std::string& what) {
      lineError = true;
      report(prefix + what);
    };
    CategoryMapEntry entry;
    Expect state = Expect::kName;
    std::string token;
    for (size_t pos = 0; NextToken(line, &token, &pos);) {
      if (token.empty() || token.rfind("//", 0) == 0) continue;
      if (IsQuoted(token) && state != Expect::kFree) {
        std::string value = Unquote(token);
        switch (state) {
          case Expect::kName: entry.name = std::move(value); break;
          case Expect::kPrimary: entry.primary = std::move(value); break;
          case Expect::kSecondary: entry.secondary = std::move(value); break;
          case Expect::kRegion: entry.region = std::move(value); break;
          case Expect::kFree: break;
        }
        state = Expect::kFree;
        continue;
      }
      static const struct {
        std::string_view word;
        Expect next;
      } kKeywords[] = {{"PRIMARY_CATEGORY", Expect::kPrimary},
                       {"SECONDARY_CATEGORY", Expect::kSecondary},
                       {"REGION", Expect::kRegion}};
      bool keyword = false;
      if (!IsQuoted(token)) {
        for (const auto& k : kKeywords) {
          if (!EqualNoCase(token, k.word)) continue;
          keyword = true;
          if (state == Expect::kFree) {
            state = k.next;
          } else {
            error("Error before " + std::string(k.word) + ".");
          }
        }
      }
      if (!keyword) error("Bad syntax.");
    }

    const bool noValues = entry.primary.empty() && entry.secondary.empty() && entry.region.empty();
    if (entry.name.empty() && noValues) {
      // nothing on this line
    } else if (entry.name.empty()) {
      error("Var not defined.");
    } else if (noValues) {
      error("No category values defined.");
    }
    anyError = anyError || lineError;
    if (anyError || (entry.name.empty() && noValues)) continue;
    if (Find(entry.name)) {
      error("Variable \"" + entry.name + "\" already defined.");
      anyError = true;
      continue;
    }
    entries_.push_back(std::move(entry));
  }
  return anyError ? kCategorySyntaxError : 0;
}

const CategoryMapEntry* CCategoryMapping::Find(std::string_view name) const {
  for (const CategoryMapEntry& e : entries_) {
    if (EqualNoCase(e.name, name)) return &e;
  }
  return nullptr;
}

void CCategoryMapping::Apply(std::string_view name, std::string& primary, std::string& secondary,
                             std::string& region) const {
  if (const CategoryMapEntry* e = Find(name)) {
    primary = e->primary;
    secondary = e->secondary;
    region = e->region;
  }
  for (std::string* value : {&primary, &secondary, &region}) {
    if (value->empty()) *value = "Unspecified";
  }
}

int CheckPrimaryCategory(std::string& primaryCategory) {
  for (std::string_view known : kPrimaryCategories) {
    if (EqualNoCase(primaryCategory, known)) return 0;
  }
  primaryCategory = "Unspecified";
  return 0;
}

}  // namespace cv::engine
