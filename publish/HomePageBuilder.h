// CHomePageBuilder: the news stand page "newHome.html" built from the template NEW_NEWSSTAND.HTM, and ToggleScript.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/wintypes.h"
#include "update/ScriptRegistry.h"

namespace cv::store {
class CArticleStore;
}  // namespace cv::store

namespace cv::publish {

// The first-run text of the news stand's heading.
extern const char kNewsStandFirstRunMessage[];

// A template built into the program by name ("NEW_NEWSSTAND.HTM"); false when there is none.
BOOL LoadBuiltInHtml(std::string_view name, std::string* text);

class CHomePageBuilder {
 public:
  using ResourceLoader = std::function<BOOL(std::string_view name, std::string* text)>;

  CHomePageBuilder() = default;
  virtual ~CHomePageBuilder() = default;

  // The page is written into the store's articles folder.
  void SetArticleStore(store::CArticleStore* store) { store_ = store; }
  void SetScriptList(std::vector<update::ScriptRecord>* scripts) { scripts_ = scripts; }
  void SetCategoryList(std::vector<update::ScriptCategory>* categories) { categories_ = categories; }
  // Where templates come from (the built-in ones unless a test says otherwise).
  void SetResourceLoader(ResourceLoader loader) { loader_ = std::move(loader); }

  // Builds the page and writes newHome.html into the articles folder; 1.
  int BuildNewsStandPage();
  // Enables or disables the scripts of the source of exactly that name; a record changes only
  // when its script file was renamed.
  void ToggleScript(const std::string& sourceName);

  BOOL LoadHtmlResource(std::string_view name, std::string* text);
  std::string BuildNewsStandBody();
  const std::string& Page() const { return page_; }

  // The text after startTag up to endTag, less the one character before endTag; "" when either is missing.
  static std::string TextBetween(const std::string& text, std::string_view startTag, std::string_view endTag);
  static void ReplaceTag(std::string& text, std::string_view tag, std::string_view value);
  static void ReplaceSpan(std::string& text, std::string_view startTag, std::string_view endTag, std::string_view value);

 private:
  std::filesystem::path ArticlesFolder() const;

  store::CArticleStore* store_ = nullptr;
  std::string template_;
  std::string page_;
  std::vector<update::ScriptRecord>* scripts_ = nullptr;
  std::vector<update::ScriptCategory>* categories_ = nullptr;
  ResourceLoader loader_;
};

}  // namespace cv::publish
