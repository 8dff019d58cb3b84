// A surface that records every drawing call, for tests and for checking what a repaint does.
#pragma once

#include <string>
#include <vector>

#include "listctl/ListSurface.h"

namespace cv::listctl {

// Icons of the recording loader remember their path; paths listed as missing do not load.
class RecordingIcon : public ListIcon {
 public:
  explicit RecordingIcon(std::string path) : path(std::move(path)) {}
  std::string path;
};

class RecordingIconLoader : public ListIconLoader {
 public:
  std::unique_ptr<ListIcon> Load(const std::string& path) override;
  std::vector<std::string> missing;  // paths that fail to load
  std::vector<std::string> loads;    // every path asked for, in order
};

class RecordingSurface : public ListSurface {
 public:
  enum class Kind { Fill, Line, Text, Icon, Skin };
  struct Op {
    Kind kind;
    ListRect rect;         // Fill, Text: the rectangle; Line: x1..x2 at top; Icon, Skin: origin and size
    ColorRef color = 0;    // Fill, Line, Text
    std::string text;      // Text: the text; Icon: the icon's path
    int srcRow = 0;        // Skin: first source row
  };

  // Each line of text is lineHeight pixels tall and charWidth pixels per byte wide.
  explicit RecordingSurface(int lineHeight = 20, int charWidth = 8) : lineHeight_(lineHeight), charWidth_(charWidth) {}

  TextExtent MeasureText(std::string_view text) override;
  void FillRect(const ListRect& rect, ColorRef color) override;
  void DottedLine(int x1, int x2, int y, ColorRef color) override;
  void DrawText(const ListRect& rect, std::string_view text, ColorRef color) override;
  void DrawIcon(const ListIcon& icon, int x, int y) override;
  void CopySkinRows(const SkinBitmap& skin, int srcRow, int rows, int x, int y) override;

  std::vector<Op> ops;
  std::vector<Op> Of(Kind kind) const;
  // The skin row that was copied last to pixel row y at column x, or -1.
  int SkinRowAt(int x, int y) const;

 private:
  int lineHeight_;
  int charWidth_;
};

}  // namespace cv::listctl
