// One picture on its way into a book: the resize box, the copy or re-encoding without a box, the
// %-escaped file name, and how the uses of one source rank their sizes.
#include <gtest/gtest.h>

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <filesystem>
#include <string>

#include "bookc/BookImage.h"
#include "bookc/Utf8Converter.h"
#include "bookc/Win32File.h"
#include "tests/support/TestEnv.h"

namespace cv::bookc {
namespace {

namespace fs = std::filesystem;

// A one-pixel GIF: a format the imaging layer reads but never writes.
const std::string kGif("GIF89a\x01\x00\x01\x00\x80\x00\x00\xff\xff\xff\x00\x00\x00!\xf9\x04\x01\x00\x00\x00\x00"
                       ",\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02" "D\x01\x00;",
                       43);

// Draws a picture of one opaque colour, enough where just size and format are compared. An ASSERT
// that fails here leaves this helper, not the test that called it.
void WritePicture(const fs::path& path, int width, int height, const char* type) {
  GdkPixbuf* p = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, width, height);
  ASSERT_NE(nullptr, p);
  gdk_pixbuf_fill(p, 0x3366CCFF);
  ASSERT_TRUE(gdk_pixbuf_save(p, path.c_str(), type, nullptr, nullptr)) << path;
  g_object_unref(p);
}

std::u16string Wide(const fs::path& path) { return Utf8ToU16(path.string()); }

// Everything appended to the stream from offset on.
std::string StreamBytes(const std::vector<uint8_t>& stream, size_t offset) {
  EXPECT_LE(offset, stream.size());
  return std::string(stream.begin() + static_cast<std::ptrdiff_t>(offset), stream.end());
}

// An empty format with zero sizes is what remains when the bytes could not be decoded.
struct Decoded {
  std::string format;
  int width = 0, height = 0;
};
// Lets the library recognise the format from the bytes alone, so a test sees what was really
// written and not what a flag or a file name promised.
Decoded Decode(const std::string& bytes) {
  Decoded d;
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
  // Closing tells the loader that no more data follows, and it fails on a truncated picture; the
  // size and format are therefore read after a successful close.
  if (gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(bytes.data()), bytes.size(), nullptr) &&
      gdk_pixbuf_loader_close(loader, nullptr)) {
    // The pixbuf still belongs to the loader: it is not released here, and its size must be read
    // before the loader goes.
    if (GdkPixbuf* p = gdk_pixbuf_loader_get_pixbuf(loader)) {
      d.width = gdk_pixbuf_get_width(p);
      d.height = gdk_pixbuf_get_height(p);
    }
    if (GdkPixbufFormat* f = gdk_pixbuf_loader_get_format(loader)) {
      // The library returns a new copy of the name, so it has to be freed here.
      gchar* name = gdk_pixbuf_format_get_name(f);
      d.format = name;
      g_free(name);
    }
  } else {
    // A loader has to be closed before its last reference is dropped, even when writing to it
    // failed.
    gdk_pixbuf_loader_close(loader, nullptr);
  }
  g_object_unref(loader);
  return d;
}

// The side that rules takes the box's value and the other one follows in integer arithmetic.
// 800x600 in 200x200 gives 200 and 200 * 600 / 800 = 150; 1000x3 gives 200 * 3 / 1000 = 0, which
// is raised to 1.
TEST(BookImageTest, ABoxKeepsTheAspectRatioAndTheSquareFollowsTheHeight) {
  cv::test::TempDir dir;
  struct Case {
    int w, h;
    uint32_t boxW, boxH, wantW, wantH;
  } cases[] = {
      {800, 600, 200, 200, 200, 150},  // wider: the box width rules
      {600, 800, 200, 200, 150, 200},  // taller: the box height rules
      {640, 640, 200, 200, 200, 200},  // square: the height rule
      {640, 640, 300, 100, 100, 100},  // square in an uneven box: still the height
      {1000, 3, 200, 200, 200, 1},     // truncated to nothing keeps one row
  };
  for (const Case& c : cases) {
    const std::string what = std::to_string(c.w) + "x" + std::to_string(c.h);
    const fs::path file = dir.Path() / (what + ".png");
    WritePicture(file, c.w, c.h, "png");
    CBookImage image;
    ASSERT_TRUE(image.Open(Wide(file))) << what;
    std::vector<uint8_t> stream{'h', 'e', 'a', 'd', ':'};  // the picture goes after what the stream holds
    // w and h carry the box into WriteInto and the final picture size out of it, so they are set
    // anew for each case.
    uint32_t size = 0, w = c.boxW, h = c.boxH;
    ASSERT_TRUE(image.WriteInto(stream, false, size, w, h, false)) << what;
    EXPECT_EQ(c.wantW, w) << what;
    EXPECT_EQ(c.wantH, h) << what;
    const std::string bytes = StreamBytes(stream, 5);
    // The reported size covers the picture alone, without the five bytes that were in the stream
    // before it.
    EXPECT_EQ(bytes.size(), size) << what;
    const Decoded d = Decode(bytes);
    EXPECT_EQ("jpeg", d.format) << what;
    EXPECT_EQ(int(c.wantW), d.width) << what;
    EXPECT_EQ(int(c.wantH), d.height) << what;
  }
}

