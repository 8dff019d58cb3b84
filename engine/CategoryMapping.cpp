// Loading the category master mapping file, looking names up, checking primary categories.
#include "engine/CategoryMapping.h"

#include "engine/EngineMessages.h"
#include "engine/ScriptEngine.h"
#include "engine/TextPrimitives.h"
#include "platform/paths.h"

namespace cv::engine {

namespace {

// Reads the mapping file line by line into entries and answers category lookups from them. Each
// line runs through a small state machine: it starts out expecting the name, a quoted token fills
// whichever slot is awaited, and then only a keyword can choose the next slot. Find serves both
// sides, refusing repeated names during the load and finding the entry for Apply.
enum class Expect { kName, kFree, kPrimary, kSecondary, kRegion };

}  // namespace

int CCategoryMapping::LoadCategoryMapping(const std::filesystem::path& articlesFolder, const ErrorLog& log) {
  auto report = [&log](const std::string& text) {
    if (log) log(text);
  };
  const auto files = cv::paths::FindFiles(articlesFolder / "scripts", "CategoryMasterMapping*.txt");
  std::string data;
  if (files.empty() || !cv::paths::ReadFile(files.front(), &data)) {
    report(msg::kMappingOpenFailed);
    return kErrMappingFile;
  }

  bool anyError = false;
  int lineNo = 0;
  for (size_t start = 0; start < data.size();) {
    size_t end = data.find('\n', start);
    if (end == std::string::npos) end = data.size();
    std::string_view line(data.data() + start, end - start);
    // On a last line without a newline, end is data.size(), so start moves past it and the loop
    // ends; a final newline opens no extra line.
    start = end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    ++lineNo;

    const std::string prefix = msg::MappingLinePrefix(lineNo, line);
    bool lineError = false;
    auto error = [&](const std::string& what) {
      lineError = true;
      report(prefix + what);
    };
    CategoryMapEntry entry;
    Expect state = Expect::kName;
    std::string token;
    // The mapping file follows the script language's token rules.
    for (int pos = 0; CScriptEngine::NextToken(line, &token, &pos) == 0;) {
      if (token.empty() || token.rfind("//", 0) == 0) continue;
      // For "Markets" REGION "Asia" the states run kName, kFree, kRegion, kFree. A quoted token
      // met in kFree has no slot to fill, so it falls through to the syntax error below.
      if (CScriptEngine::IsQuotedToken(token) && state != Expect::kFree) {
        std::string value = CScriptEngine::UnquoteToken(token);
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
      if (!CScriptEngine::IsQuotedToken(token)) {
        for (const auto& k : kKeywords) {
          if (!EqualsNoCase(token, k.word)) continue;
          keyword = true;
          // A keyword that arrives while a value is still awaited is reported and leaves the state
          // alone, so the next quoted token fills the slot that was waiting.
          if (state == Expect::kFree) {
            state = k.next;
          } else {
            error(msg::MappingErrorBefore(k.word));
          }
        }
      }
      if (!keyword) error(msg::kMappingBadSyntax);
    }

    // Judged by content, not by keywords seen: a line whose values are all empty strings counts as
    // having none.
    const bool noValues = entry.primary.empty() && entry.secondary.empty() && entry.region.empty();
    if (entry.name.empty() && noValues) {
      // nothing on this line
    } else if (entry.name.empty()) {
      error(msg::kMappingNoVar);
    } else if (noValues) {
      error(msg::kMappingNoValues);
    }
    // Taken over before the skip below, so a line with a bad word but no entry still makes the
    // load fail. Entries added before the first wrong line stay in the table.
    anyError = anyError || lineError;
    if (anyError || (entry.name.empty() && noValues)) continue;
    if (Find(entry.name)) {
      error(msg::MappingVarTwice(entry.name));
      // Set by hand because lineError was already folded in above. Names differing only in case
      // count as the same here.
      anyError = true;
      continue;
    }
    entries_.push_back(std::move(entry));
  }
  return anyError ? kErrMappingSyntax : 0;
}

// The result points into entries_, so a later load that adds entries can leave it dangling.
const CategoryMapEntry* CCategoryMapping::Find(std::string_view name) const {
  for (const CategoryMapEntry& e : entries_) {
    if (EqualsNoCase(e.name, name)) return &e;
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
  // Without a match the caller's own values survive, and only the empty ones are filled.
  for (std::string* value : {&primary, &secondary, &region}) {
    if (value->empty()) *value = "Unspecified";
  }
}

int CheckPrimaryCategory(std::string& primaryCategory) {
  for (std::string_view known : kPrimaryCategories) {
    if (EqualsNoCase(primaryCategory, known)) return 0;
  }
  primaryCategory = "Unspecified";
  return 0;
}

}  // namespace cv::engine
