// The recording surface and icon loader.
#include "listctl/RecordingSurface.h"

#include <algorithm>

namespace cv::listctl {

// Keeps a log where a real surface would paint. Each drawing call appends one Op to ops in call
// order, and the loader notes each path before it decides whether the load fails. Of and SkinRowAt
// then query that log. Nothing here empties it, so entries of several repaints add up until the
// holder clears ops.
std::unique_ptr<ListIcon> RecordingIconLoader::Load(const std::string& path) {
  loads.push_back(path);
  if (std::find(missing.begin(), missing.end(), path) != missing.end()) return nullptr;
  return std::make_unique<RecordingIcon>(path);
}

TextExtent RecordingSurface::MeasureText(std::string_view text) {
  // Like a text measured line by line: nothing is no height, each line break one line more.
  if (text.empty()) return {0, 0};
  // With the default sizes "a\nb" measures 24 by 40: two lines, and the width counts all three
  // bytes, the break included.
  const auto lines = 1 + std::count(text.begin(), text.end(), '\n');
  return {static_cast<int>(text.size()) * charWidth_, static_cast<int>(lines) * lineHeight_};
}

void RecordingSurface::FillRect(const ListRect& rect, ColorRef color) {
  ops.push_back({Kind::Fill, rect, color, {}, 0});
}

void RecordingSurface::DottedLine(int x1, int x2, int y, ColorRef color) {
  ops.push_back({Kind::Line, {x1, y, x2, y + 1}, color, {}, 0});
}

void RecordingSurface::DrawText(const ListRect& rect, std::string_view text, ColorRef color) {
  ops.push_back({Kind::Text, rect, color, std::string(text), 0});
}

void RecordingSurface::DrawIcon(const ListIcon& icon, int x, int y) {
  // An icon of another class is still recorded, with an empty text.
  const auto* recorded = dynamic_cast<const RecordingIcon*>(&icon);
  ops.push_back({Kind::Icon, {x, y, x + 16, y + 16}, 0, recorded ? recorded->path : std::string(), 0});
}

void RecordingSurface::CopySkinRows(const SkinBitmap& skin, int srcRow, int rows, int x, int y) {
  ops.push_back({Kind::Skin, {x, y, x + skin.width, y + rows}, 0, {}, srcRow});
}

std::vector<RecordingSurface::Op> RecordingSurface::Of(Kind kind) const {
  std::vector<Op> out;
  std::copy_if(ops.begin(), ops.end(), std::back_inserter(out), [&](const Op& op) { return op.kind == kind; });
  return out;
}

int RecordingSurface::SkinRowAt(int x, int y) const {
  // Newest first, because a later copy covers an earlier one. Source row 68 copied to y 30 makes y
  // 35 show row 73.
  for (auto it = ops.rbegin(); it != ops.rend(); ++it) {
    if (it->kind == Kind::Skin && it->rect.Contains(x, y)) return it->srcRow + (y - it->rect.top);
  }
  return -1;
}

}  // namespace cv::listctl
