// The plug-ins' names and their settings in the registry store.
#include "plugins/SiteSettings.h"

#include "platform/RegistryKey.h"

namespace cv::plugins {

const SiteNames& NamesOf(SiteKind kind) {
  static const SiteNames diy{"Larkcast_Homes_DIY_Guide", "Larkcast Homes - DIY Guide", "Larkcast_Homes_DIY_Guide.txt",
                             "banner.gif"};
  static const SiteNames medical{"Larkcast_Medical_Notes", "Larkcast_Medical_Notes", "Larkcast_Medical_Notes.txt",
                                 "v3_ukfs_banner_rb.gif"};
  return kind == SiteKind::HomesDiyGuide ? diy : medical;
}

std::string SettingsKeyOf(SiteKind kind) {
  return std::string("Software\\Veltrane Ltd.\\Corvane\\SiteLoader\\") + NamesOf(kind).library;
}

SiteSettings ReadSiteSettings(SiteKind kind) {
  // The broadcaster's hosts are not known here; the defaults name reserved example hosts, so an
  // unconfigured plug-in fails at its start page instead of reading someone else's site.
  const bool diy = kind == SiteKind::HomesDiyGuide;
  const std::string host = diy ? "http://www.larkcast.example" : "http://news.larkcast.example";
  CRegistryKey key(HKEY_CURRENT_USER, SettingsKeyOf(kind), TRUE);
  SiteSettings s;
  s.rootUrl = key.ReadString("RootUrl", host);
  s.imageRootUrl = key.ReadString("ImageRootUrl", diy ? host : "http://newsimg.larkcast.example");
  s.homeUrl = key.ReadString("HomeUrl", host + "/");
  s.domainName = key.ReadString("DomainName", "larkcast.example");
  s.copyright = key.ReadString("Copyright", "Copyright Larkcast. All rights reserved.");
  s.timeout = std::chrono::milliseconds(key.ReadDWord("TimeoutMs", 10000));
  while (!s.rootUrl.empty() && s.rootUrl.back() == '/') s.rootUrl.pop_back();
  while (!s.imageRootUrl.empty() && s.imageRootUrl.back() == '/') s.imageRootUrl.pop_back();
  return s;
}

}  // namespace cv::plugins