// With notJpeg false the result is a JPEG: a JPEG file goes in unchanged, another format is
// encoded. With notJpeg true the png flag chooses between PNG and BMP. A box with one side 0
// counts as none, so 200 by 0 still copies the file.
TEST(BookImageTest, WithoutABoxJpegIsCopiedAndOtherFormatsAreEncoded) {
  cv::test::TempDir dir;
  WritePicture(dir.Path() / "photo.jpg", 40, 30, "jpeg");
  WritePicture(dir.Path() / "plan.png", 40, 30, "png");
  cv::test::WriteAll(dir.Path() / "dot.gif", kGif);
  struct Case {
    const char* file;
    bool notJpeg, png;
    uint32_t boxW, boxH;  // one side 0: no box
    const char* format;   // what the stream holds
    bool copied;          // the file's own bytes
  } cases[] = {
      {"photo.jpg", false, false, 0, 0, "jpeg", true},
      {"photo.jpg", false, false, 200, 0, "jpeg", true},
      {"dot.gif", true, true, 0, 0, "png", false},
      {"dot.gif", true, false, 0, 0, "bmp", false},
      {"plan.png", false, false, 0, 0, "jpeg", false},
  };
  for (const Case& c : cases) {
    CBookImage image;
    ASSERT_TRUE(image.Open(Wide(dir.Path() / c.file))) << c.file;
    std::vector<uint8_t> stream;
    uint32_t size = 0, w = c.boxW, h = c.boxH;
    ASSERT_TRUE(image.WriteInto(stream, c.notJpeg, size, w, h, c.png)) << c.file << " " << c.format;
    const std::string bytes = StreamBytes(stream, 0);
    EXPECT_EQ(bytes.size(), size) << c.file;
    EXPECT_EQ(c.format, Decode(bytes).format) << c.file;
    // Checked both ways: a copy must equal the file byte for byte, and an encoded picture must
    // differ from it.
    EXPECT_EQ(c.copied, bytes == cv::test::ReadAll(dir.Path() / c.file)) << c.file << " " << c.format;
    // Without a box the width comes back as it was passed in, 0 or 200; the real width is not
    // filled in.
    EXPECT_EQ(c.boxW, w) << "no box, no size change: " << c.file;
  }
}

