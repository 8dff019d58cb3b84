// The desktop program's own windows in the look of its page: native dialogs and drawn menus.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace cv::shell {

// The custom properties of a style sheet's ":root" rule ("--accent" -> "#2f6db5"), values as
// written, without the surrounding blanks.
std::map<std::string, std::string> RootProperties(std::string_view css);

// "#rrggbb" as 0xRRGGBB; nothing for any other text.
std::optional<uint32_t> HexColour(std::string_view text);

// Dresses the program's native dialogs (a style provider for the screen) and the menus and lists it
// draws itself (their desktop colours) in the colours and font of the page's style sheet, so that
// they sit beside the page as one program. Main thread, once GTK is up. False, with the look left
// as it was, when the page's style sheet lacks one of the colours it needs.
bool ApplyProgramStyle();

}  // namespace cv::shell
