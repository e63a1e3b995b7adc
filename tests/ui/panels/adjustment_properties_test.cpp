// An adjustment layer's settings in the Properties panel: the kind's editor over the layer's parameters,
// the canvas previewing the working copy during a drag, and one "layer.setAdjustment" (one undo step)
// when the drag ends; kinds without controls say so.
#include <gtest/gtest.h>

#include "ui/canvas/render/histogram_count.hpp"
#include "ui/dialogs/adjustments/adjust_editor.hpp"
#include "ui/editor_fixture.hpp"
#include "ui/headless_frames.hpp"
#include "ui/toolkit/widgets.hpp"

namespace qv::ui::adjustment_properties_test {
namespace {

using testing::BareFrames;
using testing::HeadlessFrames;

// Checks an adjustment layer's page in the Properties panel within a whole editor: what a drag
// previews and sends, which kinds draw controls, and which count a histogram. add_adjustment
// clicks a tile to create the layer, and the tests then read widget rectangles from the last
// frame. Presses and moves are set on the toolkit's input one frame at a time, so the state can be
// looked at in the middle of a drag. This function turns a noted rectangle into the type the
// frames' click takes.
CanvasRect canvas_rect(RectF r) { return {r.x0, r.y0, r.x1, r.y1}; }

// An editor whose Properties panel shows a new adjustment layer of `kind`.
doc::LayerId add_adjustment(HeadlessFrames& h, const std::string& kind) {
  AppState& s = *h.state;
  s.ui.panels.properties = true;
  // Tab 1 holds the adjustment tiles. It has to be in front and drawn once before a tile has a
  // place to click.
  s.ui.dock_tabs.properties = 1;
  h.frame();
  h.click(canvas_rect(BareFrames::rect("qv-adjustment-tile." + kind)));
  // The click adds the layer; this further frame draws its page, so callers can read the control
  // rectangles at once.
  h.frame();
  return s.engine.slots[0].document->layers.back().id;
}

TEST(AdjustmentProperties, ADragPreviewsTheWorkingCopyThenSendsOneCommand) {
  HeadlessFrames h(testing::painted_editor(32, 32, {0, 0, 4, 4}));
  AppState& s = *h.state;
  const doc::LayerId layer = add_adjustment(h, "brightnessContrast");
  // Counted after the layer was added, so that step is not taken for one of the drag's.
  const size_t undo_before = s.engine.slots[0].history.undo.size();
  const RectF slider = BareFrames::rect(adjust_widget_salt(adjust_layer_editor_id(layer), "brightness"));
  ASSERT_GT(slider.x1, slider.x0) << "the Brightness/Contrast editor is drawn";
  // The ends are taken 7 points in from the slider's edges, and the positions below are fractions
  // of the way between them.
  const float L = slider.x0 + 7, R = slider.x1 - 7, y = (slider.y0 + slider.y1) / 2;

  ImGuiIO& io = ImGui::GetIO();
  // One frame with the pointer resting on the slider comes before the press, so the press finds it
  // hovered.
  io.MousePos = ImVec2(std::floor(L + (R - L) * 0.6f), y);
  h.frame();
  io.MouseDown[0] = true;
  h.frame();
  io.MousePos = ImVec2(std::floor(L + (R - L) * 0.75f), y);
  h.frame();
  ASSERT_TRUE(s.pending_adjustment_edit) << "the working copy while dragging";
  EXPECT_EQ(s.pending_adjustment_edit->layer, layer);
  EXPECT_GT(s.pending_adjustment_edit->params["brightness"].get<double>(), 60);
  EXPECT_EQ(s.engine.slots[0].history.undo.size(), undo_before) << "nothing sent mid-drag";
  io.MousePos = ImVec2(std::floor(L + (R - L) * 0.8f), y);
  h.frame();
  ASSERT_TRUE(s.pending_adjustment_edit);
  // Read before the release, because the working copy is gone once the edit is sent.
  const double last = s.pending_adjustment_edit->params["brightness"].get<double>();
  io.MouseDown[0] = false;
  h.frame();
  // The release takes one frame, and a second leaves room for the queued command to run before the
  // layer is read.
  h.frame();

  EXPECT_FALSE(s.pending_adjustment_edit);
  EXPECT_EQ(s.engine.slots[0].history.undo.size(), undo_before + 1) << "one step for the whole drag";
  EXPECT_EQ(s.last_command, "layer.setAdjustment");
  const doc::Layer* l = doc::find_layer(*s.engine.slots[0].document, layer);
  ASSERT_TRUE(l);
  const auto& bc = std::get<doc::BrightnessContrast>(std::get<doc::Adjustment>(l->content));
  // An exact comparison holds because the value is sent as it stands, with no rounding on the way
  // to the layer.
  EXPECT_EQ(bc.brightness, last) << "what the drag ended on";
  EXPECT_GT(last, 80);

  // A press and release that moves nothing sends nothing.
  h.frame();
  // The pointer has not moved since the drag ended, so it presses where the slider's value already
  // is.
  io.MouseDown[0] = true;
  h.frame();
  io.MouseDown[0] = false;
  h.frame();
  h.frame();
  EXPECT_EQ(s.engine.slots[0].history.undo.size(), undo_before + 1);
}

TEST(AdjustmentProperties, KindsWithoutControlsSaySo) {
  HeadlessFrames h(testing::painted_editor(32, 32, {0, 0, 4, 4}));
  const doc::LayerId layer = add_adjustment(h, "invert");
  EXPECT_FALSE(BareFrames::rect("qv-props-adjustment-reset").x1 <= 0) << "the page is drawn";
  // With an empty name the salt is just the part shared by the editor's controls, so no noted
  // widget may start with it.
  for (const auto& [salt, rect] : noted_widget_rects())
    EXPECT_FALSE(salt.starts_with(adjust_widget_salt(adjust_layer_editor_id(layer), ""))) << salt;
}


TEST(AdjustmentProperties, OnlyTheTonalKindsCountAHistogramInTheirParametersChannels) {
  // The parameter names decide the channels. "cyan" wins over "a" when both are there, "black"
  // alone is enough for CMYK, and an array, which has no names, falls back to RGB.
  struct Case {
    nlohmann::json params;
    HistogramSpace space;
  } cases[] = {
      {{{"a", 1}}, HistogramSpace::Lab},
      {{{"cyan", 1}, {"a", 1}}, HistogramSpace::Cmyk},
      {{{"black", 1}}, HistogramSpace::Cmyk},
      {{{"red", 1}}, HistogramSpace::Rgb},
      {nlohmann::json::array(), HistogramSpace::Rgb},
  };
  for (const Case& c : cases) EXPECT_EQ(histogram_space_of_params(c.params), c.space) << c.params.dump();

  HeadlessFrames exposure(testing::painted_editor(32, 32, {0, 0, 4, 4}));
  (void)add_adjustment(exposure, "exposure");
  // One more frame gives a histogram the chance to be counted, so its absence is not a matter of
  // timing.
  exposure.frame();
  EXPECT_FALSE(exposure.state->properties_histogram.histogram) << "Exposure shows no histogram";

  HeadlessFrames levels(testing::painted_editor(32, 32, {0, 0, 4, 4}));
  const doc::LayerId layer = add_adjustment(levels, "levels");
  levels.frame();
  const HistogramCache& cache = levels.state->properties_histogram;
  ASSERT_TRUE(cache.histogram);
  EXPECT_EQ(cache.layer, layer);
  // The key holds the layer's id and the scope without that layer, so the count is of what lies
  // beneath the adjustment and not of its own result.
  EXPECT_EQ(cache.histogram->key, histogram_key(HistogramScope::WithoutLayer, layer, HistogramSpace::Rgb));
}

TEST(AdjustmentProperties, AnImportedKindSaysItIsKeptAndDrawsNoEditor) {
  HeadlessFrames h(testing::painted_editor(32, 32, {0, 0, 4, 4}));
  const doc::LayerId layer = add_adjustment(h, "levels");
  AppState& s = *h.state;
  doc::Document d = *s.engine.slots[0].document;
  // Only the content is swapped: the layer keeps its id and stays active, so the same page is
  // drawn for a kind that has no editor.
  doc::find_layer(d, layer)->content = doc::Adjustment(doc::Unsupported{"blwh", nullptr});
  s.engine.slots[0].document = std::make_shared<const doc::Document>(std::move(d));
  h.frame();
  EXPECT_FALSE(BareFrames::rect("qv-props-adjustment-reset").x1 <= 0) << "the page is drawn";
  for (const auto& [salt, rect] : noted_widget_rects())
    EXPECT_FALSE(salt.starts_with(adjust_widget_salt(adjust_layer_editor_id(layer), ""))) << salt;
}

}  // namespace
}  // namespace qv::ui::adjustment_properties_test
