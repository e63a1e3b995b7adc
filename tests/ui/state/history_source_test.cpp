// The History Brush's chosen source state as strokes send it: followed by its snapshot while older
// states drop, given up (and said once) when dropped, undone or no longer of the document's size, kept
// apart per document, and the engine's own refusal on the status line.
#include "ui/state/history_source.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ui/canvas/gestures/retouch_ui.hpp"
#include "ui/canvas/view/frame.hpp"
#include "ui/editor_fixture.hpp"
#include "ui/menus/command_entry.hpp"
#include "ui/state/app_state.hpp"

namespace qv::ui::history_source_test {
namespace {

using nlohmann::json;

const std::string kDefaultCaption = "Paints from the document's opening state";

// An editor whose History Brush strokes run for real, each one's "state" (null when absent) recorded.
struct Brush {
  std::unique_ptr<AppState> s = testing::painted_editor(32, 24, {4, 4, 20, 20});
  std::vector<json> sent;
  Brush() {
    auto real = s->hooks.activate_menu;
    s->hooks.activate_menu = [this, real](AppState& st, std::string_view id, json p) {
      if (id == "paint.historyBrush") sent.push_back(p.contains("state") ? p["state"] : json());
      return real(st, id, std::move(p));
    };
  }
  engine::DocumentSlot& slot() { return *engine::active_slot(s->engine); }
  // A step that changes no pixels, so any state can serve the brush.
  void step() {
    const bool all = slot().document->selection.has_value();
    ASSERT_TRUE(run_ui_command(*s, all ? "select.deselect" : "select.all", json::object()))
        << s->ui.status_message;
  }
  json stroke() {
    s->ui.status_message.clear();
    s->ui.status_error = false;
    EXPECT_TRUE(run_retouch_stroke(*s, Tool::HistoryBrush, std::vector<StrokePoint>{{8, 8, 1}}, {}));
    return sent.empty() ? json("none sent") : sent.back();
  }
  // The undo index of `snapshot` now, found by its address.
  json index_of(const engine::DocumentPtr& snapshot) {
    const auto& undo = slot().history.undo;
    for (size_t i = 0; i < undo.size(); ++i)
      if (undo[i].document == snapshot) return i;
    return json();
  }
};

bool says(const AppState& s, std::string_view part) {
  return s.ui.status_message.find(part) != std::string::npos;
}

TEST(HistoryBrushSource, TheChosenStateIsFollowedWhileOlderStatesDropAndFallsBackOnceWhenItDrops) {
  Brush b;
  b.slot().history.limit = 5;
  for (int i = 0; i < 3; ++i) b.step();
  EXPECT_EQ(history_brush_caption(*b.s), kDefaultCaption);
  EXPECT_TRUE(b.stroke().is_null()) << "no choice: the oldest state, the engine's own default";
  ASSERT_TRUE(set_history_brush_source(*b.s, b.slot(), 2));
  const engine::DocumentPtr chosen = b.slot().history.undo[2].document;
  const std::string label = b.slot().history.undo[2].label;
  EXPECT_EQ(history_brush_caption(*b.s), "Paints from: " + label);
  EXPECT_EQ(b.stroke(), json(2));
  // Each stroke and step is a state; at the limit the oldest drop and the chosen one's index falls.
  b.step();
  const json now = b.index_of(chosen);
  ASSERT_TRUE(now.is_number()) << "still held";
  EXPECT_LT(now.get<int>(), 2);
  EXPECT_EQ(b.stroke(), now);
  EXPECT_EQ(history_brush_source_row(*b.s, b.slot()), std::optional<uint64_t>(now.get<uint64_t>() - 1))
      << "the stroke dropped one more";
  EXPECT_FALSE(b.s->ui.status_error) << b.s->ui.status_message;
  // Dropped: the stroke paints from the oldest state and says so, once.
  while (b.index_of(chosen).is_number()) b.step();
  EXPECT_EQ(history_brush_caption(*b.s), kDefaultCaption);
  EXPECT_TRUE(b.stroke().is_null());
  EXPECT_TRUE(says(*b.s, "is no longer in the history")) << b.s->ui.status_message;
  EXPECT_TRUE(says(*b.s, label)) << b.s->ui.status_message;
  EXPECT_TRUE(b.stroke().is_null());
  EXPECT_EQ(b.s->ui.status_message, "") << "said once";
}

TEST(HistoryBrushSource, UndonePastTheChosenStateTheBrushFallsBackAndARedoBringsItBack) {
  Brush b;
  for (int i = 0; i < 3; ++i) b.step();
  ASSERT_TRUE(set_history_brush_source(*b.s, b.slot(), 2));
  const std::string label = b.slot().history.undo[2].label;
  ASSERT_TRUE(run_ui_command(*b.s, "edit.undo", json::object()));
  EXPECT_EQ(history_brush_caption(*b.s), "Paints from: " + label) << "the current state is a source too";
  EXPECT_EQ(b.stroke(), json(2));
  ASSERT_TRUE(run_ui_command(*b.s, "edit.undo", json::object()));  // the stroke's
  ASSERT_TRUE(run_ui_command(*b.s, "edit.undo", json::object()));
  EXPECT_EQ(history_brush_source_row(*b.s, b.slot()), std::optional<uint64_t>(2))
      << "kept, among the states to redo";
  EXPECT_EQ(history_brush_caption(*b.s), kDefaultCaption);
  ASSERT_TRUE(run_ui_command(*b.s, "edit.redo", json::object()));
  EXPECT_EQ(history_brush_caption(*b.s), "Paints from: " + label);
  ASSERT_TRUE(run_ui_command(*b.s, "edit.undo", json::object()));
  // The stroke made now cannot paint from a state to redo, and ends the redo list with the state in it.
  EXPECT_TRUE(b.stroke().is_null());
  EXPECT_TRUE(says(*b.s, "is undone")) << b.s->ui.status_message;
  EXPECT_TRUE(b.stroke().is_null());
  EXPECT_EQ(b.s->ui.status_message, "") << "said once, not again as dropped";
  EXPECT_EQ(history_brush_caption(*b.s), kDefaultCaption);
}

TEST(HistoryBrushSource, AStateOfAnotherSizeFallsBackAndTheEnginesRefusalReachesTheStatusLine) {
  Brush b;
  b.step();
  ASSERT_TRUE(set_history_brush_source(*b.s, b.slot(), 1));
  ASSERT_TRUE(run_ui_command(*b.s, "image.canvasSize", {{"width", 40}, {"height", 24}}))
      << b.s->ui.status_message;
  EXPECT_EQ(history_brush_caption(*b.s), kDefaultCaption);
  EXPECT_TRUE(b.stroke().is_null());
  EXPECT_TRUE(says(*b.s, "differs in size or mode")) << b.s->ui.status_message;
  ASSERT_TRUE(run_ui_command(*b.s, "edit.undo", json::object()));  // the stroke
  ASSERT_TRUE(run_ui_command(*b.s, "edit.undo", json::object()));  // the canvas size
  EXPECT_EQ(b.stroke(), json(1)) << "of the document's size again";
  // A state without the layer the stroke paints: the engine refuses, and says why.
  ASSERT_TRUE(run_ui_command(*b.s, "layer.new.layer", json::object()));
  EXPECT_EQ(b.stroke(), json(1));
  EXPECT_TRUE(b.s->ui.status_error);
  EXPECT_TRUE(says(*b.s, "did not exist")) << b.s->ui.status_message;
}

TEST(HistoryBrushSource, EachDocumentKeepsItsOwnChoiceAndAClosedOnesChoiceGoesWithIt) {
  Brush b;
  for (int i = 0; i < 2; ++i) b.step();
  ASSERT_TRUE(set_history_brush_source(*b.s, b.slot(), 1));
  const uint64_t first = b.slot().document->id;
  const std::string label = b.slot().history.undo[1].label;
  ASSERT_TRUE(run_ui_command(*b.s, "file.new", {{"width", 32}, {"height", 24}})) << b.s->ui.status_message;
  sync_document_views(*b.s);
  for (int i = 0; i < 2; ++i) b.step();
  EXPECT_EQ(history_brush_caption(*b.s), kDefaultCaption) << "a new document starts without a choice";
  EXPECT_EQ(history_brush_source_row(*b.s, b.slot()), std::nullopt);
  b.s->engine.active_document = 0;
  EXPECT_EQ(history_brush_caption(*b.s), "Paints from: " + label);
  EXPECT_EQ(b.stroke(), json(1));
  // Closed, and a document of the same id opened: it has no choice, and nothing says one was dropped.
  ASSERT_TRUE(engine::close_document(b.s->engine, 0).slot);
  sync_document_views(*b.s);
  doc::Document again = doc::new_document("again", 32, 24, raster::ColorMode::Rgb, raster::SampleType::U8);
  again.id = first;
  again.layers.push_back(
      doc::new_layer("Layer 1", raster::new_surface({raster::ColorMode::Rgb, raster::SampleType::U8, true})));
  ASSERT_EQ(b.s->engine.slots[engine::add_document(b.s->engine, std::move(again))].document->id, first);
  b.slot().active_layer_id = b.slot().document->layers[0].id;
  b.step();
  EXPECT_TRUE(b.stroke().is_null());
  EXPECT_EQ(b.s->ui.status_message, "");
}

}  // namespace
}  // namespace qv::ui::history_source_test
