// The article mail link and the gate of outgoing links.
#include "shell/view/MailLink.h"

#include <gio/gio.h>

#include "shell/view/PageCommandLink.h"
#include "publish/UrlEncoder.h"

using cv::publish::CUrlEncoder;

namespace cv::shell {

namespace {

// Builds the article mail link and passes outgoing links to the desktop through GIO. The title is
// escaped here byte by byte, while the address goes through CUrlEncoder. OpenExternalLink checks
// the scheme first, so a refused link never reaches GIO.
std::string PercentEncodeAll(const std::string& text) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const char ch : text) {
    // Made unsigned because a negative char would index outside kHex; byte 0xC3 gives digits 12
    // and 3, hence "%C3".
    const auto c = static_cast<unsigned char>(ch);
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) {
      out += ch;
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    }
  }
  return out;
}

}  // namespace

std::string BuildArticleMailLink(const std::string& title, const std::string& articleUrl) {
  // The footer opens with an already escaped line break, so it is appended without further
  // encoding.
  const std::string footer = std::string("%0AThis article was located by Corvane, the free news distiller from ") +
                             kMakerWebAddress + " available for Windows XP.";
  return "mailto:?subject=" + PercentEncodeAll(title) + " (Corvane)&body=" + CUrlEncoder::Encode(articleUrl) + footer;
}

bool OpenExternalLink(const std::string& url) {
  const std::string scheme = UrlScheme(url);
  if (scheme != "mailto" && scheme != "http" && scheme != "https") {
    g_message("link refused: %s", url.c_str());
    return false;
  }
  GError* error = nullptr;
  const gboolean ok = g_app_info_launch_default_for_uri(url.c_str(), nullptr, &error);
  if (!ok) {
    g_warning("cannot open %s: %s", url.c_str(), error != nullptr ? error->message : "?");
    // Frees the error after its message has been logged.
    g_clear_error(&error);
  }
  return ok != FALSE;
}

}  // namespace cv::shell
