// Painting the border, the tool strip and the list rows with cairo; decoding pictures with gdk-pixbuf.
#include "handheld/reader/ReaderPainting.h"

#include <pango/pangocairo.h>

#include <algorithm>
#include <cstring>

#include "platform/imaging/Imaging.h"

namespace cv::reader {

// Draws the border, the tool strip and the list rows into a cairo context the caller owns, and
// turns icon sections and encoded picture bytes into bitmaps. The painters keep nothing between
// calls; PaintToolStrip is the one that changes its subject, since it may lay the strip out again
// before drawing. Border and strip are both built from TilePiece, which repeats a bitmap along a
// piece. Pictures take a longer path: the header is probed, the decoding is planned from it, and
// only then does a second loader read the pixels. DecodeToPng wraps that path and encodes the
// result again.
void SetColour(cairo_t* cr, uint32_t rgb) {
  cairo_set_source_rgb(cr, ((rgb >> 16) & 0xFF) / 255.0, ((rgb >> 8) & 0xFF) / 255.0, (rgb & 0xFF) / 255.0);
}

namespace {

// Tiles a piece with a bitmap at its own size, along the piece's long side.
void TilePiece(cairo_t* cr, cairo_surface_t* bitmap, const Rect& piece) {
  // Empty and negative pieces are normal input: two adjoining buttons leave a background piece of
  // width 0, and a border narrower than two corners leaves an edge of negative length.
  if (piece.Width() <= 0 || piece.Height() <= 0) return;
  const int w = cairo_image_surface_get_width(bitmap), h = cairo_image_surface_get_height(bitmap);
  cairo_save(cr);
  // The clip cuts the last tile at the end of the piece. A 30 pixel bitmap along a 100 pixel piece
  // is drawn at 0, 30, 60 and 90, and the last shows only 10 pixels.
  cairo_rectangle(cr, piece.left, piece.top, piece.Width(), piece.Height());
  cairo_clip(cr);
  // Tiles repeat in one direction only. A square piece, such as a border corner, takes the
  // vertical branch, as does a gap between buttons that is narrower than the strip is high.
  if (piece.Width() > piece.Height()) {
    for (int x = piece.left; x < piece.right; x += w) {
      cairo_set_source_surface(cr, bitmap, x, piece.top);
      cairo_rectangle(cr, x, piece.top, w, h);
      cairo_fill(cr);
    }
  } else {
    for (int y = piece.top; y < piece.bottom; y += h) {
      cairo_set_source_surface(cr, bitmap, piece.left, y);
      cairo_rectangle(cr, piece.left, y, w, h);
      cairo_fill(cr);
    }
  }
  cairo_restore(cr);
}

// Copies a vertical slice of src by shifting the whole bitmap and clipping to the target. For srcX
// 26 and dstX 40 the bitmap's origin lies at 14, so its column 26 falls on 40; the clip hides the
// neighbouring segments.
void Blit(cairo_t* cr, cairo_surface_t* src, int srcX, int width, int height, int dstX, int dstY) {
  cairo_save(cr);
  cairo_rectangle(cr, dstX, dstY, width, height);
  cairo_clip(cr);
  cairo_set_source_surface(cr, src, dstX - srcX, dstY);
  cairo_paint(cr);
  cairo_restore(cr);
}

}  // namespace

// The edges run between the corners, so nothing is painted twice: with a width b of 5 and r from 0
// to 240, the top edge covers 5 to 235. The inside of r is left untouched.
void CBorderPainter::Paint(cairo_t* cr, const Rect& r) const {
  const int b = GetWidth();
  TilePiece(cr, art_.border[kTopLeft].get(), {r.left, r.top, r.left + b, r.top + b});
  TilePiece(cr, art_.border[kTopRight].get(), {r.right - b, r.top, r.right, r.top + b});
  TilePiece(cr, art_.border[kBottomLeft].get(), {r.left, r.bottom - b, r.left + b, r.bottom});
  TilePiece(cr, art_.border[kBottomRight].get(), {r.right - b, r.bottom - b, r.right, r.bottom});
  TilePiece(cr, art_.border[kTopEdge].get(), {r.left + b, r.top, r.right - b, r.top + b});
  TilePiece(cr, art_.border[kBottomEdge].get(), {r.left + b, r.bottom - b, r.right - b, r.bottom});
  TilePiece(cr, art_.border[kLeftEdge].get(), {r.left, r.top + b, r.left + b, r.bottom - b});
  TilePiece(cr, art_.border[kRightEdge].get(), {r.right - b, r.top + b, r.right, r.bottom - b});
}

void PaintToolStrip(cairo_t* cr, CToolStrip& strip, const ReaderArtwork& art, const Rect& client, bool fillAbove) {
  // The layout must match the client's width before Buttons() is read, since the button positions
  // below come from it.
  strip.EnsureLayout(client.Width());
  const Rect rect = strip.GetRect(client);
  const int h = rect.Height();
  // The size is held to at least 1 by 1, so a client with no width or height still gives a usable
  // surface.
  cairo_surface_t* memory = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, std::max(rect.Width(), 1), std::max(h, 1));
  cairo_t* m = cairo_create(memory);
  int x = 0;
  // x is the right end of what has been drawn so far. Each turn fills the background from there to
  // the next button, and the piece after the loop fills the rest of the strip.
  for (const LaidOutButton& button : strip.Buttons()) {
    TilePiece(m, art.tile.get(), {x, 0, button.x, h});
    // checkedOrMenu means "opens a menu" on a button that is no toggle, so toggle has to be tested
    // too; otherwise every menu button would look pressed.
    cairo_surface_t* source = (button.toggle && button.checkedOrMenu) ? art.pressed.get() : art.buttons.get();
    Blit(m, source, button.segmentX, button.segmentWidth, h, button.x, 0);
    x = button.x + button.segmentWidth;
  }
  TilePiece(m, art.tile.get(), {x, 0, rect.Width(), h});
  // Pressed() is an index into the laid-out buttons, or -1. A layout made since the press may hold
  // fewer buttons, hence the upper bound.
  if (strip.Pressed() >= 0 && size_t(strip.Pressed()) < strip.Buttons().size()) {
    const LaidOutButton& button = strip.Buttons()[size_t(strip.Pressed())];
    Blit(m, art.pressed.get(), button.segmentX, button.segmentWidth, h, button.x, 0);
  }
  cairo_destroy(m);
  if (fillAbove) {
    SetColour(cr, kStaticColour);
    cairo_rectangle(cr, client.left, client.top, client.Width(), rect.top - client.top);
    cairo_fill(cr);
  }
  cairo_set_source_surface(cr, memory, rect.left, rect.top);
  cairo_rectangle(cr, rect.left, rect.top, rect.Width(), h);
  cairo_fill(cr);
  // This drops only the function's own reference; cr holds another for as long as the surface is
  // its source.
  cairo_surface_destroy(memory);
}