TEST(BookImageTest, BmpIsTheLibrarysBmpWithZeroPadding) {
  // The BMP of a book is written by the compiler itself; it must be byte for byte what the
  // library's own saver makes (its row padding zeroed), with and without alpha, for every
  // row padding, resized or not, after what the stream already holds.
  cv::test::TempDir dir;
  // Widths 1, 2, 3 and 4 leave 1, 2, 3 and 0 padding bytes in a row of three-byte pixels, so every
  // padding length occurs. The last two cases add a box.
  struct Case {
    int w, h;
    bool alpha;
    uint32_t boxW, boxH;
  } cases[] = {{1, 1, false, 0, 0}, {2, 3, true, 0, 0},   {3, 2, false, 0, 0},    {4, 1, true, 0, 0},
               {5, 4, false, 0, 0}, {7, 3, true, 0, 0},   {61, 17, false, 0, 0},  {130, 91, true, 0, 0},
               {301, 151, false, 130, 130}, {120, 200, true, 33, 33}};
  for (const Case& c : cases) {
    const std::string what = std::to_string(c.w) + "x" + std::to_string(c.h) + (c.alpha ? " alpha" : "");
    GdkPixbuf* p = gdk_pixbuf_new(GDK_COLORSPACE_RGB, c.alpha, 8, c.w, c.h);
    ASSERT_NE(nullptr, p);
    const int channels = gdk_pixbuf_get_n_channels(p), rowstride = gdk_pixbuf_get_rowstride(p);
    guchar* pixels = gdk_pixbuf_get_pixels(p);
    for (int y = 0; y < c.h; ++y) {
      for (int x = 0; x < c.w; ++x) {
        // The factors make neighbouring pixels, rows and channels differ, so swapped colours or a
        // wrong row order would show. Rows are addressed through rowstride because the library may
        // pad them in memory.
        for (int k = 0; k < channels; ++k) pixels[y * rowstride + x * channels + k] = static_cast<guchar>(x * 7 + y * 13 + k * 61);
      }
    }
    const fs::path file = dir.Path() / "picture.png";
    ASSERT_TRUE(gdk_pixbuf_save(p, file.c_str(), "png", nullptr, nullptr));
    g_object_unref(p);

    CBookImage image;
    ASSERT_TRUE(image.Open(Wide(file))) << what;
    std::vector<uint8_t> stream{'h', 'e', 'a', 'd'};
    uint32_t size = 0, w = c.boxW, h = c.boxH;
    ASSERT_TRUE(image.WriteInto(stream, true, size, w, h, false)) << what;
    const std::string bytes = StreamBytes(stream, 4);
    ASSERT_EQ(bytes.size(), size) << what;

    // The library's saver on the picture as the book holds it (loaded, and resized the same way).
    GdkPixbuf* loaded = gdk_pixbuf_new_from_file(file.c_str(), nullptr);
    ASSERT_NE(nullptr, loaded);
    // w and h now hold the size WriteInto chose, so both sides scale to the same size; another
    // filter than bilinear would give other pixels. Without a box an extra reference is taken, so
    // that the two unref calls below balance in either case.
    GdkPixbuf* source = c.boxW != 0 ? gdk_pixbuf_scale_simple(loaded, static_cast<int>(w), static_cast<int>(h),
                                                              GDK_INTERP_BILINEAR)
                                    : static_cast<GdkPixbuf*>(g_object_ref(loaded));
    gchar* saved = nullptr;
    gsize length = 0;
    ASSERT_TRUE(gdk_pixbuf_save_to_buffer(source, &saved, &length, "bmp", nullptr, nullptr)) << what;
    std::string expected(saved, length);
    g_free(saved);
    g_object_unref(source);
    g_object_unref(loaded);
    // Without a box w is still 0 and the width of the case stands in. A row takes three bytes per
    // pixel even for a source with alpha.
    const size_t rowBytes = static_cast<size_t>(w != 0 ? w : static_cast<uint32_t>(c.w)) * 3;
    // Rows are rounded up to a multiple of 4: width 5 gives 15 bytes and a stride of 16, width 4
    // stays at 12.
    const size_t stride = (rowBytes + 3) / 4 * 4;
    // The pixel rows begin after 14 bytes of file header and 40 bytes of info header. Just the
    // bytes beyond rowBytes are cleared, so pixel differences still count.
    for (size_t row = 54; row + stride <= expected.size(); row += stride) {
      for (size_t i = rowBytes; i < stride; ++i) expected[row + i] = '\0';
    }
    EXPECT_EQ(bytes, expected) << what;
  }
}

// An escape needs two hex digits, in either case, and a value other than 0. In "%%41" the first
// percent sign is followed by "%4", so it is copied as it stands and the next one starts the
// escape that gives A. "%00" stays as text, since a NUL would end the path early.
TEST(BookImageTest, NarrowPathUnescapesOnlyWholeNonZeroEscapes) {
  struct Case {
    std::u16string in;
    bool unescape;
    std::string out;
  } cases[] = {
      {u"a%20b.png", true, "a b.png"},
      {u"a%20b.png", false, "a%20b.png"},
      {u"%41%42%4a", true, "ABJ"},
      {u"x%00y%G1z", true, "x%00y%G1z"},
      {u"end%", true, "end%"},
      {u"end%4", true, "end%4"},
      {u"%%41", true, "%A"},
      {u"\u0141", false, "A"},  // low byte of the unit
  };
  for (const Case& c : cases) EXPECT_EQ(c.out, CBookImage::NarrowPath(c.in, c.unescape)) << c.out;
}

TEST(BookImageTest, AnEscapedBlankFindsTheFileOnlyWhenTheNameAsWrittenDoesNot) {
  cv::test::TempDir dir;
  WritePicture(dir.Path() / "a b.png", 16, 8, "png");
  CBookImage image;
  ASSERT_TRUE(image.Open(Wide(dir.Path() / "a%20b.png")));
  // The two pictures of this test differ in width, 16 and 24, so the width tells which file was
  // opened.
  EXPECT_EQ(16u, image.GetFileWidth());
  EXPECT_EQ(fs::file_size(dir.Path() / "a b.png"), image.GetFileSize());

  // A file really named with "%20" is the one meant.
  WritePicture(dir.Path() / "a%20b.png", 24, 8, "png");
  ASSERT_TRUE(image.Open(Wide(dir.Path() / "a%20b.png")));
  EXPECT_EQ(24u, image.GetFileWidth());
  EXPECT_EQ(fs::file_size(dir.Path() / "a%20b.png"), image.GetFileSize());

  // "%00" and "%G1" are not escapes: no file by another name is tried.
  WritePicture(dir.Path() / "c%00d.png", 8, 8, "png");
  EXPECT_TRUE(image.Open(Wide(dir.Path() / "c%00d.png")));
  EXPECT_FALSE(image.Open(Wide(dir.Path() / "missing%20file.png")));
  // The image object was open on another file just before; a failed Open must not leave that
  // file's size behind.
  EXPECT_EQ(0u, image.GetFileSize());
}

