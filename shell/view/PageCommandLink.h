// Page-command links ("app://<100:N:0>") and the URL helpers the page control decides navigations with.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace cv::shell {

// The decimal number written in [first, end) of a text: the span must be non-empty and be
// consumed whole by the standard unsigned conversion (leading blanks and a sign accepted).
// Stores 0 and returns false otherwise.
bool ParseLinkNumber(unsigned long* number, const char* first, const char* end);

// The page command of a link: the first "<", then ":", ":" and ">" in that order; the number
// before the first colon must be 100; the command stands between the colons. Nothing when the
// URL is not a page-command link.
std::optional<unsigned long> ParsePageCommandLink(std::string_view url);

// Decodes %XX escapes once; a "%" not followed by two hexadecimal digits stays as it is.
std::string PercentDecodeOnce(std::string_view url);

// The scheme of a URL in lower case ("http", "res"), empty when the URL has none.
std::string UrlScheme(std::string_view url);

}  // namespace cv::shell
