// The Layers panel's header rows: the kind filter's clicks, the blend mode and lock buttons queueing
// "layer.setProps", and the Background layer's greyed blend row and fill field beside working locks.
#include "ui/panels/layers/layer_header.hpp"

#include <gtest/gtest.h>
#include <imgui.h>

#include <nlohmann/json.hpp>

#include "doc/layer.hpp"
#include "raster/surface.hpp"
#include "ui/headless_frames.hpp"

namespace qv::ui::layer_header_test {
namespace {

using nlohmann::json;
using testing::BareFrames;

// The toggle function is first tried on bare lists, then through the drawn buttons, so a failure
// shows whether the rule or the row's wiring broke.
TEST(LayerKindFilter, ClicksAddAndRemoveKinds) {
  // A kind not yet in the filter is appended, so click order is kept. A kind already there goes
  // with all its duplicates: "type", "pixel", "type" clicked on "type" leaves just "pixel".
  const struct {
    std::vector<std::string> before;
    std::vector<std::string_view> clicks;
    std::vector<std::string> after;
  } cases[] = {
      {{}, {"pixel", "pixel"}, {}},
      {{}, {"type", "shape"}, {"type", "shape"}},
      {{"type", "pixel", "type"}, {"type"}, {"pixel"}},
      {{"smart"}, {"adjustment"}, {"smart", "adjustment"}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> filter = c.before;
    for (std::string_view k : c.clicks) toggle_layer_kind(filter, k);
    EXPECT_EQ(filter, c.after);
  }
  // Through the row's buttons, in the frame of the click.
  std::vector<std::string> filter;
  BareFrames h;
  const auto draw = [&] { layer_kind_filter_row(filter); };
  // One frame with the pointer off the row records the buttons' rectangles, which the clicks below
  // need to find their targets.
  h.frame(-50, -50, false, draw);
  for (const LayerHeaderToggle& k : layer_kind_toggles()) ASSERT_GT(BareFrames::rect("qv-layers-kind." + std::string(k.key)).x1, 0) << k.key;
  h.click(BareFrames::middle(BareFrames::rect("qv-layers-kind.adjustment")), draw);
  h.click(BareFrames::middle(BareFrames::rect("qv-layers-kind.pixel")), draw);
  EXPECT_EQ(filter, (std::vector<std::string>{"adjustment", "pixel"}));
  h.click(BareFrames::middle(BareFrames::rect("qv-layers-kind.adjustment")), draw);
  EXPECT_EQ(filter, std::vector<std::string>{"pixel"});
}

// Draws both header rows over one layer. Nothing runs the queued changes, so the layer keeps its
// state and pending grows from frame to frame until a test clears it.
struct HeaderRows : ::testing::Test {
  doc::Layer layer = doc::new_layer("Layer 1", raster::new_surface({raster::ColorMode::Rgb, raster::SampleType::U8, true}));
  PendingCommands pending;
  bool background = false;
  BareFrames h{ImVec2(320, 300)};
  void draw() {
    layer_blend_row_scope(layer, background, true, pending);
    layer_lock_fill_row(layer, background, true, pending);
  }
  // Aims at the rectangle recorded by an earlier frame, so settle() must have drawn the control
  // before the first click.
  void click(const std::string& salt) {
    h.click(BareFrames::middle(BareFrames::rect(salt)), [&] { draw(); });
  }
  void settle() {
    for (int i = 0; i < 2; ++i) h.frame(-50, -50, false, [&] { draw(); });
  }
};

TEST_F(HeaderRows, LocksAndBlendModeQueueTheirChanges) {
  // This lock starts on so that its click must queue false, while "all" starts off and must queue
  // true. Each entry names the clicked lock alone.
  layer.locks.transparency = true;
  settle();
  click("qv-layers-lock.all");
  click("qv-layers-lock.transparency");
  ASSERT_EQ(pending.size(), 2u);
  EXPECT_EQ(pending[0].first, "layer.setProps");
  EXPECT_EQ(pending[0].second, (json{{"layer", layer.id}, {"locks", {{"all", true}}}}));
  EXPECT_EQ(pending[1].second, (json{{"layer", layer.id}, {"locks", {{"transparency", false}}}}));
  for (const LayerHeaderToggle& l : layer_lock_toggles()) EXPECT_GT(BareFrames::rect("qv-layers-lock." + std::string(l.key)).x1, 0) << l.key;
  EXPECT_GT(BareFrames::rect("qv-layers-fill").x1, 0);
  EXPECT_GT(BareFrames::rect("qv-layers-opacity").x1, 0);

  // A pixel layer's list has no Pass Through: its fourth row is Multiply.
  pending.clear();
  // This click only opens the list and must queue nothing, since the single entry expected below
  // belongs to the chosen row.
  click("qv-layers-blend");
  settle();
  const RectF multiply = BareFrames::rect("qv-choice.qv-layers-blend.3");
  ASSERT_GT(multiply.x1, 0) << "the blend list did not open";
  click("qv-choice.qv-layers-blend.3");
  ASSERT_EQ(pending.size(), 1u);
  EXPECT_EQ(pending[0].second, (json{{"layer", layer.id}, {"blend", "Multiply"}}));
}

TEST_F(HeaderRows, TheBackgroundLayerGreysTheBlendRowAndFillButNotTheLocks) {
  background = true;
  settle();
  click("qv-layers-blend");
  settle();
  EXPECT_EQ(BareFrames::rect("qv-choice.qv-layers-blend.3").x1, 0) << "the list opened for the Background layer";
  // The greyed fill field takes this click without queueing, so the one entry left to find is the
  // position lock's.
  click("qv-layers-fill");
  click("qv-layers-lock.position");
  ASSERT_EQ(pending.size(), 1u);
  EXPECT_EQ(pending[0].second, (json{{"layer", layer.id}, {"locks", {{"position", true}}}}));
  // A key that names no lock reads as off.
  EXPECT_FALSE(layer_lock_on(layer.locks, "everything"));
}

}  // namespace
}  // namespace qv::ui::layer_header_test
