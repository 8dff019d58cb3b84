// The C entry points of one site-loader plug-in; built once per site with CV_SITE_KIND set.
#include <exception>
#include <iostream>

#include "plugins/SiteLoader.h"

namespace {

// Created when the library is loaded, shared by every caller.
cv::plugins::CSiteLoader& Loader() {
  static cv::plugins::CSiteLoader loader(cv::plugins::SiteKind::CV_SITE_KIND);
  return loader;
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) int SiteLoader(void) {
  try {
    return Loader().Run();
  } catch (const std::exception& e) {
    // Nothing may unwind into a C host.
    std::cerr << "SiteLoader: " << e.what() << '\n';
    return cv::plugins::kSiteOutputFailed;
  }
}

__attribute__((visibility("default"))) void SetCallBack(cv::plugins::SiteLoaderCallback function, int context) {
  Loader().SetCallBack(function, context);
}

}
