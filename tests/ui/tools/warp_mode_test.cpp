// Warp mode of the free transform without a window: switching into it (from the quad's shape or a
// smart object's stored warp), what the style combo does, the split commands run on the session's warp,
// and the bar's controls driving both.
#include "ui/tools/warp_mode.hpp"

#include <gtest/gtest.h>
#include <imgui.h>

#include "commands/catalogue.hpp"
#include "doc/document.hpp"
#include "format/content_m.hpp"
#include "raster/surface.hpp"
#include "ui/headless_frames.hpp"
#include "ui/tools/options_bar.hpp"

namespace qv::ui::warp_mode_test {
namespace {

using nlohmann::json;
using testing::BareFrames;

// Returns a copy, so a changed warp takes effect only through set_session_warp. Without a warp the
// failure is recorded and a default one returned, which lets the test go on instead of
// dereferencing nothing.
geom::Warp warp_of(const TransformSession& s) {
  auto w = session_warp(s);
  EXPECT_TRUE(w);
  return w ? *w : geom::Warp{};
}

TEST(WarpMode, StartsFromTheQuadOrFromASmartObjectsWarp) {
  TransformSession s = new_transform_session(1, 7, {0, 0, 100, 50});
  // Corners run clockwise from the top left, so index 2 starts at (100, 50).
  s.quad[2] = {120, 70};  // the bottom-right corner dragged out
  ASSERT_TRUE(toggle_warp_mode(s, nullptr));
  const geom::Warp w = warp_of(s);
  EXPECT_EQ(w.style, geom::WarpStyle::Custom);
  // The bounds stay the session's rectangle; the dragged corner is carried by the mesh alone,
  // whose last point is (120, 70).
  EXPECT_EQ(w.bounds, (std::array<double, 4>{0, 0, 100, 50}));
  EXPECT_EQ(w.mesh->points.size(), 16u);
  EXPECT_NEAR(w.mesh->points[15].x, 120, 1e-9);
  EXPECT_NEAR(w.mesh->points[15].y, 70, 1e-9);
  EXPECT_FALSE(toggle_warp_mode(s, nullptr)) << "already warping";
  TransformSession masked = new_transform_session(1, 7, {0, 0, 10, 10});
  // A session whose target is a mask refuses warp mode and must be left without a warp.
  masked.target = json{{"mask", true}};
  EXPECT_FALSE(toggle_warp_mode(masked, nullptr));
  EXPECT_FALSE(masked.warp);

  // An untouched session over a smart object with a stored warp edits that warp in document space.
  doc::Document d = doc::new_document("W", 200, 100, raster::ColorMode::Rgb, raster::SampleType::U8);
  doc::SmartObject so;
  // Scales by 2 and moves by 10, so the stored bounds of 20 by 10 land on x 10 to 50 and y 10 to
  // 30. Those replace the rectangle of the whole document that the session is given below.
  so.transform = {{2, 0, 0, 2, 10, 10}};
  geom::Warp stored;
  stored.style = geom::WarpStyle::Arc;
  stored.bend = 20;
  stored.bounds = {0, 0, 20, 10};
  so.warp = stored;
  d.layers.push_back(doc::new_layer("Smart", std::move(so)));
  TransformSession over = new_transform_session(1, d.layers[0].id, {0, 0, 200, 100});
  // The document is passed so that the layer's stored warp can be found; the calls with nullptr
  // start from the quad.
  ASSERT_TRUE(toggle_warp_mode(over, &d));
  EXPECT_EQ(over.rect, (std::array<double, 4>{10, 10, 50, 30}));
  EXPECT_EQ(over.quad[2], (std::array<double, 2>{50, 30}));
  EXPECT_EQ(warp_of(over).style, geom::WarpStyle::Custom);
  // Its corner is the stored warp's corner, placed.
  const geom::Point corner = geom::warp_point(stored, 0, 0);
  EXPECT_NEAR(warp_of(over).mesh->points.front().x, 2 * corner.x + 10, 1e-9);
  EXPECT_NEAR(warp_of(over).mesh->points.front().y, 2 * corner.y + 10, 1e-9);
}

TEST(WarpMode, StylePicks) {
  TransformSession s = new_transform_session(1, 7, {0, 0, 100, 50});
  ASSERT_TRUE(toggle_warp_mode(s, nullptr));
  // Going from Custom to a preset drops the mesh and starts the bend at 50.
  choose_session_warp_style(s, geom::WarpStyle::Arc);
  geom::Warp w = warp_of(s);
  EXPECT_EQ(w.style, geom::WarpStyle::Arc);
  EXPECT_EQ(w.bend, 50);
  EXPECT_FALSE(w.mesh);
  // Both values differ from what a fresh preset has, so the next pick shows which one is kept (the
  // bend) and which is reset (the distortion).
  w.bend = 30;
  w.hDistort = 12;
  set_session_warp(s, w);
  choose_session_warp_style(s, geom::WarpStyle::Wave);
  EXPECT_EQ(warp_of(s).bend, 30) << "a preset after a preset keeps the bend";
  EXPECT_EQ(warp_of(s).hDistort, 0);
  // Custom keeps the preset's present shape as a mesh.
  const geom::Warp wave = warp_of(s);
  choose_session_warp_style(s, geom::WarpStyle::Custom);
  EXPECT_EQ(warp_of(s).style, geom::WarpStyle::Custom);
  EXPECT_EQ(warp_of(s).mesh, geom::warp_mesh_grid(wave, 1, 1));
  EXPECT_FALSE(geom::warp_is_identity(warp_of(s)));
  // None flattens it: custom, undistorted.
  choose_session_warp_style(s, geom::WarpStyle::None);
  // None does not leave warp mode: the session still holds a warp, only a flat one.
  EXPECT_EQ(warp_of(s).style, geom::WarpStyle::Custom);
  EXPECT_TRUE(geom::warp_is_identity(warp_of(s)));
}

// Holds an editor whose transform session is put straight into the state, so the tests start in
// free transform without running a command. The helpers draw the row and click widgets by salt.
struct Bar {
  std::unique_ptr<AppState> state = new_app_state(commands::new_full_engine(), PlatformServices{});
  BareFrames h{ImVec2(1600, 60), ImVec2(3200, 600)};
  OptionsBarColours colours{rgb(0xffffff), rgb(0x999999), rgb(0x666666), false};