void PaintArticleRow(cairo_t* cr, const Rect& row, const char* title, cairo_surface_t* icon, bool read, bool selected,
                     bool deleteMode, cairo_surface_t* defaultIcon) {
  // Selection wins over the unread colour. A read, unselected row paints no background at all, so
  // the caller must have filled the list before.
  uint32_t text = 0x000000;
  if (selected) {
    SetColour(cr, deleteMode ? kDeleteSelectionColour : kSelectionColour);
    cairo_rectangle(cr, row.left, row.top, row.Width(), row.Height());
    cairo_fill(cr);
    text = 0xFFFFFF;
  } else if (!read) {
    SetColour(cr, kUnreadColour);
    cairo_rectangle(cr, row.left, row.top, row.Width(), row.Height());
    cairo_fill(cr);
  }
  if (cairo_surface_t* picture = icon ? icon : defaultIcon) {
    cairo_set_source_surface(cr, picture, row.left, row.top);
    cairo_rectangle(cr, row.left, row.top, cairo_image_surface_get_width(picture),
                    cairo_image_surface_get_height(picture));
    cairo_fill(cr);
  }
  if (!title) return;
  cairo_save(cr);
  // The title starts 18 pixels in whether or not an icon was drawn, so titles line up. The clip
  // cuts a long one at the row's right end.
  const Rect textRect{row.left + 18, row.top, row.right, row.bottom};
  cairo_rectangle(cr, textRect.left, textRect.top, textRect.Width(), textRect.Height());
  cairo_clip(cr);
  PangoLayout* layout = pango_cairo_create_layout(cr);
  PangoFontDescription* font = pango_font_description_from_string("Sans 8");
  pango_layout_set_font_description(layout, font);
  // Line breaks inside a title would otherwise start new lines and spoil the vertical centring.
  pango_layout_set_single_paragraph_mode(layout, TRUE);
  pango_layout_set_text(layout, title, -1);
  int w = 0, h = 0;
  pango_layout_get_pixel_size(layout, &w, &h);
  // Painting the icon left its bitmap as the source, so the text colour has to be set after it.
  SetColour(cr, text);
  // In a row 18 high, text 12 high starts 3 pixels down.
  cairo_move_to(cr, textRect.left, textRect.top + (textRect.Height() - h) / 2);
  pango_cairo_show_layout(cr, layout);
  pango_font_description_free(font);
  g_object_unref(layout);
  // Takes the clip away again; without it the next row would be drawn inside this row's title
  // area.
  cairo_restore(cr);
}

