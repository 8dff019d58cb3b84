// The text of a downloaded page in the program's UTF-8, whatever character set the site wrote it in.
#pragma once

#include <string>
#include <string_view>

namespace cv::engine {

// The character set a Content-Type value names ("text/html; charset=windows-1252"); "" when none.
std::string CharsetOfContentType(std::string_view contentType);

// The character set a page names in a meta element before its body, as <meta charset="..."> or as
// the content of <meta http-equiv="Content-Type" ...>; "" when none.
std::string CharsetOfMeta(std::string_view page);

// A page as UTF-8: read in the character set of the answer's Content-Type, else in the one its meta
// element names, else as UTF-8 when it is well-formed UTF-8, else as Windows-1252. A declared set
// that is unknown, or that the bytes do not fit, is passed over for the next rule.
std::string PageTextAsUtf8(std::string_view bytes, std::string_view contentType);

}  // namespace cv::engine
