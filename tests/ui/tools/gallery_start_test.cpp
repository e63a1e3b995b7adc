// The Filter Gallery's start from the Filter menu: the stack the command log last applied coming back
// (read by `filter_gallery_layers`), the thumbnail picture, Enter and Escape, and the commit that
// sends nothing when every layer is hidden.
#include <gtest/gtest.h>

#include "algo/gallery_effects.hpp"
#include "ui/editor_fixture.hpp"
#include "ui/shell/router.hpp"
#include "ui/tools/distort.hpp"

namespace qv::ui::gallery_start_test {
namespace {

using nlohmann::json;

// Runs the gallery through the menu command and the session keys, then reads the state left in
// `modal_sessions.gallery`. The conversion from a command's `effects` JSON to layers is checked on
// its own first, because the later starts depend on it. A start with nothing logged is then
// compared with one after hand-written log entries, and the last tests cover how a session ends
// and a start that is refused. Each test builds its own app state, so no log entry or open session
// carries over.
std::vector<uint8_t> kinds(const std::vector<GalleryEffectLayer>& layers) {
  std::vector<uint8_t> out;
  for (const GalleryEffectLayer& l : layers) out.push_back(l.effect);
  return out;
}

TEST(FilterGalleryLayers, ElementsNamingAnEffectBecomeLayersOverTheirDefaults) {
  const uint8_t glass = *algo::gallery_effect_from_name("glass");
  const uint8_t sponge = *algo::gallery_effect_from_name("sponge");
  // Six elements go in and two layers come out. An effect may be named by its display name or by
  // its command id. An unknown name, a number, a missing `filter` and a bare string are each
  // dropped without stopping the rest.
  const json effects = json::array({
      json{{"filter", "Glass"}, {"params", {{"distortion", 12}, {"extra", "kept"}}}, {"visible", "yes"}},
      json{{"filter", "nope"}},
      json{{"filter", 3}},
      json{{"params", {{"distortion", 1}}}},
      "filter.gallery.sponge",
      json{{"filter", "filter.gallery.sponge"}, {"visible", false}, {"params", "not an object"}},
  });
  const std::vector<GalleryEffectLayer> layers = filter_gallery_layers(effects);
  ASSERT_EQ(kinds(layers), (std::vector<uint8_t>{glass, sponge}));
  json glass_params = new_gallery_layer(glass).params;
  glass_params["distortion"] = 12;
  glass_params["extra"] = "kept";
  EXPECT_EQ(layers[0].params, glass_params) << "given keys replace or add, the rest keep their defaults";
  EXPECT_TRUE(layers[0].visible) << "a visible flag that is not a boolean counts as visible";
  EXPECT_EQ(layers[1].params, new_gallery_layer(sponge).params);
  EXPECT_FALSE(layers[1].visible);
  // Input that is not an array gives an empty list rather than an error, the same as an empty
  // array.
  for (const json& none : {json::object(), json("Glass"), json::array()}) EXPECT_TRUE(filter_gallery_layers(none).empty());
}

TEST(FilterGalleryStart, TheLastAppliedStackComesBackAndAFirstStartIsOneColoredPencil) {
  auto s = testing::painted_editor(1000, 700, {0, 0, 1000, 700});
  auto opened = run_menu_command(*s, "filter.filterGallery", json::object());
  ASSERT_TRUE(opened) << opened.error();
  ASSERT_TRUE(s->modal_sessions.gallery);
  const FilterGallerySession& first = *s->modal_sessions.gallery;
  ASSERT_EQ(first.effects.size(), 1u);
  EXPECT_EQ(first.effects[0].params, (json{{"pencilWidth", 4.0}, {"strokePressure", 8.0}, {"paperBrightness", 25.0}}));
  EXPECT_EQ(first.category_open, (std::array<bool, 6>{true, false, false, false, false, false}));
  EXPECT_EQ((*opened)["gallery"]["layer"], first.layer);
  EXPECT_EQ(first.width, 1000u);
  const geom::Rect cut = raster::surface_content_bounds(first.thumbnail_source);
  // The scale 240 / 1000 = 0.24 takes 700 to 168. Keeping one pixel in three then leaves 240 / 3 =
  // 80 by 168 / 3 = 56.
  EXPECT_EQ((std::pair{cut.x1, cut.y1}), (std::pair{80, 56})) << "1000 x 700 of content: every third pixel of 240 x 168";

  // The entry is written straight into the log, so the next start has to get its stack from there.
  // The unknown filter in the middle must drop out without shifting Sponge's hidden flag onto
  // another layer.
  s->engine.command_log.push_back(
      {"filter.filterGallery",
       json{{"effects", {json{{"filter", "Glass"}}, json{{"filter", "nope"}},
                         json{{"filter", "filter.gallery.sponge"}, {"visible", false}}}}}});
  // A newer entry of another command sits on top, so a start that looked at the last log entry
  // alone would miss the gallery's stack.
  s->engine.command_log.push_back({"filter.gaussianBlur", json{{"radius", 2}}});
  ASSERT_TRUE(run_menu_command(*s, "filter.filterGallery", json::object()));
  const FilterGallerySession& again = *s->modal_sessions.gallery;
  ASSERT_EQ(kinds(again.effects),
            (std::vector<uint8_t>{*algo::gallery_effect_from_name("glass"), *algo::gallery_effect_from_name("sponge")}));
  EXPECT_FALSE(again.effects[1].visible);
  EXPECT_EQ(again.selected, 1u) << "the last layer is selected";
  EXPECT_EQ(again.category_open, (std::array<bool, 6>{true, false, false, false, false, false})) << "Sponge is Artistic";
}

TEST(FilterGalleryStart, EscapeClosesAnAllHiddenCommitSendsNothingAndAStackGoesToTheEngine) {
  auto s = testing::painted_editor(120, 80, {20, 20, 100, 60});
  const uint64_t revision = s->engine.slots[0].revision;
  ASSERT_TRUE(run_menu_command(*s, "filter.filterGallery", json::object()));
  ASSERT_TRUE(warp_session_key(*s, WarpKey::Cancel));
  EXPECT_FALSE(s->modal_sessions.gallery);

  ASSERT_TRUE(run_menu_command(*s, "filter.filterGallery", json::object()));
  // A first start holds one layer, so hiding it hides the whole stack.
  s->modal_sessions.gallery->effects[0].visible = false;
  ASSERT_TRUE(warp_session_key(*s, WarpKey::Commit));
  EXPECT_FALSE(s->modal_sessions.gallery) << "closed";
  EXPECT_EQ(s->engine.slots[0].revision, revision) << "and nothing applied";
  EXPECT_TRUE(s->engine.slots[0].history.undo.empty());

  // With parameters, the same command id goes to the engine and opens no session, which the last
  // check of this test confirms.
  const auto listed = run_menu_command(*s, "filter.filterGallery", json{{"list", true}});
  ASSERT_TRUE(listed) << listed.error();
  EXPECT_TRUE(listed->contains("filters")) << "parameters are the engine's command";
  EXPECT_FALSE(s->modal_sessions.gallery);
}

TEST(FilterGalleryStart, RefusedWithoutPixelsTheSlotUnchanged) {
  // The state is built directly instead of through `painted_editor`, so there is no painted layer
  // for the gallery to work on.
  auto s = new_app_state(engine::new_engine(commands::full_catalogue()), PlatformServices{});
  const auto refused = run_menu_command(*s, "filter.filterGallery", json::object());
  ASSERT_FALSE(refused);
  EXPECT_FALSE(refused.error().empty());
  EXPECT_FALSE(s->modal_sessions.gallery);
}

}  // namespace
}  // namespace qv::ui::gallery_start_test
