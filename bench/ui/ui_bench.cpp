// The menu model over the full catalogue with one open document and ten recent files, whole (as the
// command palette and the control port build it) and one menu's rows (as an open menu builds them each
// frame); the binding list and the match of one press against it, as the shortcut dispatch does for
// each key press.
#include <benchmark/benchmark.h>

#include <algorithm>

#include "support/alloc_count.hpp"
#include "commands/catalogue.hpp"
#include "doc/document.hpp"
#include "ui/menus/model.hpp"
#include "ui/menus/shortcuts.hpp"
#include "ui/toolkit/thumbnails.hpp"

namespace {

using namespace qv;

struct MenuFixture {
  engine::Engine engine = commands::new_full_engine();
  ui::MenuState state;
  prefs::Preferences prefs = prefs::default_preferences();
  MenuFixture() {
    engine::add_document(engine, doc::new_document("bench", 1000, 800, raster::ColorMode::Rgb, raster::SampleType::U8));
    state.engine = &engine;
    for (int i = 0; i < 10; ++i) state.recent_files.push_back("/home/user/pictures/photo_" + std::to_string(i) + ".png");
    prefs.shortcuts = {{"file.new", "Cmd+Alt+N"}, {"edit.fill", ""}};
    prefs.menus.colors = {{"file.save", "red"}, {"layer.new.layer", "blue"}};
  }
};

void BM_BuildMenuItems(benchmark::State& st) {
  MenuFixture f;
  const uint64_t before = bench::t_allocs;
  for (auto _ : st) {
    auto rows = ui::build_menu_items(f.state, f.prefs);
    benchmark::DoNotOptimize(rows.data());
  }
  st.counters["allocs_per_build"] = static_cast<double>(bench::t_allocs - before) /
                                    static_cast<double>(std::max<int64_t>(st.iterations(), 1));
  st.counters["rows"] = static_cast<double>(ui::build_menu_items(f.state, f.prefs).size());
}
BENCHMARK(BM_BuildMenuItems)->Unit(benchmark::kMicrosecond);

// What an open Layer menu builds each frame: its rows alone.
void BM_BuildOneMenu(benchmark::State& st) {
  MenuFixture f;
  const uint64_t before = bench::t_allocs;
  for (auto _ : st) {
    auto rows = ui::build_menu_rows(f.state, f.prefs, "Layer");
    benchmark::DoNotOptimize(rows.data());
  }
  st.counters["allocs_per_build"] = static_cast<double>(bench::t_allocs - before) /
                                    static_cast<double>(std::max<int64_t>(st.iterations(), 1));
  st.counters["rows"] = static_cast<double>(ui::build_menu_rows(f.state, f.prefs, "Layer").size());
}
BENCHMARK(BM_BuildOneMenu)->Unit(benchmark::kMicrosecond);

// A layer panel row of an unchanged 4000 × 3000 layer (192 tiles): its thumbnail's key over the tile
// map and the cache lookup, as every frame pays; and the 64 × 64 rendering a changed layer pays once.
struct ThumbFixture {
  doc::Document document = doc::new_document("bench", 4000, 3000, raster::ColorMode::Rgb, raster::SampleType::U8);
  doc::Layer layer = doc::new_layer("pixels", raster::new_surface(raster::PixelFormat{}));
  ui::ThumbnailCache cache;
  ui::ThumbnailTextures textures;
  ThumbFixture() {
    const float red[] = {1, 0, 0, 1};
    auto& surface = std::get<raster::Surface>(layer.content);
    for (int32_t y = 0; y < 3000; y += 256)
      for (int32_t x = 0; x < 4000; x += 256) raster::write_pixel(surface, x, y, red);
  }
};

void BM_UnchangedLayerThumbnail(benchmark::State& st) {
  ThumbFixture f;
  (void)ui::layer_thumbnail(f.cache, f.textures, f.document, f.layer);
  for (auto _ : st) benchmark::DoNotOptimize(ui::layer_thumbnail(f.cache, f.textures, f.document, f.layer));
}
BENCHMARK(BM_UnchangedLayerThumbnail)->Unit(benchmark::kMicrosecond);

void BM_RenderLayerThumbnail(benchmark::State& st) {
  ThumbFixture f;
  const auto& surface = std::get<raster::Surface>(f.layer.content);
  for (auto _ : st) {
    auto image = ui::render_surface_thumbnail(f.document, &surface, ui::ThumbKind::Content);
    benchmark::DoNotOptimize(image.rgba.data());
  }
}
BENCHMARK(BM_RenderLayerThumbnail)->Unit(benchmark::kMicrosecond);

// The worst press: one that no binding takes, so every binding is tried.
void BM_MatchKey(benchmark::State& st) {
  const auto bindings = ui::collect_shortcut_bindings({}, commands::full_catalogue()->commands);
  const ui::KeyMods mods{.alt = true, .shift = true, .command = true};
  for (auto _ : st) benchmark::DoNotOptimize(ui::match_binding(bindings, ui::Key::F24, mods));
  st.counters["bindings"] = static_cast<double>(bindings.size());
}
BENCHMARK(BM_MatchKey)->Unit(benchmark::kNanosecond);

void BM_CollectBindings(benchmark::State& st) {
  const auto& catalogue = commands::full_catalogue()->commands;
  const ui::ShortcutOverrides overrides{{"file.new", "Cmd+Alt+N"}};
  for (auto _ : st) benchmark::DoNotOptimize(ui::collect_shortcut_bindings(overrides, catalogue));
}
BENCHMARK(BM_CollectBindings)->Unit(benchmark::kMicrosecond);

// What the dispatch pays per frame when nothing changed: the kept list.
void BM_KeptBindings(benchmark::State& st) {
  const auto& catalogue = commands::full_catalogue()->commands;
  const ui::ShortcutOverrides overrides{{"file.new", "Cmd+Alt+N"}};
  for (auto _ : st) benchmark::DoNotOptimize(&ui::shortcut_bindings(overrides, catalogue));
}
BENCHMARK(BM_KeptBindings)->Unit(benchmark::kNanosecond);

}  // namespace

BENCHMARK_MAIN();
