// CPalmDataStore: the articles on their way to a Palm handheld, converted into Palm text, pictures and bitmaps.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace cv::devxfer {

// The Palm files live in a folder of their own under the data root, never beside the article
// index: the Palm exchange file has the index file's name.
std::filesystem::path DefaultPalmFolder();

// The longer side of a picture brought to 240 pixels, as the Palm screen wants it:
// width x height -> (w <= h) ? (w / (h / 240), 240) : (240, h / (w / 240)), truncated.
void PalmScale(int width, int height, int* outWidth, int* outHeight);

// Short-lived: one object per operation, on the caller's stack. It reads the articles folder
// ("aml", "images", "logos", "Lozenge") and writes only below the Palm folder ("PalmData",
// "PalmImages", "PalmLogos", "PalmLozenge").
class CPalmDataStore {
 public:
  CPalmDataStore() : CPalmDataStore(std::filesystem::path()) {}
  explicit CPalmDataStore(std::filesystem::path articlesFolder, std::filesystem::path palmFolder = DefaultPalmFolder());
  virtual ~CPalmDataStore();
  CPalmDataStore(const CPalmDataStore&) = delete;
  CPalmDataStore& operator=(const CPalmDataStore&) = delete;

  void SetArticlesFolder(const std::filesystem::path& folder) { articlesFolder_ = folder; }
  const std::filesystem::path& PalmFolder() const { return palmFolder_; }

  // The source's logo ("logos" -> "PalmLogos", at most 240 pixels a side) or list icon
  // ("Lozenge" -> "PalmLozenge", 16 x 16) as a Palm bitmap file of the same name. An existing
  // Palm bitmap is never replaced; a picture that cannot be read writes nothing. False when
  // nothing was written.
  bool CopyForPalm(const std::string& fileName, const std::string& sourceFolder, const std::string& targetFolder);

  // ---- article conversion ----
  // The article file of that name as Palm text in "PalmData" (never converted twice). The file
  // name is cleared when the copy cannot be read.
  void ConvertArticle(const std::string& source, std::string& fileName);
  // Every line of a text file, line end removed, followed by one line feed ('\r' dropped too).
  static bool ReadTextFile(const std::filesystem::path& path, std::string& text);
  // Rewrites the text into Palm text and writes it to path (to a temporary file, renamed).
  bool ToPalmText(const std::filesystem::path& path, std::string text);
  // Each occurrence of start through the next end (searched from the occurrence) is replaced;
  // end "" removes every line feed and tab, end "WholeTag" only start itself. One pass.
  static void RemoveSpans(std::string& text, std::string_view start, std::string_view end,
                          std::string_view replacement = {});
  static void ReplaceWithCode(std::string& text, std::string_view start, std::string_view end, char code);
  void RewriteImages(std::string& text);
  void RewriteImageTags(std::string& text, std::string_view tag, std::string_view attribute);
  // The picture's size for the Palm; a picture larger than 240 a side is scaled and saved as
  // JPEG in the target folder. 0 x 0 when it cannot be read or saved.
  void ConvertImage(const std::string& name, const std::string& sourceFolder, const std::string& targetFolder,
                    int* width, int* height);

 private:
  std::filesystem::path articlesFolder_;
  std::filesystem::path palmFolder_;
};

}  // namespace cv::devxfer
