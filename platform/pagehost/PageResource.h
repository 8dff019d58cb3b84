// One resource of the res:// scheme as the page host serves it.
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace cv::pagehost {

struct PageResource {
  std::string mimeType;
  std::string data;
  std::string contentSecurityPolicy;  // sent as the response's header when not empty
};

// Answers a res:// URL (as the browser asks for it); nothing when there is no such resource.
using ResourceResolver = std::function<std::optional<PageResource>(const std::string& url)>;

}  // namespace cv::pagehost
