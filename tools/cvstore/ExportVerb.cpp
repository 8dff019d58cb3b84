// The "export" verb of cvstore: what the book exporters write, from an articles folder.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "bookc/BookSourceExporter.h"
#include "tools/cvstore/UpdateVerb.h"

// Reading starts at argv[0], so the caller must pass only what follows the verb. Returns 0 when
// the export is written, 1 when it fails and 2 for wrong usage.
int RunExportVerb(int argc, char** argv) {
  std::string folder, out;
  int choice = 0;
  bool bv2 = false;
  for (int i = 0; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--bv2") {
      bv2 = true;
    } else if (a == "--period" && i + 1 < argc) {
      char* end = nullptr;
      const long v = std::strtol(argv[++i], &end, 10);
      // Refuses text without digits and text with anything after them, such as "3x". The upper
      // limit is tested on the long itself, because a large value could be narrowed to a small
      // valid int.
      if (end == argv[i] || *end != '\0' || cv::bookc::ExportPeriodCode(static_cast<int>(v)) < 0 || v > 4) {
        std::fprintf(stderr, "cvstore export: --period takes 0 (All) to 4 (Last Year), not %s\n", argv[i]);
        return 2;
      }
      choice = static_cast<int>(v);
    } else if (!a.empty() && a[0] == '-') {
      // A "--period" at the very end, with no value after it, also lands here.
      std::fprintf(stderr, "cvstore export: unknown option %s\n", a.c_str());
      return 2;
    } else if (folder.empty()) {
      folder = a;
    } else if (out.empty()) {
      out = a;
    } else {
      std::fprintf(stderr, "cvstore export: too many arguments\n");
      return 2;
    }
  }
  // The output is filled only after the folder, so this one test covers both.
  if (out.empty()) {
    std::fprintf(stderr, "cvstore export: an articles folder and an output file are needed\n");
    return 2;
  }
  std::error_code ec;
  if (!std::filesystem::is_directory(std::filesystem::path(folder) / "aml", ec)) {
    std::fprintf(stderr, "cvstore export: %s has no \"aml\" folder\n", folder.c_str());
    return 1;
  }
  cv::bookc::CBookSourceExporter exporter;
  exporter.SetArticlesFolder(folder);
  const int period = cv::bookc::ExportPeriodCode(choice);
  // The BV2 book is written by a separate function; the exporter only supplies the article names
  // for the period.
  if (bv2) {
    std::string error;
    const auto names = exporter.ListPeriodArticles(period);
    if (!cv::bookc::WriteArticlesBv2Book(std::filesystem::path(folder) / "aml", names, out, &error)) {
      std::fprintf(stderr, "cvstore export: %s\n", error.c_str());
      return 1;
    }
    std::printf("exported %zu articles to %s\n", names.size(), out.c_str());
    return 0;
  }
  exporter.SetOutputFile(out);
  // Messages go to stderr, so stdout carries just the final count line.
  exporter.SetMessageBox([](const std::string& text) { std::fprintf(stderr, "cvstore export: %s\n", text.c_str()); });
  if (!exporter.ExportAllArticles(period, nullptr)) {
    std::fprintf(stderr, "cvstore export: %s\n", exporter.GetError().c_str());
    return 1;
  }
  std::printf("exported %d articles to %s\n", exporter.GetExportedCount(), out.c_str());
  return 0;
}
