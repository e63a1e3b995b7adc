// The further filters' catalogue rows and what the runner adds for them: the painting colours and
// Displace's map.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <string>

#include "commands/filter/extended_params.hpp"
#include "commands/filter/filter_commands.hpp"
#include "commands/filter/filter_params.hpp"
#include "commands/filter/registrar.hpp"
#include "doc/tree.hpp"
#include "engine/dispatch.hpp"
#include "engine/engine.hpp"
#include "support/engine_fixture.hpp"

namespace qv::commands::extended_rows_test {
namespace {

using namespace engine;
using nlohmann::json;
using testing::doc_of;
using testing::engine_with;
using testing::rgba8;
using testing::run;
using testing::slot_of;

// Eight upright strips, each four pixels wide. The value v is the strip's left edge over 32, so
// the strip at x = 28 has v = 0.875; red and blue rise to the right while green falls. Columns
// within a strip are equal and rows are all alike, so a sideways shift shows only where strips
// meet.
doc::Document gradient_document(const char* name = "A") {
  doc::Document d = doc::new_document(name, 32, 32, raster::ColorMode::Rgb, raster::SampleType::U8);
  raster::Surface s = raster::new_surface(rgba8());
  for (int32_t x = 0; x < 32; x += 4) {
    const float v = static_cast<float>(x) / 32.0f;
    EXPECT_TRUE(raster::fill_region(s, {x, 0, x + 4, 32}, std::array<float, 4>{v, 1 - v, v, 1}));
  }
  d.layers.push_back(doc::new_layer("Layer 1", std::move(s)));
  return d;
}

// Refers into the engine's current document. A test that compares across a command takes a copy
// first, because the command replaces that document.
const raster::Surface& pixels(const Engine& e, size_t index = 0) {
  return std::get<raster::Surface>(doc_of(e).layers[index].content);
}

// Checks the rows as the menu and the dispatcher use them. The ellipsis marks a label whose filter
// takes settings; the four ids listed as plain must do without it. The count of the gallery rows
// proves that the branch inside the loop was reached.
TEST(ExtendedRows, RowsLabelsAndMenus) {
  const std::vector<CommandSpec> rows = filter_extra_command_specs();
  ASSERT_EQ(rows.size(), 31u);
  EXPECT_EQ(rows.front().id, "filter.pixelate.colorHalftone");
  EXPECT_EQ(rows.back().id, "filter.video.ntscColors");
  size_t gallery = 0;
  for (const CommandSpec& r : rows) {
    EXPECT_TRUE(r.changes_document) << r.id;
    EXPECT_FALSE(r.shortcut) << r.id;
    ASSERT_EQ(r.menu.size(), 2u);
    EXPECT_EQ(r.menu[0], "Filter");
    const bool plain = r.id == "filter.pixelate.facet" || r.id == "filter.pixelate.fragment" ||
                       r.id == "filter.other.hsbHsl" || r.id == "filter.video.ntscColors";
    EXPECT_EQ(r.label.ends_with("\u2026"), !plain) << r.id;
    if (r.id.starts_with("filter.blurGallery.")) {
      ++gallery;
      EXPECT_EQ(r.menu[1], "Blur Gallery");
    }
    // Every row parses through the runner's parser.
    EXPECT_TRUE(parse_filter_spec(r.id, json::object())) << r.id;
  }
  EXPECT_EQ(gallery, 5u);
  EXPECT_EQ(rows[2].params, "{}");

  // Without a document each command has to be refused by its availability check, before any
  // parameter or pixel is looked at.
  Engine empty = new_full_engine();
  for (const CommandSpec& r : rows) {
    auto out = run(empty, r.id);
    ASSERT_FALSE(out) << r.id;
    EXPECT_EQ(out.error().text(), "command `" + r.id + "` is not available right now: no document open");
  }
}

// The same parameters go through the catalogue row in one engine and straight to the runner in the
// other. The fixed seed makes the random cells repeat, so equal pixels are a fair demand. The
// comparison with a fresh document rules out that both are equal only because neither did
// anything.
TEST(ExtendedRows, TheRowRunsWhatTheRunnerRuns) {
  const json params = {{"cellSize", 6}, {"seed", 3}};
  Engine a = engine_with(gradient_document());
  Engine b = engine_with(gradient_document());
  auto via_row = run(a, "filter.pixelate.crystallize", params);
  ASSERT_TRUE(via_row) << via_row.error().text();
  auto direct = run_filter_command(b, "filter.pixelate.crystallize", params);
  ASSERT_TRUE(direct);
  EXPECT_TRUE(pixels(a) == pixels(b));
  EXPECT_FALSE(pixels(a) == pixels(engine_with(gradient_document())));
  EXPECT_EQ(slot_of(a).history.current_label, "Crystallize");
}

TEST(ExtendedRows, PaintingColoursFillOnlyMissingKeys) {
  // Fibers with its variance pushed to the top paints only the two colours it is given.
  Engine e = engine_with(gradient_document());
  // The engine's colours are red and blue, and only the background is passed, as green. Red may
  // fill the missing foreground, but blue would mean that the engine's background replaced a key
  // the caller had set.
  e.foreground_color = {1, 0, 0, 1};
  e.background_color = {0, 0, 1, 1};
  ASSERT_TRUE(run(e, "filter.render.fibers", {{"background", {0, 1, 0, 1}}}));
  std::array<float, 4> p{};
  bool saw_green = false, saw_blue = false;
  for (int32_t x = 0; x < 32; ++x) {
    raster::sample_pixel(pixels(e), x, 16, p);
    saw_green |= p[1] > 0.5f;
    saw_blue |= p[2] > 0.5f;
  }
  EXPECT_TRUE(saw_green);
  // The gradient has strong blue in its right-hand strips, so this also requires the filter to
  // paint over the old pixels.
  EXPECT_FALSE(saw_blue);
}

TEST(ExtendedRows, DisplaceNeedsAMapItCanRead) {
  struct Case {
    json params;
    const char* error;
  };
  const std::string fifo = ::testing::TempDir() + "/displace-map-fifo";
  // mkfifo fails when the path exists, so one left by an interrupted run is removed first.
  std::remove(fifo.c_str());
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // A layer without a document names no map, and an empty path counts as no path. Each engine
  // holds one document, so index 5 is past the end. Index 0 would be found, but 0.0 is a
  // floating-point number and is not taken as an index.
  const Case cases[] = {
      {{{"mapLayer", 3}}, "Displace needs a displacement map: pass `mapPath` or `mapDocument`"},
      {{{"mapPath", ""}}, "Displace needs a displacement map: pass `mapPath` or `mapDocument`"},
      {{{"mapDocument", 5}}, "displacement map document not found"},
      {{{"mapDocument", -1}}, "displacement map document not found"},
      {{{"mapDocument", "nobody"}}, "displacement map document not found"},
      {{{"mapDocument", 0.0}}, "displacement map document not found"},
  };
  for (const Case& c : cases) {
    Engine e = engine_with(gradient_document());
    // Keeping the shared pointer lets the later check ask for the very same document, not merely
    // an equal one. Holding it also prevents the address from being reused.
    const engine::DocumentPtr before = slot_of(e).document;
    auto out = run(e, "filter.distort.displace", c.params);
    ASSERT_FALSE(out) << c.params.dump();
    EXPECT_EQ(out.error().text(), c.error) << c.params.dump();
    EXPECT_EQ(slot_of(e).document, before);
  }
  // A FIFO is refused at once instead of blocking the command.
  Engine e = engine_with(gradient_document());
  auto out = run(e, "filter.distort.displace", {{"mapPath", fifo}});
  ASSERT_FALSE(out);
  // Only the start is compared, because the reason after the colon comes from the system.
  EXPECT_TRUE(out.error().text().starts_with("cannot read displacement map `" + fifo + "`: ")) << out.error().text();
  std::remove(fifo.c_str());
}

TEST(ExtendedRows, DisplaceByAnOpenDocument) {
  Engine e = engine_with(gradient_document("Target"));
  doc::Document map = gradient_document("Map");
  const doc::LayerId map_layer = map.layers[0].id;
  add_document(e, std::move(map));
  // Adding the map must not decide what is filtered: index 0 makes the first document the target
  // again, and the map is only read.
  e.active_document = 0;
  const raster::Surface before = pixels(e);
  auto by_name = run(e, "filter.distort.displace", {{"mapDocument", "Map"}, {"horizontal", 50}});
  ASSERT_TRUE(by_name) << by_name.error().text();
  const raster::Surface shifted = pixels(e);
  EXPECT_FALSE(shifted == before);
  // An empty path counts as absent; a layer the map lacks falls back to its composite.
  Engine f = engine_with(gradient_document("Target"));
  add_document(f, gradient_document("Map"));
  f.active_document = 0;
  auto by_index = run(f, "filter.distort.displace",
                      {{"mapPath", ""}, {"mapDocument", 1}, {"mapLayer", 987654}, {"horizontal", 50}});
  ASSERT_TRUE(by_index) << by_index.error().text();
  // The name and the index lead to the same map. The map has a single opaque layer, so its
  // composite displaces just as that layer would.
  EXPECT_TRUE(pixels(f) == shifted);
  (void)map_layer;
}

TEST(ExtendedRows, AMapTooLargeForMemoryIsRefusedBeforeItIsComposited) {
  Engine e = engine_with(gradient_document("Target"));
  // 300000 x 300000 is 90 billion pixels, so even one byte for each would take 90 GB. The document
  // itself is cheap because it has no layers; only compositing it would need the memory, so the
  // estimate has to come first.
  add_document(e, doc::new_document("Huge", 300000, 300000, raster::ColorMode::Rgb, raster::SampleType::U8));
  e.active_document = 0;
  const engine::DocumentPtr before = slot_of(e).document;
  auto out = run(e, "filter.distort.displace", {{"mapDocument", "Huge"}});
  ASSERT_FALSE(out);
  // The size in the message is left out of the comparison; only the wording before it is fixed.
  EXPECT_TRUE(out.error().text().starts_with("The displacement map needs about ")) << out.error().text();
  EXPECT_EQ(slot_of(e).document, before);
}

TEST(ExtendedRows, AMapWithoutPixelsIsRefused) {
  Engine e = engine_with(gradient_document("Target"));
  // A canvas of 0 x 0 is found as a document, so the refusal has to come from its missing pixels
  // and not from the lookup.
  add_document(e, doc::new_document("Empty", 0, 0, raster::ColorMode::Rgb, raster::SampleType::U8));
  e.active_document = 0;
  auto out = run(e, "filter.distort.displace", {{"mapDocument", "Empty"}});
  ASSERT_FALSE(out);
  EXPECT_EQ(out.error().text(), "the displacement map is empty");
}

// A group has no surface of its own, so it must be rendered before it can serve as a map. The
// result is doubly wrapped: the outer level says whether rendering succeeded, the inner one
// whether there is a map, and both are checked before use.
TEST(ExtendedRows, AGroupAsTheMapLayerMapsOverTheWholeCanvas) {
  doc::Document map = gradient_document("Map");
  doc::GroupContent group;
  group.children.push_back(std::move(map.layers[0]));
  // Moving the layer into the group leaves a hollow entry behind; clearing the list makes the
  // group the document's only layer.
  map.layers.clear();
  map.layers.push_back(doc::new_layer("Group", std::move(group)));
  const doc::LayerId group_id = map.layers[0].id;
  auto rendered = render_displacement_map(map, group_id);
  ASSERT_TRUE(rendered);
  ASSERT_TRUE(*rendered);
  EXPECT_EQ((*rendered)->rect, doc::canvas_rect(map));
  EXPECT_EQ((*rendered)->channels, 4u);
  // Four samples for each of the 32 x 32 pixels, 4096 in all.
  EXPECT_EQ((*rendered)->samples.size(), size_t{32} * 32 * 4);
  // A layer id the map does not hold: the composite.
  auto fallback = render_displacement_map(map, 987654);
  ASSERT_TRUE(fallback && *fallback);
  // The group is the only layer, so the composite of the document and the rendering of the group
  // must agree sample by sample.
  EXPECT_EQ((*fallback)->samples, (*rendered)->samples);
}

TEST(ExtendedRows, DisplaceOnASmartObjectIsRefused) {
  doc::Document d = gradient_document();
  doc::SmartObject so;
  // The cache holds the pixels the object shows, here a copy of the layer below it.
  so.cache = std::get<raster::Surface>(d.layers[0].content);
  d.layers.push_back(doc::new_layer("Smart", std::move(so)));
  const doc::LayerId smart = d.layers[1].id;
  Engine e = engine_with(std::move(d));
  const engine::DocumentPtr before = slot_of(e).document;
  // The document serves as its own map. Index 0 can be resolved, so the smart object is what
  // causes the refusal and not a missing map.
  auto out = run(e, "filter.distort.displace", {{"layer", smart}, {"mapDocument", 0}});
  ASSERT_FALSE(out);
  EXPECT_TRUE(out.error().text().starts_with("Displace cannot be a smart filter")) << out.error().text();
  EXPECT_EQ(slot_of(e).document, before);
  // The refused filter must not stay behind as an entry in the object's stack either.
  EXPECT_TRUE(std::get<doc::SmartObject>(doc_of(e).layers[1].content).smart_filters.empty());
}

}  // namespace
}  // namespace qv::commands::extended_rows_test
