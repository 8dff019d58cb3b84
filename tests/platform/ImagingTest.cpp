// The picture calls on pictures made here: each save format to file, memory and stream, resizing, ICO and GIF input, damage.
#include <gtest/gtest.h>

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <sys/resource.h>

#include "platform/imaging/Imaging.h"
#include "tests/support/AnnouncedJpeg.h"
#include "tests/support/GreyPng.h"
#include "tests/support/TestEnv.h"

namespace img = cv::imaging;

namespace {

// A picture with alpha: left half opaque red, right half half-transparent blue.
img::Bitmap MakePicture(int w, int h) {
  GdkPixbuf* p = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, w, h);
  guchar* px = gdk_pixbuf_get_pixels(p);
  int stride = gdk_pixbuf_get_rowstride(p);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      guchar* c = px + y * stride + x * 4;
      bool left = x < w / 2;
      c[0] = left ? 255 : 0;
      c[1] = 0;
      c[2] = left ? 0 : 255;
      c[3] = left ? 255 : 128;
    }
  img::Bitmap b;
  b.Reset(p);
  return b;
}

std::string Pixel(const img::Bitmap& b, int x, int y) {
  const guchar* c = gdk_pixbuf_get_pixels(b.Get()) + y * gdk_pixbuf_get_rowstride(b.Get()) +
                    x * gdk_pixbuf_get_n_channels(b.Get());
  char text[16];
  std::snprintf(text, sizeof text, "%02x%02x%02x", c[0], c[1], c[2]);
  return text;
}

class ImagingTest : public ::testing::Test {
 protected:
  std::string Path(const std::string& name) { return (dir_.Path() / name).string(); }
  cv::test::TempDir dir_;
};