TEST(PictureUsesTest, AUseWithoutALimitOutranksEveryLimitAndStays) {
  struct Use {
    uint32_t line, column, width, height;
  };
  struct Case {
    const char* what;
    std::vector<Use> uses;  // in the order added, row ids 1, 2, ...
    uint32_t widest, widestLine, tallest, tallestLine;
  } cases[] = {
      {"100, 0, 300: the 0 wins", {{1, 1, 100, 50}, {2, 1, 0, 60}, {3, 1, 300, 70}}, 0, 2, 70, 3},
      {"growing", {{1, 1, 100, 10}, {2, 1, 300, 30}}, 300, 2, 30, 2},
      {"an equal one does not replace", {{1, 1, 300, 30}, {2, 1, 300, 30}}, 300, 1, 30, 1},
      {"smaller ones do not replace", {{5, 1, 300, 0}, {2, 1, 100, 10}}, 300, 5, 0, 5},
      {"0 first stays", {{1, 1, 0, 0}, {2, 1, 500, 500}}, 0, 1, 0, 1},
  };
  for (const Case& c : cases) {
    CPictureUses uses;
    const std::u16string name = u"pic.jpg";
    uses.SetSource(&name);
    uint32_t row = 0;
    for (const Use& u : c.uses) {
      ++row;
      // Row ids count up from 1 here, so the expected return value equals both the row id and the
      // number of uses so far.
      EXPECT_EQ(row, uses.AddUse(row, u.line, u.column, 1u << row, u.width, u.height));
    }
    EXPECT_EQ(c.widest, uses.GetLargestWidth()) << c.what;
    EXPECT_EQ(c.tallest, uses.GetLargestHeight()) << c.what;
    uint32_t line = 0, column = 0;
    uses.GetLargestWidthPosition(line, column);
    EXPECT_EQ(c.widestLine, line) << c.what;
    uses.GetLargestHeightPosition(line, column);
    EXPECT_EQ(c.tallestLine, line) << c.what;
    // Each use brings one flag bit, 1 << row, and the bits must accumulate. Three uses give 2 + 4
    // + 8 = 14, which is (2 << 3) - 2.
    EXPECT_EQ((2u << row) - 2, uses.GetFlags()) << c.what;
  }
}

TEST(PictureUsesTest, FirstUseIterationAndTheSourceWithItsCase) {
  CPictureUses uses;
  EXPECT_TRUE(uses.HasNoSource());
  const std::u16string name = u"Images/Pic.JPG";
  EXPECT_FALSE(uses.IsSource(&name)) << "no source yet";
  uses.SetSource(&name);
  uses.AddUse(7, 9, 4, 0, 0, 0);
  uses.AddUse(8, 3, 20, 0, 0, 0);
  uses.AddUse(9, 3, 12, 0, 0, 0);
  uses.AddUse(10, 5, 1, 0, 0, 0);
  EXPECT_EQ(3u, uses.GetFirstLine());
  EXPECT_EQ(12u, uses.GetFirstColumn());

  std::vector<uint32_t> rows;
  uint32_t row = 0, line = 0, column = 0;
  // Rewind puts the iteration at its start; NextUse then fills in one use per call until it
  // returns false.
  uses.Rewind();
  while (uses.NextUse(row, line, column)) rows.push_back(row);
  EXPECT_EQ((std::vector<uint32_t>{10, 9, 8, 7}), rows) << "most recent first";

  // The comparison is exact: letter case, a trailing blank or one more character makes it another
  // source.
  struct Case {
    std::u16string other;
    bool same;
  } cases[] = {{u"images/pic.jpg", false}, {u"IMAGES/PIC.JPG", false}, {u"Images/Pic.JPG", true},
               {u"Images/Pic.JPG ", false}, {u"Images/Pic2.JPG", false}, {u"", false}};
  for (const Case& c : cases) EXPECT_EQ(c.same, uses.IsSource(&c.other)) << U16ToUtf8(c.other);
  EXPECT_FALSE(uses.IsSource(nullptr));

  // Clearing the source drops the uses with it, so the object can take another picture without
  // inheriting counts or positions.
  uses.SetSource(nullptr);
  EXPECT_TRUE(uses.HasNoSource());
  EXPECT_EQ(0u, uses.GetUseCount());
  EXPECT_EQ(0u, uses.GetFirstLine());
  EXPECT_FALSE(uses.IsSource(&name));
}

}  // namespace
}  // namespace cv::bookc
