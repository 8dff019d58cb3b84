// bench_listctl_render: a full repaint of a 300 x 800 list with 100,000 rows, scrolled to its middle.
#include <benchmark/benchmark.h>
#include <cairo.h>

#include <filesystem>
#include <string>

#include "listctl/Bv3VListCtrl.h"
#include "listctl/CairoListSurface.h"
#include "listctl/ListImage.h"

namespace {

using namespace cv::listctl;

// Measures how long the list control takes to draw one full window of rows, once onto a cairo
// image alone and once through to PNG bytes. Both benchmarks build a Fixture outside the timed
// loop; it wires the control to a row source, a fixed-size site and an icon loader, draws once and
// selects the middle row. Each iteration then repaints the same unchanged state, with the control
// asking Articles for its row data.
constexpr int kWidth = 300;
constexpr int kHeight = 800;
constexpr int kRows = 100000;

// Answers like the desktop's article list: a title, a source, an icon path, colour and read flag.
struct Articles : IBv3VListEvents {
  std::string icon;
  // The answer depends on the index alone, so repaints get identical data. Row 14 gets colour
  // 0x0000C0 and flag 0, row 15 gets colour 0 and flag 1.
  void GetItemData(int32_t index, std::string& itemText, std::string& secondText, std::string& iconPath,
                   ColorRef& color, int32_t& flag) override {
    itemText = "Article title number " + std::to_string(index) + " from the evening edition";
    secondText = "Source " + std::to_string(index % 40);
    iconPath = icon;
    color = index % 7 == 0 ? 0x0000C0 : 0x000000;
    flag = index % 2;
  }
  void OnItemClicked(int32_t) override {}
  void OnItemRightClicked(int32_t, const std::vector<int32_t>&) override {}
  void OnCustomEvent(int32_t, const EventParam&, const EventParam&) override {}
};

struct Site : ListControlSite {
  void Invalidate(bool) override {}
  void SetCapture() override {}
  void ReleaseCapture() override {}
  ListRect ClientRect() const override { return {0, 0, kWidth, kHeight}; }
};

// A 16 x 16 icon file for every row, so icon drawing is part of the repaint.
std::string MakeIcon() {
  const auto path = std::filesystem::temp_directory_path() / "bench_listctl_icon.png";
  CairoSurfacePtr icon(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 16, 16));
  cairo_t* cr = cairo_create(icon.get());
  cairo_set_source_rgb(cr, 0.2, 0.5, 0.8);
  cairo_paint(cr);
  // The context is released before the surface is written out. The file name is fixed, so each new
  // Fixture overwrites the same icon.
  cairo_destroy(cr);
  cairo_surface_write_to_png(icon.get(), path.c_str());
  return path.string();
}

struct Fixture {
  Fixture() {
    articles.icon = MakeIcon();
    control.SetSite(&site);
    control.SetEventSink(&articles);
    control.SetIconLoader(std::make_shared<CairoIconLoader>());
    control.SetItemCount(kRows);
    std::string png;
    RenderListPng(control, kWidth, kHeight, &png);  // first drawing: layout
    // Row 50000 of 100000 is selected after the layout drawing, so the timed repaints start from
    // the middle.
    control.SelectItem(kRows / 2);
  }
  ~Fixture() { std::filesystem::remove(articles.icon); }
  // articles and site are declared before control because members are destroyed in reverse order:
  // the control goes first, while the objects it was given pointers to still exist.
  Articles articles;
  Site site;
  CBv3VListCtrl control;
};

void BM_Repaint(benchmark::State& state) {
  Fixture f;
  // One image serves all iterations, so its allocation is not timed; the context and the white
  // fill are made anew each time and are.
  CairoSurfacePtr image(cairo_image_surface_create(CAIRO_FORMAT_RGB24, kWidth, kHeight));
  for (auto _ : state) {
    cairo_t* cr = cairo_create(image.get());
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    {
      // The inner block ends the surface's life before the context it draws on is destroyed.
      CairoListSurface surface(cr);
      f.control.OnDraw(surface, {0, 0, kWidth, kHeight});
    }
    cairo_destroy(cr);
    cairo_surface_flush(image.get());
  }
}
BENCHMARK(BM_Repaint)->Unit(benchmark::kMillisecond);

void BM_RepaintPng(benchmark::State& state) {
  Fixture f;
  // Declared outside the loop so that the last image's size is still there for the counter.
  std::string png;
  for (auto _ : state) {
    RenderListPng(f.control, kWidth, kHeight, &png);
    benchmark::DoNotOptimize(png.data());
  }
  state.counters["png_bytes"] = static_cast<double>(png.size());
}
BENCHMARK(BM_RepaintPng)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
