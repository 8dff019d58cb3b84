// Replacing every occurrence of a text, for page and title clean-ups.
#pragma once

#include <string>
#include <string_view>

namespace cv {

// Replaces each occurrence of from, left to right; a replacement is never searched again, so
// "a" -> "aa" ends. An empty from changes nothing.
inline void ReplaceAll(std::string& text, std::string_view from, std::string_view to) {
  if (from.empty()) return;
  size_t hit = text.find(from);
  if (hit == std::string::npos) return;
  std::string out;
  out.reserve(text.size());
  size_t start = 0;
  for (; hit != std::string::npos; start = hit + from.size(), hit = text.find(from, start))
    out.append(text, start, hit - start).append(to);
  out.append(text, start, std::string::npos);
  text.swap(out);
}

}  // namespace cv