void PaintEmptyList(cairo_t* cr, const Rect& client) {
  PangoLayout* layout = pango_cairo_create_layout(cr);
  PangoFontDescription* font = pango_font_description_from_string("Sans 8");
  pango_layout_set_font_description(layout, font);
  pango_layout_set_text(layout, "Empty", -1);
  int w = 0, h = 0;
  pango_layout_get_pixel_size(layout, &w, &h);
  // The box leaves 5 pixels around the text and is not drawn itself. Text 30 wide in a client 240
  // wide gives a box of 40 at 100, and the text starts at 105.
  const int boxW = w + 10, boxH = h + 10;
  const int left = client.left + (client.Width() - boxW) / 2, top = client.top + (client.Height() - boxH) / 2;
  SetColour(cr, 0x000000);
  cairo_move_to(cr, left + (boxW - w) / 2, top + 5);
  pango_cairo_show_layout(cr, layout);
  pango_font_description_free(font);
  g_object_unref(layout);
}

// Returns null for an empty section; otherwise the surface holds its own copy of the pixels and
// does not depend on dib afterwards.
SurfacePtr DibSurface(const CDibSection& dib) {
  if (dib.Empty()) return nullptr;
  SurfacePtr s(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, dib.Width(), dib.Height()));
  const std::vector<uint32_t> pixels = dib.ToArgb32();
  cairo_surface_flush(s.get());
  unsigned char* data = cairo_image_surface_get_data(s.get());
  const int stride = cairo_image_surface_get_stride(s.get());
  // Rows are copied one at a time because cairo chooses the stride, while the source rows follow
  // each other without padding.
  for (int y = 0; y < dib.Height(); ++y)
    std::memcpy(data + size_t(y) * size_t(stride), pixels.data() + size_t(y) * size_t(dib.Width()),
                size_t(dib.Width()) * 4);
  // Cairo must be told that the pixels were written behind its back, as it must be flushed before
  // they are.
  cairo_surface_mark_dirty(s.get());
  return s;
}

namespace {

// The handheld's screen: a picture is shown no larger, so a JPEG decodes no larger than fills it.
constexpr int kScreenWidth = 240;
constexpr int kScreenHeight = 320;
// The decoder's own limit: a larger picture is reduced to fit within 10000 by 10000.
constexpr int kMaxSide = 10000;

// A width of 0 means that no size has been found, which is also what ends or continues the probing
// loop.
struct PictureHead {
  std::string format;
  int width = 0;
  int height = 0;
};

// The format and size of a picture in memory, read the way gdk-pixbuf reads a file's: the loader
// is stopped at the size, before it holds any pixel.
PictureHead ReadPictureHead(const guchar* data, size_t size) {
  PictureHead head;
  GdkPixbufLoader* probe = gdk_pixbuf_loader_new();
  // The handler runs inside gdk_pixbuf_loader_write and fills head through the user pointer, so
  // head must outlive the probe. The plus sign turns the lambda into the plain function pointer
  // that G_CALLBACK can cast.
  g_signal_connect(probe, "size-prepared", G_CALLBACK(+[](GdkPixbufLoader* l, int w, int h, gpointer user) {
                     auto* found = static_cast<PictureHead*>(user);
                     found->width = w;
                     found->height = h;
                     if (GdkPixbufFormat* format = gdk_pixbuf_loader_get_format(l)) {
                       gchar* name = gdk_pixbuf_format_get_name(format);
                       found->format = name ? name : "";
                       g_free(name);
                     }
                     gdk_pixbuf_loader_set_size(l, 0, 0);
                   }),
                   &head);
  constexpr size_t kPiece = 4096;
  // Feeding in pieces lets the probe end as soon as the size is known: of 10000 bytes the pieces
  // are 4096, 4096 and 1808, but often the first is enough. A failed write also ends it, and head
  // keeps what was found by then.
  for (size_t at = 0; at < size && head.width == 0; at += kPiece) {
    if (!gdk_pixbuf_loader_write(probe, data + at, std::min(kPiece, size - at), nullptr)) break;
  }
  gdk_pixbuf_loader_close(probe, nullptr);
  g_object_unref(probe);
  return head;
}

}  // namespace

