// The pixel selection commands through the dispatcher: Magic Wand, Grow and Similar, the lassos, Color
// Range and Modify. Each success is one undo step under its label; every refusal leaves the document.
#include "commands/select/pixel_select_commands.hpp"

#include <gtest/gtest.h>

#include "algo/coverage.hpp"
#include "raster/surface.hpp"
#include "support/engine_fixture.hpp"

namespace qv::commands::pixel_select_commands_test {
namespace {

using namespace engine;
using namespace engine::testing;
using nlohmann::json;

constexpr raster::PixelFormat kGrey8{raster::ColorMode::Grayscale, raster::SampleType::U8, false};

// 40 x 20, opaque blue with two separate red squares (2, 2)..(8, 8) and (20, 2)..(26, 8) on layer "A",
// which is active.
Engine two_squares() {
  doc::Document d = doc::new_document("S", 40, 20, raster::ColorMode::Rgb, raster::SampleType::U8);
  raster::Surface s = raster::new_surface(rgba8());
  EXPECT_TRUE(raster::fill_region(s, {0, 0, 40, 20}, std::vector<float>{0, 0, 1, 1}));
  EXPECT_TRUE(raster::fill_region(s, {2, 2, 8, 8}, std::vector<float>{1, 0, 0, 1}));
  EXPECT_TRUE(raster::fill_region(s, {20, 2, 26, 8}, std::vector<float>{1, 0, 0, 1}));
  doc::Layer a = doc::new_layer("A", std::move(s));
  const doc::LayerId id = a.id;
  d.layers.push_back(std::move(a));
  Engine e = engine_with(std::move(d));
  slot_of(e).active_layer_id = id;
  return e;
}

void select_rect(Engine& e, const geom::Rect& r, float v = 1.0f) {
  doc::Document d = doc_of(e);
  d.selection = raster::new_surface(kGrey8);
  EXPECT_TRUE(raster::fill_region(*d.selection, r, std::vector<float>{v}));
  slot_of(e).document = std::make_shared<const doc::Document>(std::move(d));
}

geom::Rect selection_bounds(const Engine& e) {
  const auto& s = doc_of(e).selection;
  return s ? raster::surface_content_bounds(*s) : geom::Rect{};
}

json ok(Engine& e, std::string_view id, json params) {
  CommandResult r = run(e, id, std::move(params));
  EXPECT_TRUE(r) << id << ": " << (r ? "" : r.error().text());
  return r ? result_value(r) : json();
}

// A refusal with this text, and nothing changed.
void refused(Engine& e, std::string_view id, json params, const std::string& text) {
  const DocumentPtr before = slot_of(e).document;
  const size_t steps = slot_of(e).history.undo.size();
  CommandResult r = run(e, id, params);
  ASSERT_FALSE(r) << id << " " << params.dump();
  EXPECT_NE(r.error().text().find(text), std::string::npos) << r.error().text();
  EXPECT_EQ(slot_of(e).document, before);
  EXPECT_EQ(slot_of(e).history.undo.size(), steps);
}

TEST(MagicWand, ContiguityToleranceAndModes) {
  struct Case {
    json params;
    geom::Rect bounds;
  };
  const Case cases[] = {
      {{{"x", 3}, {"y", 3}, {"antiAlias", false}}, {2, 2, 8, 8}},
      {{{"x", 3}, {"y", 3}}, {1, 1, 9, 9}},  // the softened edge reaches one pixel further
      {{{"x", 3}, {"y", 3}, {"contiguous", false}, {"antiAlias", false}}, {2, 2, 26, 8}},
      {{{"x", 3.9}, {"y", 3}, {"tolerance", 255}, {"antiAlias", false}}, {0, 0, 40, 20}},
      {{{"x", 30}, {"y", 15}, {"tolerance", "high"}, {"antiAlias", false}}, {0, 0, 40, 20}},  // blue, default 32
  };
  for (const Case& c : cases) {
    Engine e = two_squares();
    EXPECT_EQ(ok(e, "select.magicWand", c.params), (json{{"selected", true}}));
    EXPECT_EQ(selection_bounds(e), c.bounds) << c.params.dump();
    EXPECT_EQ(slot_of(e).history.current_label, "Magic Wand");
  }
  // The blue background with tolerance 0 excludes the squares.
  Engine e = two_squares();
  ok(e, "select.magicWand", {{"x", 30}, {"y", 15}, {"tolerance", 0}, {"antiAlias", false}});
  EXPECT_EQ(algo::mask_region_f32(&*doc_of(e).selection, {3, 3, 4, 4})[0], 0.0f);

  // A click outside the canvas: Replace and Intersect clear, Add and Subtract keep; a step either way.
  const std::pair<const char*, bool> outside[] = {
      {"replace", false}, {"intersect", false}, {"add", true}, {"subtract", true}};
  for (const auto& [mode, kept] : outside) {
    Engine o = two_squares();
    select_rect(o, {0, 0, 5, 5});
    EXPECT_EQ(ok(o, "select.magicWand", {{"x", -0.5}, {"y", 3}, {"mode", mode}}), (json{{"selected", kept}}));
    EXPECT_EQ(slot_of(o).history.current_label, "Magic Wand");
  }
}

TEST(GrowAndSimilar, RangesFromTheSelectedPixels) {
  Engine e = two_squares();
  select_rect(e, {3, 3, 5, 5});
  EXPECT_EQ(ok(e, "select.grow", json::object()), (json{{"selected", true}}));
  EXPECT_EQ(selection_bounds(e), (geom::Rect{2, 2, 8, 8}));
  EXPECT_EQ(slot_of(e).history.current_label, "Grow");

  Engine s = two_squares();
  select_rect(s, {3, 3, 5, 5});
  ok(s, "select.similar", {{"tolerance", 0}});
  EXPECT_EQ(selection_bounds(s), (geom::Rect{2, 2, 26, 8}));
  EXPECT_EQ(algo::mask_region_f32(&*doc_of(s).selection, {10, 3, 11, 4})[0], 0.0f);

  // Similar keeps every pixel that was at least half selected, whatever its colour.
  Engine k = two_squares();
  select_rect(k, {7, 3, 9, 4});  // one red and one blue pixel
  ok(k, "select.similar", {{"tolerance", 0}});
  EXPECT_EQ(selection_bounds(k), (geom::Rect{0, 0, 40, 20}));

  Engine faint = two_squares();
  select_rect(faint, {3, 3, 5, 5}, 0.4f);
  refused(faint, "select.grow", json::object(), "selection is empty");
  refused(faint, "select.similar", json::object(), "selection is empty");
}

TEST(Lasso, PolygonsFeatherAndPointChecks) {
  Engine e = two_squares();
  EXPECT_EQ(ok(e, "select.lasso", {{"points", {{2, 2}, {12, 2}, {12, 10}, {2, 10}}}, {"antiAlias", false}}),
            (json{{"selected", true}}));
  EXPECT_EQ(selection_bounds(e), (geom::Rect{2, 2, 12, 10}));
  EXPECT_EQ(slot_of(e).history.current_label, "Lasso");
  ok(e, "select.lasso", {{"points", {{20, 2}, {24, 2}, {24, 6}}}, {"mode", "add"}, {"feather", 4}});
  const geom::Rect b = selection_bounds(e);
  EXPECT_EQ(b.x0, 2);
  EXPECT_GT(b.x1, 24);  // the feather spreads the triangle's edge outwards

  refused(e, "select.lasso", {{"points", {{0, 0}, {5, 0}, {5, "a"}}}}, "needs at least 3 points");
  refused(e, "select.magneticLasso", {{"points", {{0, 0}, {5, 0}}}}, "needs at least 3 points");

  // On a flat area every point snaps to itself; the width is clamped and rounded.
  Engine m = two_squares();
  EXPECT_EQ(ok(m, "select.magneticLasso",
               {{"points", {{30.2, 12}, {36, 12}, {36, 17.6}, {30, 17}}}, {"width", 1}, {"antiAlias", false}}),
            (json{{"selected", true}}));
  EXPECT_EQ(selection_bounds(m), (geom::Rect{30, 12, 36, 18}));
  EXPECT_EQ(slot_of(m).history.current_label, "Magnetic Lasso");
  // Near the red square's edge the points move onto it.
  Engine edge = two_squares();
  ok(edge, "select.magneticLasso",
     {{"points", {{3, 3}, {9, 3}, {9, 9}, {3, 9}}}, {"width", 2}, {"antiAlias", false}});
  EXPECT_NE(selection_bounds(edge), (geom::Rect{3, 3, 9, 9}));
}

// A loose trail two pixels outside the red square: along the sides the live wire moves onto the
// square's edge, so the selection takes in far less of the blue around it than the plain lasso over
// the same points, and still the whole square.
TEST(Lasso, MagneticLassoFollowsTheEdgeBetweenTrailPoints) {
  const json trail = {{0, 0}, {5, 0}, {10, 0}, {10, 5}, {10, 10}, {5, 10}, {0, 10}, {0, 5}};
  const auto counts = [](const Engine& e) {
    auto v = raster::read_region(*doc_of(e).selection, {0, 0, 40, 20});
    EXPECT_TRUE(v);
    std::pair<size_t, size_t> inside_outside{0, 0};
    for (int32_t y = 0; y < 20; ++y)
      for (int32_t x = 0; x < 40; ++x)
        if ((*v)[size_t(y) * 40 + size_t(x)] >= 0.5f) {
          const bool in_square = x >= 2 && x < 8 && y >= 2 && y < 8;
          ++(in_square ? inside_outside.first : inside_outside.second);
        }
    return inside_outside;
  };
  Engine plain = two_squares();
  ok(plain, "select.lasso", {{"points", trail}, {"antiAlias", false}});
  const auto [plain_in, plain_out] = counts(plain);
  EXPECT_EQ(plain_in, 36u);
  for (const double contrast : {5.0, 10.0}) {
    Engine e = two_squares();
    ok(e, "select.magneticLasso", {{"points", trail}, {"width", 3}, {"contrast", contrast}, {"antiAlias", false}});
    const auto [in, out] = counts(e);
    EXPECT_EQ(in, 36u) << contrast;
    EXPECT_LT(out * 2, plain_out) << contrast;
  }
  // Widths and contrasts out of range are brought into it.
  Engine odd = two_squares();
  ok(odd, "select.magneticLasso", {{"points", trail}, {"width", -5}, {"contrast", 1e300}, {"antiAlias", false}});
  EXPECT_FALSE(selection_bounds(odd).empty());
}

TEST(ColorRange, PresetsSamplesAndErrors) {
  struct Case {
    json params;
    std::optional<geom::Rect> bounds;  // none: no selection
  };
  const Case cases[] = {
      {{{"select", "reds"}}, geom::Rect{2, 2, 26, 8}},
      {{{"select", "blues"}}, geom::Rect{0, 0, 40, 20}},
      {{{"select", "greens"}}, std::nullopt},
      {{{"color", "##ff0000"}, {"fuzziness", 0}}, geom::Rect{2, 2, 26, 8}},
      {{{"color", {0, 0, 1}}, {"fuzziness", 0}, {"invert", true}}, geom::Rect{2, 2, 26, 8}},
      {{{"points", {{3.9, 3.2}}}, {"fuzziness", 0}}, geom::Rect{2, 2, 26, 8}},
      {{{"points", {{3, 3}}}, {"subtractPoints", {{21, 3}}}}, std::nullopt},
      {{{"points", {{3, 3}}}, {"localized", true}, {"range", 10}}, geom::Rect{2, 2, 7, 7}},  // within 4 px
      {{{"select", "shadows"}}, geom::Rect{0, 0, 40, 20}},  // blue's luma 29 and red's 76 within 65 + 51
      {{{"select", "highlights"}, {"fuzziness", 0}}, std::nullopt},
  };
  for (const Case& c : cases) {
    Engine e = two_squares();
    EXPECT_EQ(ok(e, "select.colorRange", c.params), (json{{"selected", c.bounds.has_value()}})) << c.params.dump();
    if (c.bounds) {
      EXPECT_EQ(selection_bounds(e), *c.bounds) << c.params.dump();
    }
    EXPECT_EQ(slot_of(e).history.current_label, "Color Range");
  }
  // The foreground colour when nothing is given.
  Engine fg = two_squares();
  fg.foreground_color = {1, 0, 0, 1};
  ok(fg, "select.colorRange", {{"fuzziness", 0}});
  EXPECT_EQ(selection_bounds(fg), (geom::Rect{2, 2, 26, 8}));

  const std::pair<json, std::string> errors[] = {
      {{{"select", "Reds"}}, "unknown select `Reds` (sampledColors, reds, yellows, greens, cyans, blues, magentas, "
                             "highlights, midtones, shadows, outOfGamut)"},
      {{{"select", 3}}, "`select` must be a string"},
      {{{"select", "shadows"}, {"tonalRange", 300}}, "tonalRange: want a level 0..255 (got 300)"},
      {{{"select", "midtones"}, {"tonalRange", {150, 105}}}, "tonalRange: want [low, high] levels 0..255 (got [150,105])"},
      {{{"points", 5}}, "`points` must be [[x, y], \u2026]"},
      {{{"points", {{40, 0}}}}, "point [40, 0] in `points` is outside the canvas"},
      {{{"colors", "#ff0000"}}, "`colors` must be a list of colours"},
      {{{"colors", {"#ff0000"}}, {"localized", true}}, "localized clusters need eyedropper `points`"},
  };
  for (const auto& [params, text] : errors) {
    Engine e = two_squares();
    refused(e, "select.colorRange", params, text);
  }
}

TEST(ModifySelection, RadiusRulesAndResults) {
  const std::tuple<const char*, json, std::string> errors[] = {
      {"select.modify.border", {{"radius", 201}}, "radius must be a number in 0..200"},
      {"select.modify.expand", {{"radius", 500.5}}, "radius must be a number in 0..500"},
      {"select.modify.feather", {{"radius", 1001}}, "radius must be a number in 0..1000"},
  };
  for (const auto& [id, params, text] : errors) {
    Engine e = two_squares();
    select_rect(e, {10, 10, 20, 15});
    refused(e, id, params, text);
    CommandResult r = run(e, id, params);
    EXPECT_NE(r.error().text().find(id), std::string::npos) << "names its command";
  }
  struct Case {
    const char* id;
    json params;
    std::optional<geom::Rect> bounds;
    const char* label;
  };
  const Case cases[] = {
      {"select.modify.expand", {{"radius", 500}}, geom::Rect{0, 0, 40, 20}, "Expand Selection"},
      {"select.modify.expand", {{"radius", 2}}, geom::Rect{8, 8, 22, 17}, "Expand Selection"},
      {"select.modify.contract", {{"radius", 2}}, geom::Rect{12, 12, 18, 13}, "Contract Selection"},
      {"select.modify.contract", {{"radius", -3}}, geom::Rect{10, 10, 20, 15}, "Contract Selection"},
      {"select.modify.feather", {{"radius", 0.1}}, geom::Rect{10, 10, 20, 15}, "Feather Selection"},
      {"select.modify.smooth", {{"radius", "big"}}, geom::Rect{10, 10, 20, 15}, "Smooth Selection"},
      {"select.modify.border", {{"radius", 4}}, geom::Rect{8, 8, 22, 17}, "Border Selection"},
  };
  for (const Case& c : cases) {
    Engine e = two_squares();
    select_rect(e, {10, 10, 20, 15});
    EXPECT_EQ(ok(e, c.id, c.params), (json{{"selected", c.bounds.has_value()}}));
    EXPECT_EQ(selection_bounds(e), *c.bounds) << c.id << " " << c.params.dump();
    EXPECT_EQ(slot_of(e).history.current_label, c.label);
  }
  // Border of a whole canvas leaves nothing: the outside is not unselected.
  Engine all = two_squares();
  select_rect(all, {0, 0, 40, 20});
  EXPECT_EQ(ok(all, "select.modify.border", {{"radius", 10}}), (json{{"selected", false}}));
  // Without a selection the commands are not available.
  Engine none = two_squares();
  refused(none, "select.modify.expand", json::object(), "no selection");
}

}  // namespace
}  // namespace qv::commands::pixel_select_commands_test
