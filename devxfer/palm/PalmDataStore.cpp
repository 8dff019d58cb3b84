// CPalmDataStore: construction, the Palm folder and the logo and icon bitmaps.
#include "devxfer/palm/PalmDataStore.h"

#include "devxfer/palm/PalmBitmapConverter.h"
#include "platform/imaging/Imaging.h"
#include "platform/paths.h"

namespace cv::devxfer {

namespace {
// Dividing by (side x 1/240) gives the other side at the same aspect ratio once the longer side is
// 240.
constexpr double kOneIn240 = 0.004166666666666667;
}

std::filesystem::path DefaultPalmFolder() { return paths::DataRoot() / "palm"; }

// Either output may come out smaller than expected because the shorter side is truncated, not
// rounded. For 700 x 300 the factor is 700 / 240 = 2.9167, and 300 / 2.9167 = 102.86 gives 240 x
// 102. A very thin 1000 x 3 picture gives 240 x 0, which CopyForPalm refuses before resizing.
void PalmScale(int width, int height, int* outWidth, int* outHeight) {
  if (width <= height) {
    *outHeight = 240;
    *outWidth = int(double(width) / (double(height) * kOneIn240));
  } else {
    *outWidth = 240;
    *outHeight = int(double(height) / (double(width) * kOneIn240));
  }
}

CPalmDataStore::CPalmDataStore(std::filesystem::path articlesFolder, std::filesystem::path palmFolder)
    : articlesFolder_(std::move(articlesFolder)), palmFolder_(std::move(palmFolder)) {}

CPalmDataStore::~CPalmDataStore() { Close(); }

std::string TooLargePictureNotice(const std::string& name, int width, int height) {
  return "picture " + name + " left out: " + std::to_string(width) + " x " + std::to_string(height) +
         " pixels is more than the " + std::to_string(imaging::kMaxPixels) + " a picture may have";
}

std::filesystem::path CPalmDataStore::PalmFile(std::string_view folder, std::string_view name) const {
  // Without this check the joined path would be relative and point into the working directory.
  // Callers take the empty path as a refusal.
  if (articlesFolder_.empty()) return {};
  return paths::SafeJoin(articlesFolder_ / folder, name);
}

bool CPalmDataStore::CopyForPalm(const std::string& fileName, const std::string& sourceFolder,
                                 const std::string& targetFolder) {
  std::filesystem::path source = paths::SafeJoin(articlesFolder_ / sourceFolder, fileName);
  std::filesystem::path target = PalmFile(targetFolder, fileName);
  if (source.empty() || target.empty()) return false;
  imaging::Bitmap picture;
  imaging::FileInformation info;
  const int code = imaging::LoadBitmap(source.string(), picture, &info);
  if (code == imaging::kTooLarge) notices_.push_back(TooLargePictureNotice(fileName, info.width, info.height));
  if (code != imaging::kOk) return false;
  int w = picture.Width(), h = picture.Height();
  // Icons are forced to 16 x 16 whatever their shape, while logos are only ever shrunk, so a 100 x
  // 50 logo keeps its size. Pictures from other source folders also pass unscaled.
  if (sourceFolder == "Lozenge") {
    w = h = 16;
  } else if (sourceFolder == "logos" && (w > 240 || h > 240)) {
    PalmScale(picture.Width(), picture.Height(), &w, &h);
  }
  if (w != picture.Width() || h != picture.Height()) {
    imaging::Bitmap scaled;
    if (w <= 0 || h <= 0 || imaging::Resize(picture, scaled, w, h) != imaging::kOk) return false;
    picture = std::move(scaled);
  }
  std::error_code ec;
  std::filesystem::create_directories(target.parent_path(), ec);
  // The converter reads a BMP file, so the picture goes through this fixed name beside the target,
  // and the next call overwrites it.
  std::filesystem::path bmp = target.parent_path() / "tmp.bmp";
  imaging::SaveParams params;
  params.formatIndex = imaging::FormatIndexByName("bmp");
  if (imaging::SaveBitmap(bmp.string(), picture, params) != imaging::kOk) return false;
  PalmBitmapDescriptor bitmap;
  CPalmBitmapConverter converter;
  // A picture that does not convert writes nothing: an empty Palm bitmap could never be replaced.
  if (!converter.ConvertFile(bitmap, bmp)) return false;
  // An existing target also ends in false, so false does not by itself mean that the picture was
  // unreadable.
  if (std::filesystem::exists(target, ec)) return false;
  return paths::WriteFileAtomic(target, PalmBitmapFile(bitmap));
}

}  // namespace cv::devxfer
