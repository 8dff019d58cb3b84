// Drawing the reader's artwork: strip buttons (normal and pressed), background tile, border tiles, icons.
#include "handheld/reader/ReaderArtwork.h"

#include <cmath>
#include <map>

#include "handheld/reader/ToolStrip.h"

namespace cv::reader {

namespace {

// Draws the tool strip, border, icon and about pictures at run time with cairo, so no image files
// are read. ArtworkFor looks up a set, and on a miss Build draws all its surfaces. StripBitmap
// runs once for the normal and once for the pressed look over the same segment edges, so both
// bitmaps line up. Each picture function paints through a Ctx, which destroys its cairo context
// when the function returns, while the surface itself passes to the caller in a SurfacePtr.
struct Ctx {
  cairo_t* cr;
  ~Ctx() { cairo_destroy(cr); }
};

// Takes 0xRRGGBB and scales each byte to cairo's 0 to 1 range: 0x2A4C86 gives 42/255, 76/255 and
// 134/255. Bits above the low 24 are ignored.
void Rgb(cairo_t* cr, uint32_t rgb) {
  cairo_set_source_rgb(cr, ((rgb >> 16) & 0xFF) / 255.0, ((rgb >> 8) & 0xFF) / 255.0, (rgb & 0xFF) / 255.0);
}

// The strip's face: a soft vertical gradient, darker when pressed.
void Face(cairo_t* cr, double x, double w, double h, bool pressed) {
  // The gradient depends only on y, so neighbouring segments shade alike whatever their x.
  cairo_pattern_t* g = cairo_pattern_create_linear(0, 0, 0, h);
  if (pressed) {
    cairo_pattern_add_color_stop_rgb(g, 0, 0.16, 0.30, 0.55);
    cairo_pattern_add_color_stop_rgb(g, 1, 0.27, 0.45, 0.74);
  } else {
    cairo_pattern_add_color_stop_rgb(g, 0, 0.93, 0.95, 0.98);
    cairo_pattern_add_color_stop_rgb(g, 1, 0.72, 0.78, 0.87);
  }
  cairo_rectangle(cr, x, 0, w, h);
  cairo_set_source(cr, g);
  cairo_fill(cr);
  // The context holds its own reference to the pattern, so this gives up only the one from its
  // creation.
  cairo_pattern_destroy(g);
  // A thin separator on the right edge of each segment.
  cairo_set_line_width(cr, 1);
  Rgb(cr, pressed ? 0x1E3A66 : 0x8C9AB0);
  // The half pixel puts the 1-wide line on the centre of the segment's last pixel column, so it
  // fills that column instead of blurring over two.
  cairo_move_to(cr, x + w - 0.5, 2);
  cairo_line_to(cr, x + w - 0.5, h - 2);
  cairo_stroke(cr);
}

// Centres the inked box of the text, not its advance width. With cx 50, width 10 and x_bearing 1
// the pen starts at 44, so the ink runs from 45 to 55. The baseline is found the same way from the
// height and y_bearing.
void Text(cairo_t* cr, double cx, double cy, const char* text, double size) {
  cairo_select_font_face(cr, "Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
  cairo_set_font_size(cr, size);
  cairo_text_extents_t e;
  cairo_text_extents(cr, text, &e);
  cairo_move_to(cr, cx - e.width / 2 - e.x_bearing, cy - e.height / 2 - e.y_bearing);
  cairo_show_text(cr, text);
}

// All offsets are multiples of k, and colour and line width are the caller's, so one shape serves
// three of the buttons.
void Trash(cairo_t* cr, double cx, double cy, double k, bool filled) {
  cairo_rectangle(cr, cx - 5 * k, cy - 4 * k, 10 * k, 11 * k);
  // Preserving the path lets the following stroke outline the same body.
  if (filled) cairo_fill_preserve(cr);
  cairo_stroke(cr);
  cairo_move_to(cr, cx - 7 * k, cy - 6 * k);
  cairo_line_to(cr, cx + 7 * k, cy - 6 * k);
  cairo_move_to(cr, cx - 2 * k, cy - 8 * k);
  cairo_line_to(cr, cx + 2 * k, cy - 8 * k);
  cairo_stroke(cr);
}

// The three text lines lie at -3k, 0.5k and 4k from the centre. The caller sets colour and line
// width first.
void Paper(cairo_t* cr, double cx, double cy, double k) {
  cairo_rectangle(cr, cx - 7 * k, cy - 7 * k, 14 * k, 14 * k);
  cairo_stroke(cr);
  for (int i = 0; i < 3; ++i) {
    cairo_move_to(cr, cx - 4.5 * k, cy - 3 * k + i * 3.5 * k);
    cairo_line_to(cr, cx + 4.5 * k, cy - 3 * k + i * 3.5 * k);
  }
  cairo_stroke(cr);
}

// One glyph per segment, centred in the segment.
void Glyph(cairo_t* cr, int segment, double cx, double cy, double k, bool pressed) {
  Rgb(cr, pressed ? 0xFFFFFF : 0x1F3A68);
  cairo_set_line_width(cr, 1.6 * k);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  // The segment number is the index of the segment's left edge in the edge list. Number 8 has no
  // case, so it gets a face but no glyph.
  switch (segment) {
    case 0:  // exit: a power sign
      // Leaves a gap of 1.4 radians centred on the top of the ring, through which the stem passes.
      cairo_arc(cr, cx, cy + k, 6 * k, -M_PI / 2 + 0.7, 3 * M_PI / 2 - 0.7);
      cairo_move_to(cr, cx, cy - 7 * k);
      cairo_line_to(cr, cx, cy);
      cairo_stroke(cr);
      break;
    case 1:  // delete mode: an open bin
      Trash(cr, cx, cy + k, k, false);
      break;
    case 2:  // delete the selected: a red filled bin
      Rgb(cr, pressed ? 0xFFFFFF : 0xB02020);
      Trash(cr, cx, cy + k, k, true);
      break;
    case 3:  // delete all read: a bin with a tick
      Trash(cr, cx, cy + k, k, false);
      cairo_move_to(cr, cx - 3 * k, cy + 2 * k);
      cairo_line_to(cr, cx - k, cy + 4 * k);
      cairo_line_to(cr, cx + 3 * k, cy - k);
      cairo_stroke(cr);
      break;
    case 4:  // sort: lines of falling length and an arrow
      for (int i = 0; i < 3; ++i) {
        cairo_move_to(cr, cx - 7 * k, cy - 5 * k + i * 5 * k);
        // The right ends fall at +k, -k and -3k, so the lines are 8k, 6k and 4k long.
        cairo_line_to(cr, cx + (1 - 2 * i) * k, cy - 5 * k + i * 5 * k);
      }
      cairo_move_to(cr, cx + 5 * k, cy - 7 * k);
      cairo_line_to(cr, cx + 5 * k, cy + 7 * k);
      cairo_move_to(cr, cx + 2 * k, cy + 4 * k);
      cairo_line_to(cr, cx + 5 * k, cy + 7 * k);
      cairo_line_to(cr, cx + 8 * k, cy + 4 * k);
      cairo_stroke(cr);
      break;
    case 5:  // News Stand: a newspaper
      Paper(cr, cx, cy, k);
      break;
    case 6: {  // options: a gear
      for (int i = 0; i < 8; ++i) {
        const double a = i * M_PI / 4;
        // Eight teeth, 45 degrees apart, start on the ring's radius of 4.5k and reach out to 7.5k.
        // They are stroked before the ring is added, because cairo_arc would otherwise join the
        // last tooth to the circle with a line.
        cairo_move_to(cr, cx + std::cos(a) * 4.5 * k, cy + std::sin(a) * 4.5 * k);
        cairo_line_to(cr, cx + std::cos(a) * 7.5 * k, cy + std::sin(a) * 7.5 * k);
      }
      cairo_stroke(cr);
      cairo_arc(cr, cx, cy, 4.5 * k, 0, 2 * M_PI);
      cairo_stroke(cr);
      break;
    }
    case 7:  // about: an i in a circle
      cairo_arc(cr, cx, cy, 7 * k, 0, 2 * M_PI);
      cairo_stroke(cr);
      Text(cr, cx, cy, "i", 10 * k);
      break;
    case 9:  // display all: four squares
      // i % 2 picks the column and i / 2 the row. Squares of 6k at a pitch of 8k leave a gap of 2k
      // and fill the span from -7k to 7k.
      for (int i = 0; i < 4; ++i) cairo_rectangle(cr, cx - 7 * k + (i % 2) * 8 * k, cy - 7 * k + (i / 2) * 8 * k, 6 * k, 6 * k);
      cairo_fill(cr);
      break;
    case 10:  // previous
      cairo_move_to(cr, cx - 20 * k, cy);
      cairo_line_to(cr, cx - 13 * k, cy - 6 * k);
      cairo_line_to(cr, cx - 13 * k, cy + 6 * k);
      cairo_close_path(cr);
      cairo_fill(cr);
      Text(cr, cx + 5 * k, cy, "Prev", 10 * k);
      break;
    case 11:  // next
      Text(cr, cx - 5 * k, cy, "Next", 10 * k);
      cairo_move_to(cr, cx + 20 * k, cy);
      cairo_line_to(cr, cx + 13 * k, cy - 6 * k);
      cairo_line_to(cr, cx + 13 * k, cy + 6 * k);
      cairo_close_path(cr);
      cairo_fill(cr);
      break;
    case 12:  // full screen: four corners
      for (int sx : {-1, 1})
        for (int sy : {-1, 1}) {
          // Each pass draws one corner with two arms of 5k, and the signs mirror it into the four
          // quadrants.
          cairo_move_to(cr, cx + sx * 7 * k, cy + sy * 2 * k);
          cairo_line_to(cr, cx + sx * 7 * k, cy + sy * 7 * k);
          cairo_line_to(cr, cx + sx * 2 * k, cy + sy * 7 * k);
        }
      cairo_stroke(cr);
      break;
    case 13:  // every source but one: a newspaper crossed out
      Paper(cr, cx, cy, k);
      // The newspaper is already stroked, so the new colour affects only the crossing line.
      Rgb(cr, pressed ? 0xFFFFFF : 0xB02020);
      cairo_move_to(cr, cx - 8 * k, cy + 8 * k);
      cairo_line_to(cr, cx + 8 * k, cy - 8 * k);
      cairo_stroke(cr);
      break;
    case 14:  // close / OK
      Text(cr, cx, cy, "ok", 11 * k);
      break;
    default:
      break;
  }
}

// A new image surface starts fully transparent, so whatever a caller leaves unpainted stays
// see-through.
SurfacePtr NewSurface(int w, int h) { return SurfacePtr(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h)); }

// N edges make N - 1 segments and the last edge is the bitmap's width, so the list must not be
// empty. Glyph units follow the height: k is 1 at height 26 and about 1.77 at 46.
SurfacePtr StripBitmap(const std::vector<int>& edges, int h, bool pressed) {
  SurfacePtr s = NewSurface(edges.back(), h);
  Ctx c{cairo_create(s.get())};
  const double k = h / 26.0;
  for (size_t i = 0; i + 1 < edges.size(); ++i) {
    const double x = edges[i], w = edges[i + 1] - edges[i];
    Face(c.cr, x, w, h, pressed);
    // The clip keeps a wide glyph out of its neighbours. Restoring also drops the line width,
    // round caps and colour that Glyph set, which would otherwise carry over to the next segment's
    // separator.
    cairo_save(c.cr);
    cairo_rectangle(c.cr, x, 0, w, h);
    cairo_clip(c.cr);
    Glyph(c.cr, int(i), x + w / 2, h / 2.0, k, pressed);
    cairo_restore(c.cr);
  }
  return s;
}

SurfacePtr Tile(int h) {
  SurfacePtr s = NewSurface(8, h);
  Ctx c{cairo_create(s.get())};
  // With a width of 9 the separator covers x 8 to 9, just past the 8-pixel surface.
  Face(c.cr, 0, 9, h, false);  // no separator inside the tile
  return s;
}

// Border tiles: a dark blue frame with a light inner line.
SurfacePtr BorderTile(int which, int b) {
  // Edge tiles are 8 pixels along their side and b across it, while corners are b by b.
  const int w = (which == kTopEdge || which == kBottomEdge) ? 8 : b;
  const int h = (which == kLeftEdge || which == kRightEdge) ? 8 : b;
  SurfacePtr s = NewSurface(w, h);
  Ctx c{cairo_create(s.get())};
  Rgb(c.cr, 0x2A4C86);
  cairo_paint(c.cr);
  Rgb(c.cr, 0x8FB0E0);
  // The light line lies on the side facing the framed area: for b = 3 that is row 2 of the top
  // tile but row 0 of the bottom one. Each corner gets the single pixel where two such lines meet.
  const double inner = b - 1;
  switch (which) {
    case kTopEdge: cairo_rectangle(c.cr, 0, inner, w, 1); break;
    case kBottomEdge: cairo_rectangle(c.cr, 0, 0, w, 1); break;
    case kLeftEdge: cairo_rectangle(c.cr, inner, 0, 1, h); break;
    case kRightEdge: cairo_rectangle(c.cr, 0, 0, 1, h); break;
    case kTopLeft: cairo_rectangle(c.cr, inner, inner, 1, 1); break;
    case kTopRight: cairo_rectangle(c.cr, 0, inner, 1, 1); break;
    case kBottomLeft: cairo_rectangle(c.cr, inner, 0, 1, 1); break;
    default: cairo_rectangle(c.cr, 0, 0, 1, 1); break;
  }
  cairo_fill(c.cr);
  return s;
}

SurfacePtr DefaultIcon() {
  SurfacePtr s = NewSurface(16, 16);
  Ctx c{cairo_create(s.get())};
  Rgb(c.cr, 0xFFFFFF);
  // The half-pixel origin with whole-number sizes keeps the 1-wide outline sharp.
  cairo_rectangle(c.cr, 2.5, 1.5, 11, 13);
  cairo_fill_preserve(c.cr);
  Rgb(c.cr, 0x4A5A78);
  cairo_set_line_width(c.cr, 1);
  cairo_stroke(c.cr);
  for (int i = 0; i < 4; ++i) {
    cairo_move_to(c.cr, 4.5, 4.5 + i * 2.5);
    cairo_line_to(c.cr, 11.5, 4.5 + i * 2.5);
  }
  cairo_stroke(c.cr);
  return s;
}

SurfacePtr ExitButton(int size, bool pressed) {
  SurfacePtr s = NewSurface(size, size);
  Ctx c{cairo_create(s.get())};
  Rgb(c.cr, pressed ? 0x1E3A66 : 0x2A4C86);
  cairo_paint(c.cr);
  Rgb(c.cr, 0xFFFFFF);
  cairo_set_line_width(c.cr, size / 10.0);
  const double a = size * 0.3, z = size * 0.7;
  cairo_move_to(c.cr, a, a);
  cairo_line_to(c.cr, z, z);
  cairo_move_to(c.cr, z, a);
  cairo_line_to(c.cr, a, z);
  cairo_stroke(c.cr);
  return s;
}

SurfacePtr AboutPicture(int w, int h) {
  SurfacePtr s = NewSurface(w, h);
  Ctx c{cairo_create(s.get())};
  cairo_pattern_t* g = cairo_pattern_create_linear(0, 0, 0, h);
  cairo_pattern_add_color_stop_rgb(g, 0, 0.20, 0.38, 0.70);
  cairo_pattern_add_color_stop_rgb(g, 1, 0.10, 0.20, 0.42);
  cairo_rectangle(c.cr, 0, 0, w, h);
  cairo_set_source(c.cr, g);
  cairo_fill(c.cr);
  cairo_pattern_destroy(g);
  // A folded newspaper above the name.
  Rgb(c.cr, 0xFFFFFF);
  cairo_set_line_width(c.cr, 2);
  // Paper sets no line width of its own, so the one above must come first. At height 96 its unit
  // is 2.4.
  Paper(c.cr, w / 2.0, h * 0.38, h / 40.0);
  Text(c.cr, w / 2.0, h * 0.8, "Corvane", h / 6.0);
  return s;
}

ReaderArtwork Build(int scale) {
  ReaderArtwork art;
  art.scale = scale;
  // Just 16 selects the small sizes; any other scale gets the large ones.
  const bool low = scale == 16;
  art.stripHeight = low ? 26 : 46;
  art.borderWidth = low ? 3 : 6;
  const std::vector<int>& edges = StripSegmentEdges(scale);
  art.buttons = StripBitmap(edges, art.stripHeight, false);
  art.pressed = StripBitmap(edges, art.stripHeight, true);
  art.tile = Tile(art.stripHeight);
  // The index doubles as the kTopLeft to kBottomEdge value, so the array order must match that
  // enum.
  for (int i = 0; i < 8; ++i) art.border[i] = BorderTile(i, art.borderWidth);
  art.defaultIcon = DefaultIcon();
  art.exitNormal = ExitButton(low ? 20 : 40, false);
  art.exitPressed = ExitButton(low ? 20 : 40, true);
  art.aboutPicture = AboutPicture(128, 96);
  return art;
}

}  // namespace

// Sets live in a static map under key 16 or 32 and are kept until the program ends. Adding the
// second set does not move the first, so returned references stay valid; callers borrow the
// surfaces and must not destroy them.
const ReaderArtwork& ArtworkFor(int scale) {
  static std::map<int, ReaderArtwork> sets;
  auto it = sets.find(scale == 16 ? 16 : 32);
  if (it == sets.end()) it = sets.emplace(scale == 16 ? 16 : 32, Build(scale)).first;
  return it->second;
}

}  // namespace cv::reader
