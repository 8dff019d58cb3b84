// cvstore search: feeds the search corpus with what is new and prints the hits of one search.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <unordered_map>
#include <vector>

#include "store/ArticleStore.h"
#include "store/ArticlesFolderLock.h"
#include "tools/cvstore/UpdateVerb.h"

using cv::store::CArticleRecord;
using cv::store::CArticleStore;
using cv::store::SearchQuery;
using cv::store::SearchResult;
using cv::store::kArticleInSearchCorpus;
using cv::store::kIndexFileName;

namespace fs = std::filesystem;

namespace {

int SearchUsage(const char* why) {
  std::fprintf(stderr,
               "cvstore search: %s\n"
               "usage: cvstore search ARTICLES_DIR [--whole-word] [--match-case] TERM1 [AND|OR TERM2 [AND|OR TERM3]]\n",
               why);
  return 2;
}

}  // namespace

int RunSearchVerb(int argc, char** argv) {
  SearchQuery query;
  std::string folderArg;
  std::vector<std::string> words;
  for (int i = 0; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--whole-word") {
      query.wholeWord = true;
    } else if (arg == "--match-case") {
      query.caseSensitive = true;
    } else if (arg.size() > 1 && arg[0] == '-' && arg[1] == '-') {
      return SearchUsage(("unknown option " + arg).c_str());
    } else if (folderArg.empty()) {
      folderArg = arg;
    } else {
      words.push_back(arg);
    }
  }
  if (folderArg.empty()) return SearchUsage("no articles folder given");
  // TERM1 [OP TERM2 [OP TERM3]]
  if (words.empty() || words.size() % 2 == 0 || words.size() > 5) return SearchUsage("give one to three terms");
  for (size_t i = 0; i < words.size(); i += 2) {
    if (words[i].empty()) return SearchUsage("an empty term");
    query.strings[i / 2] = words[i];
    if (i + 1 < words.size()) {
      const std::string& op = words[i + 1];
      if (op != "AND" && op != "OR") return SearchUsage(("operator must be AND or OR, not " + op).c_str());
      (i == 0 ? query.and12 : query.and23) = op == "AND";
    }
  }

  std::error_code ec;
  const fs::path folder = fs::absolute(folderArg, ec);
  if (ec || !fs::is_directory(folder, ec)) {
    std::fprintf(stderr, "cvstore: %s is not a folder\n", folderArg.c_str());
    return 1;
  }
  // Feeding the corpus and saving the marks beside an update would drop the update's new records.
  cv::store::CArticlesFolderLock folderLock;
  if (const int refused = cv::store::LockFolderForTool(folderLock, folder, "cvstore")) return refused;
  CArticleStore store;
  LoadFolderIndex(store, folder);
  const uint32_t before = [&] {
    auto lock = store.Lock();
    uint32_t indexed = 0;
    for (const CArticleRecord* r : store.GetAllArticles()) indexed += (r->flags & kArticleInSearchCorpus) ? 1 : 0;
    return indexed;
  }();
  store.IndexNewArticlesForSearch();
  // The marks of the newly indexed articles must reach the index file, or they would be added again.
  bool added = false;
  {
    auto lock = store.Lock();
    uint32_t indexed = 0;
    for (const CArticleRecord* r : store.GetAllArticles()) indexed += (r->flags & kArticleInSearchCorpus) ? 1 : 0;
    added = indexed != before;
  }
  std::string error;
  if (added && !store.SaveIndex(folder / kIndexFileName, &error)) {
    std::fprintf(stderr, "cvstore: the index could not be saved: %s\n", error.c_str());
    return 1;
  }

  std::vector<std::string> hits;
  auto lock = store.Lock();
  const SearchResult first = store.SearchArticles(query);
  std::string hit = first.firstHit;
  for (bool more = first.outcome == SearchResult::kFirstHit; more; more = store.SearchNextHit(&hit, TRUE))
    hits.push_back(hit);
  // The titles of the hits in one pass over the articles: many hits must not scan all articles
  // each, and a table of every article would cost more than the search when hits are few.
  std::unordered_map<std::string_view, const cv::store::RecordText*> titles;
  titles.reserve(hits.size());
  for (const std::string& name : hits) titles.emplace(name, nullptr);
  for (const CArticleRecord* r : store.GetAllArticles()) {
    const auto it = titles.find(r->fileName);
    if (it != titles.end() && !it->second) it->second = &r->title;
  }
  std::string out;
  for (const std::string& name : hits) {
    const cv::store::RecordText* title = titles[name];
    out += "HIT " + name + "\t" + (title ? title->str() : std::string()) + "\n";
  }
  out += "HITS " + std::to_string(hits.size()) + "\n";
  std::fwrite(out.data(), 1, out.size(), stdout);
  return std::fflush(stdout) == 0 ? 0 : 1;
}