// Works in two passes over the same bytes, one for the header and one for the pixels. width and
// height are zeroed first and set only together with a result, so they stay 0 whenever null is
// returned.
PixbufPtr DecodeImage(const void* data, size_t size, int& width, int& height) {
  width = height = 0;
  if (!data || size == 0) return nullptr;
  const auto* bytes = static_cast<const guchar*>(data);
  const PictureHead head = ReadPictureHead(bytes, size);
  // Pictures come from sites: one of a few hundred bytes may announce a gigabyte of pixels. The
  // decoding is planned from the header, under the same bound as the desktop's loads.
  const imaging::ReadAtFn read = [bytes, size](uint64_t offset, uint8_t* out, size_t n) -> size_t {
    if (offset >= size) return 0;
    n = std::min<size_t>(n, size - size_t(offset));
    std::memcpy(out, bytes + offset, n);
    return n;
  };
  const imaging::DecodePlan plan =
      imaging::PlanDecode(head.format, head.width, head.height, read, imaging::kMaxPixels, kScreenWidth, kScreenHeight);
  if (plan.refused) return nullptr;
  int w = plan.width, h = plan.height;
  uint64_t bytesHeld = plan.bytes;
  if (w > kMaxSide || h > kMaxSide) {
    // The smaller factor keeps the shape: 20000 by 5000 gives 0.5 and so 10000 by 2500. A very
    // thin picture would round down to 0, as 50000 by 2 does, hence the minimum of 1.
    const double f = std::min(double(kMaxSide) / w, double(kMaxSide) / h);
    w = std::max(1, int(w * f));
    h = std::max(1, int(h * f));
    bytesHeld += uint64_t(w) * uint64_t(h) * imaging::kBytesPerPixel;  // the reduced copy, beside the decoded one
  }
  // The plan covers the decoded picture alone; this second test counts the reduced copy as well.
  if (bytesHeld > imaging::kMaxPixels * imaging::kBytesPerPixel) return nullptr;
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
  // The size has to be set before the first write, because the loader ignores it once it has
  // announced the picture's size.
  if (w != head.width || h != head.height) gdk_pixbuf_loader_set_size(loader, w, h);
  PixbufPtr result;
  // Closing is part of decoding: a file cut short may be accepted by the write and fail only here.
  if (gdk_pixbuf_loader_write(loader, bytes, size, nullptr) && gdk_pixbuf_loader_close(loader, nullptr)) {
    if (GdkPixbuf* p = gdk_pixbuf_loader_get_pixbuf(loader)) {
      // The loader owns the pixbuf, so a reference is taken for result before the loader is
      // released.
      result.reset(GDK_PIXBUF(g_object_ref(p)));
      width = gdk_pixbuf_get_width(p);
      height = gdk_pixbuf_get_height(p);
    }
  } else {
    // Reached after a failed write or a failed close. A loader must be closed before its last
    // reference goes, and closing one twice does no harm.
    gdk_pixbuf_loader_close(loader, nullptr);
  }
  g_object_unref(loader);
  return result;
}

std::string DecodeToPng(const std::string& bytes) {
  int w = 0, h = 0;
  PixbufPtr pixbuf = DecodeImage(bytes.data(), bytes.size(), w, h);
  if (!pixbuf) return {};
  gchar* buffer = nullptr;
  gsize size = 0;
  if (!gdk_pixbuf_save_to_buffer(pixbuf.get(), &buffer, &size, "png", nullptr, nullptr)) return {};
  // PNG data contains zero bytes, so the string is built from the length.
  std::string png(buffer, size);
  g_free(buffer);
  return png;
}

}  // namespace cv::reader
