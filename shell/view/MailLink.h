// Links that leave the program: the article mail link, and the one gate every outgoing link passes.
#pragma once

#include <functional>
#include <string>

namespace cv::shell {

// The maker's web address, named in the program's help texts and mail footers.
inline constexpr char kMakerWebAddress[] = "www.veltrane.example";

// "mailto:?subject=<title> (Corvane)&body=<address><footer>": the title with every byte but an
// ASCII letter or digit as "%XX", the article's address as a query value (CUrlEncoder).
std::string BuildArticleMailLink(const std::string& title, const std::string& articleUrl);

// Hands a link to the desktop's default program for its scheme. Only mailto, http and https
// leave; anything else is refused (false) with a log line. The handler is started by GIO with
// the link as one argument: no shell ever sees it.
bool OpenExternalLink(const std::string& url);

// What opens links; tests put a recorder here.
using LinkOpener = std::function<bool(const std::string& url)>;

}  // namespace cv::shell