TEST_F(ImagingTest, EachFormatSavesToFileMemoryAndStreamAndLoadsBack) {
  img::Bitmap picture = MakePicture(40, 30);
  struct Case {
    const char* format;
    std::string magic;
  } cases[] = {{"jpeg", "\xFF\xD8\xFF"}, {"png", "\x89PNG"}, {"bmp", "BM"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    img::SaveParams params;
    params.formatIndex = img::FormatIndexByName(c.format);
    ASSERT_GE(params.formatIndex, 0);

    std::string file = Path(std::string("out.") + c.format);
    ASSERT_EQ(img::kOk, img::SaveBitmap(file, picture, params));
    std::vector<uint8_t> memory;
    ASSERT_EQ(img::kOk, img::SaveBitmapIntoMemory(memory, picture, params));
    std::string streamed;
    ASSERT_EQ(img::kOk, img::SaveBitmapIntoStream(
                            [&](const void* d, size_t n) {
                              streamed.append(static_cast<const char*>(d), n);
                              return true;
                            },
                            picture, params));
    std::string fromMemory(memory.begin(), memory.end());
    for (const std::string* bytes : {&fromMemory, &streamed}) EXPECT_EQ(c.magic, bytes->substr(0, c.magic.size()));
    EXPECT_EQ(cv::test::ReadAll(file), streamed);

    img::Bitmap back;
    img::FileInformation info;
    ASSERT_EQ(img::kOk, img::LoadBitmap(file, back, &info));
    EXPECT_EQ(40, info.width);
    EXPECT_EQ(30, info.height);
    EXPECT_EQ(c.format, info.format);
    EXPECT_EQ(params.formatIndex, info.formatIndex);
    EXPECT_EQ(8, info.bitsPerComponent);
    EXPECT_EQ(streamed.size(), info.fileSize);
    // Formats without transparency show the half-transparent blue laid on white.
    if (std::string(c.format) == "bmp") {
      EXPECT_EQ("ff0000", Pixel(back, 5, 5));
      EXPECT_TRUE(Pixel(back, 35, 5) == "7f7fff" || Pixel(back, 35, 5) == "8080ff") << Pixel(back, 35, 5);
    }
  }
}

TEST_F(ImagingTest, ResizeIsBilinearToExactlyTheAskedSize) {
  img::Bitmap picture = MakePicture(32, 16), small;
  ASSERT_EQ(img::kOk, img::Resize(picture, small, 16, 16));
  EXPECT_EQ(16, small.Width());
  EXPECT_EQ(16, small.Height());
  EXPECT_EQ("ff0000", Pixel(small, 0, 8));
  EXPECT_EQ("0000ff", Pixel(small, 15, 8));
  img::Bitmap none;
  EXPECT_EQ(img::kBadArgument, img::Resize(picture, none, 0, 16));
  EXPECT_EQ(img::kBadArgument, img::Resize(none, small, 16, 16));
}

TEST_F(ImagingTest, IconAndGifInputAndSizeWithoutDecoding) {
  // An icon as the engine fetches them for the source lists.
  GdkPixbuf* icon = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, 32, 32);
  gdk_pixbuf_fill(icon, 0x00FF00FFu);
  ASSERT_TRUE(gdk_pixbuf_save(icon, Path("src.ico").c_str(), "ico", nullptr, nullptr));
  g_object_unref(icon);
  const unsigned char gif[] = {0x47, 0x49, 0x46, 0x38, 0x39, 0x61, 0x01, 0x00, 0x01, 0x00, 0x80, 0x00,
                               0x00, 0xFF, 0x00, 0x00, 0x00, 0x00, 0x00, 0x2C, 0x00, 0x00, 0x00, 0x00,
                               0x01, 0x00, 0x01, 0x00, 0x00, 0x02, 0x02, 0x44, 0x01, 0x00, 0x3B};
  cv::test::WriteAll(Path("dot.gif"), std::string(reinterpret_cast<const char*>(gif), sizeof gif));

  struct Case {
    std::string file, format;
    int w, h;
    std::string pixel;
  } cases[] = {{"src.ico", "ico", 32, 32, "00ff00"}, {"dot.gif", "gif", 1, 1, "ff0000"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    img::FileInformation info;
    ASSERT_EQ(img::kOk, img::GetFileInformation(Path(c.file), info));
    EXPECT_EQ(c.format, info.format);
    EXPECT_EQ(-1, info.formatIndex);  // read, never written
    EXPECT_EQ(c.w, info.width);
    img::Bitmap b;
    ASSERT_EQ(img::kOk, img::LoadBitmap(Path(c.file), b, &info));
    EXPECT_EQ(c.h, b.Height());
    EXPECT_EQ(c.pixel, Pixel(b, 0, 0));
  }

  // A PNG cut short after its header still tells its size; loading it fails cleanly.
  img::SaveParams png;
  png.formatIndex = img::FormatIndexByName("png");
  std::vector<uint8_t> bytes;
  ASSERT_EQ(img::kOk, img::SaveBitmapIntoMemory(bytes, MakePicture(300, 200), png));
  cv::test::WriteAll(Path("cut.png"), std::string(bytes.begin(), bytes.begin() + 60));
  img::FileInformation info;
  ASSERT_EQ(img::kOk, img::GetFileInformation(Path("cut.png"), info));
  EXPECT_EQ(300, info.width);
  img::Bitmap b;
  EXPECT_NE(img::kOk, img::LoadBitmap(Path("cut.png"), b, &info));
  EXPECT_TRUE(b.IsEmpty());
}

// The bytes after each row's pixels up to the row's four-byte boundary, from the file's own header.
std::vector<uint8_t> BmpPadding(const std::string& bmp) {
  auto u32 = [&](size_t at) {
    return uint32_t(uint8_t(bmp[at])) | uint32_t(uint8_t(bmp[at + 1])) << 8 | uint32_t(uint8_t(bmp[at + 2])) << 16 |
           uint32_t(uint8_t(bmp[at + 3])) << 24;
  };
  const size_t pixels = u32(10), width = u32(18), height = u32(22), bits = uint8_t(bmp[28]);
  const size_t used = (width * bits + 7) / 8, stride = (width * bits + 31) / 32 * 4;
  std::vector<uint8_t> padding;
  for (size_t row = 0; row < height; ++row)
    for (size_t i = used; i < stride; ++i) padding.push_back(uint8_t(bmp.at(pixels + row * stride + i)));
  return padding;
}

TEST_F(ImagingTest, SavedBmpRowsArePaddedWithZeros) {
  // 33 pixels of 24 bits fill 99 bytes: each row carries one byte of padding, on every save path.
  img::Bitmap picture = MakePicture(33, 9);
  img::SaveParams bmp{2};
  std::vector<uint8_t> memory;
  ASSERT_EQ(img::kOk, img::SaveBitmapIntoMemory(memory, picture, bmp));
  std::string streamed;
  ASSERT_EQ(img::kOk, img::SaveBitmapIntoStream(
                          [&](const void* d, size_t n) {
                            streamed.append(static_cast<const char*>(d), n);
                            return true;
                          },
                          picture, bmp));
  ASSERT_EQ(img::kOk, img::SaveBitmap(Path("padded.bmp"), picture, bmp));
  const std::string fromMemory(memory.begin(), memory.end());
  for (const std::string& bytes : {fromMemory, streamed, cv::test::ReadAll(Path("padded.bmp"))}) {
    EXPECT_EQ(BmpPadding(bytes), std::vector<uint8_t>(9, 0));
    EXPECT_EQ(bytes, fromMemory);
  }
}

TEST_F(ImagingTest, ZeroBmpRowPaddingChecksTheHeader) {
  // A 3 x 2 picture of 24 bits: rows of 9 bytes padded to 12, stored after a 54-byte header.
  auto make = [](int32_t height, uint32_t compression) {
    std::vector<uint8_t> b(54 + 24, 0xAB);
    auto put = [&](size_t at, uint32_t v) {
      for (int i = 0; i < 4; ++i) b[at + size_t(i)] = uint8_t(v >> (8 * i));
    };
    b[0] = 'B';
    b[1] = 'M';
    put(10, 54);
    put(14, 40);
    put(18, 3);
    put(22, uint32_t(height));
    b[28] = 24;
    b[29] = 0;
    put(30, compression);
    return b;
  };
  struct Case {
    const char* name;
    std::vector<uint8_t> bmp;
    size_t cut;  // bytes dropped from the end
    bool ok;
  } cases[] = {
      {"bottom-up", make(2, 0), 0, true},     {"top-down", make(-2, 0), 0, true},
      {"compressed", make(2, 1), 0, false},   {"rows past the end", make(2, 0), 1, false},
      {"too short for a header", make(2, 0), 30, false},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> bytes(c.bmp.begin(), c.bmp.end() - long(c.cut));
    const std::vector<uint8_t> before = bytes;
    EXPECT_EQ(c.ok, img::ZeroBmpRowPadding(bytes.data(), bytes.size()));
    if (!c.ok) {
      EXPECT_EQ(bytes, before);  // nothing touched
      continue;
    }
    for (size_t row = 0; row < 2; ++row)
      for (size_t i = 0; i < 12; ++i) EXPECT_EQ(bytes[54 + row * 12 + i], i < 9 ? 0xAB : 0) << row << ' ' << i;
  }
  EXPECT_FALSE(img::ZeroBmpRowPadding(nullptr, 0));
}

TEST_F(ImagingTest, FailuresAreResults) {
  cv::test::WriteAll(Path("note.txt"), "not a picture");
  img::Bitmap b;
  EXPECT_EQ(img::kNoFile, img::LoadBitmap(Path("missing.png"), b));
  EXPECT_EQ(img::kBadPicture, img::LoadBitmap(Path("note.txt"), b));
  EXPECT_EQ(-1, img::FormatIndexByName("gif"));

  img::Bitmap picture = MakePicture(8, 8);
  img::SaveParams bad;
  std::vector<uint8_t> out;
  EXPECT_EQ(img::kBadArgument, img::SaveBitmapIntoMemory(out, picture, bad));
  EXPECT_EQ(img::kBadArgument, img::SaveBitmapIntoMemory(out, b, img::SaveParams{2}));
  EXPECT_EQ(img::kWriteFailed,
            img::SaveBitmapIntoStream([](const void*, size_t) { return false; }, picture, img::SaveParams{1}));
  EXPECT_NE(img::kOk, img::SaveBitmap(Path("no/such/folder/x.png"), picture, img::SaveParams{1}));
}

long PeakKilobytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// A picture from the web may announce far more pixels than its file size suggests: its size is
// read first, and one beyond the bound is refused before anything is decoded, or, as a JPEG,
// decoded at a scale within the bound.
TEST_F(ImagingTest, PicturesBeyondThePixelBoundAreRefusedOrScaledWhileLoading) {
  // 12,000 x 12,000 pixels in a few hundred kilobytes: decoded whole, more than 400 MB.
  const std::string huge = cv::test::GreyPng(12000, 12000);
  ASSERT_LT(huge.size(), 1024u * 1024u);
  cv::test::WriteAll(Path("huge.png"), huge);
  const long before = PeakKilobytes();
  img::Bitmap b;
  img::FileInformation info;
  EXPECT_EQ(img::kTooLarge, img::LoadBitmap(Path("huge.png"), b, &info));
  EXPECT_TRUE(b.IsEmpty());
  EXPECT_EQ(12000, info.width);
  EXPECT_EQ(12000, info.height);
  EXPECT_LT(PeakKilobytes() - before, 64 * 1024) << "the refused picture was decoded";

  // The bound itself, on small pictures: at the bound a picture loads whole; above it a PNG is
  // refused and a JPEG is decoded within it, its file size still reported.
  img::Bitmap picture = MakePicture(200, 100);
  ASSERT_EQ(img::kOk, img::SaveBitmap(Path("p.png"), picture, img::SaveParams{1}));
  ASSERT_EQ(img::kOk, img::SaveBitmap(Path("p.jpg"), picture, img::SaveParams{0}));
  EXPECT_EQ(img::kOk, img::LoadBitmap(Path("p.png"), b, &info, 20000));
  EXPECT_EQ(200, b.Width());
  EXPECT_EQ(img::kTooLarge, img::LoadBitmap(Path("p.png"), b, &info, 19999));
  EXPECT_TRUE(b.IsEmpty());
  ASSERT_EQ(img::kOk, img::LoadBitmap(Path("p.jpg"), b, &info, 5000));
  EXPECT_EQ(200, info.width);
  EXPECT_LE(uint64_t(b.Width()) * uint64_t(b.Height()), 5000u);
  EXPECT_NEAR(2.0, double(b.Width()) / b.Height(), 0.1);
  // Beyond what a JPEG decoder can shrink to: refused as well.
  EXPECT_EQ(img::kTooLarge, img::LoadBitmap(Path("p.jpg"), b, &info, 20000 / img::kJpegLoadScale - 1));
}

// The bound is one of memory, whatever the picture's kind: a progressive JPEG keeps every
// coefficient of its full size however small it is decoded, so the scale that rescues a large
// baseline photo does nothing for it.
TEST_F(ImagingTest, DecodingMemoryIsBoundedWhateverThePicturesKind) {
  struct Case {
    const char* name;
    std::string bytes;
    bool refused;
    int width, height;  // as decoded
  };
  const Case cases[] = {
      {"progressive.jpg", cv::test::AnnouncedJpeg(12000, 12000, 3, true), true, 12000, 12000},
      {"grey.jpg", cv::test::AnnouncedJpeg(20000, 20000, 1, true), true, 20000, 20000},
      {"baseline.jpg", cv::test::AnnouncedJpeg(12000, 12500, 3, false), false, 6000, 6250},
      {"huge.png", cv::test::GreyPng(12000, 12000), true, 12000, 12000},
  };
  const uint64_t bound = img::kMaxPixels * img::kBytesPerPixel;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_LT(c.bytes.size(), 1024u * 1024u);
    cv::test::WriteAll(Path(c.name), c.bytes);
    img::FileInformation header;
    ASSERT_EQ(img::kOk, img::GetFileInformation(Path(c.name), header));
    const img::DecodePlan plan = img::PlanDecodeFile(Path(c.name), header.format, header.width, header.height);
    EXPECT_EQ(plan.refused, c.refused);
    EXPECT_EQ(plan.width, c.width);
    EXPECT_EQ(plan.height, c.height);
    EXPECT_EQ(plan.bytes <= bound, !c.refused) << plan.bytes;
    if (c.refused) {
      const long before = PeakKilobytes();
      img::Bitmap b;
      img::FileInformation info;
      EXPECT_EQ(img::kTooLarge, img::LoadBitmap(Path(c.name), b, &info));
      EXPECT_EQ(c.width, info.width);
      EXPECT_LT(PeakKilobytes() - before, 64 * 1024) << "the refused picture was decoded";
    }
  }
  // The coefficients alone: 1,500 x 1,500 blocks of 64 two-byte values in each of three colours.
  EXPECT_EQ(img::PlanDecodeFile(Path("progressive.jpg"), "jpeg", 12000, 12000).bytes,
            1500ull * 1500 * 128 * 3 + 12000ull * 12000 * img::kBytesPerPixel);

  // A baseline photo just over the bound is decoded at half its size and no larger: asked for
  // any size between, the decoder would decode it whole and shrink it after.
  img::Bitmap photo = MakePicture(400, 375);
  ASSERT_EQ(img::kOk, img::SaveBitmap(Path("photo.jpg"), photo, img::SaveParams{0}));
  img::Bitmap b;
  img::FileInformation info;
  ASSERT_EQ(img::kOk, img::LoadBitmap(Path("photo.jpg"), b, &info, 40000));
  EXPECT_EQ(400, info.width);
  EXPECT_EQ(200, b.Width());
  EXPECT_EQ(188, b.Height());
}

}  // namespace