  Bar() {
    state->background_jobs = false;
    doc::Document d = doc::new_document("bar", 200, 100, raster::ColorMode::Rgb, raster::SampleType::U8);
    d.layers.push_back(doc::new_layer("pixels", raster::new_surface({raster::ColorMode::Rgb, raster::SampleType::U8, true})));
    engine::add_document(state->engine, std::move(d));
    // The document was moved into the engine, so the layer's id is read from the slot. The session
    // below takes the same id, which keeps it on the active layer.
    state->engine.slots[0].active_layer_id = state->engine.slots[0].document->layers.back().id;
    // A square of 100 from the origin makes positions easy to check: x 25 is the fraction 0.25.
    state->transform_edit = new_transform_session(1, *state->engine.slots[0].active_layer_id, {0, 0, 100, 100});
  }
  void body() { options_bar_content(*state, colours); }
  void frame() {
    h.frame(ImVec2(-100, -100), false, [&] { body(); });
  }
  bool shows(const std::string& salt) {
    frame();
    return BareFrames::rect(salt).x1 > 0;
  }
  void click(const std::string& salt) {
    frame();
    const RectF r = BareFrames::rect(salt);
    ASSERT_GT(r.x1, 0) << salt << " not drawn";
    h.click(BareFrames::middle(r), [&] { body(); });
  }
};

TEST(WarpMode, SplitsRunOnTheSessionsWarp) {
  Bar b;
  // The answer is an optional error text, so nullopt means that the split was made.
  EXPECT_EQ(split_session_warp(*b.state, "edit.transform.splitWarpVertically", std::nullopt), "not warping");
  ASSERT_TRUE(toggle_warp_mode(*b.state->transform_edit, nullptr));
  EXPECT_EQ(split_session_warp(*b.state, "edit.transform.splitWarpVertically", std::array<double, 2>{25, 50}),
            std::nullopt);
  EXPECT_NEAR(warp_of(*b.state->transform_edit).mesh->us[1], 0.25, 1e-6);
  const json before = *b.state->transform_edit->warp;
  // A refused split leaves the warp and answers with the command's text.
  EXPECT_EQ(split_session_warp(*b.state, "edit.transform.splitWarpVertically", std::array<double, 2>{25.1, 50}),
            "invalid parameters for `edit.transform.splitWarpVertically`: nothing to split or remove there");
  EXPECT_EQ(*b.state->transform_edit->warp, before);
  // No point is given and the one split goes, leaving just the two ends in us.
  EXPECT_EQ(split_session_warp(*b.state, "edit.transform.removeWarpSplit", std::nullopt), std::nullopt);
  EXPECT_EQ(warp_of(*b.state->transform_edit).mesh->us.size(), 2u);
  EXPECT_TRUE(b.state->engine.slots[0].history.undo.empty()) << "the document is not touched";
}

TEST(WarpMode, TheBarSwitchesModesAndDrivesTheWarp) {
  Bar b;
  EXPECT_FALSE(b.shows("qv-transform-warp-style"));
  b.click("qv-transform-mode");
  ASSERT_TRUE(b.state->transform_edit->warp);
  EXPECT_TRUE(b.shows("qv-transform-warp-style"));
  EXPECT_FALSE(b.shows("qv-transform-w")) << "the free transform's fields give way";
  // Crosswise splits both ways at once, taking us and vs from 2 entries to 3.
  b.click("qv-transform-split-crosswise");
  EXPECT_EQ(warp_of(*b.state->transform_edit).mesh->us.size(), 3u);
  EXPECT_EQ(warp_of(*b.state->transform_edit).mesh->vs.size(), 3u);
  // The crosswise split left one split in each direction, so at most two removals can succeed and
  // the third click must be refused.
  b.click("qv-transform-split-remove");
  b.click("qv-transform-split-remove");
  b.click("qv-transform-split-remove");
  EXPECT_EQ(b.state->ui.status_message,
            "invalid parameters for `edit.transform.removeWarpSplit`: nothing to split or remove there");
  // A preset shows its own fields from the next frame on, in place of the split buttons.
  choose_session_warp_style(*b.state->transform_edit, geom::WarpStyle::Flag);
  EXPECT_TRUE(b.shows("qv-transform-warp-bend"));
  EXPECT_FALSE(b.shows("qv-transform-split-vertical"));
  b.click("qv-transform-warp-vertical");
  EXPECT_TRUE(warp_of(*b.state->transform_edit).vertical);
}

}  // namespace
}  // namespace qv::ui::warp_mode_test
