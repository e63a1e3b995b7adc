// Toggle Last State, Transform Again (also on a copy) and the guide commands through the dispatcher.
#include "edit/repeat_commands.hpp"

#include <gtest/gtest.h>

#include <limits>

#include "support/engine_fixture.hpp"

namespace qv::edit::repeat_commands_test {
namespace {

using namespace engine;
using namespace engine::testing;
using nlohmann::json;

// Empty on success, so comparing the result with an expected message also fails when a command
// succeeds unexpectedly.
std::string error_text(const CommandResult& r) { return r ? std::string() : r.error().text(); }

// A 1000 x 1000 document whose one layer holds an opaque 100 x 100 block at the origin, active.
Engine engine_with_block() {
  doc::Document d = doc::new_document("T", 1000, 1000, raster::ColorMode::Rgb, raster::SampleType::U8);
  doc::Layer layer = doc::new_layer("A", raster::new_surface(rgba8()));
  EXPECT_TRUE(raster::fill_region(std::get<raster::Surface>(layer.content), {0, 0, 100, 100},
                                  std::vector<float>{1, 0, 0, 1}));
  // The id is copied out before the push, because `layer` has been moved from after it.
  const doc::LayerId id = layer.id;
  d.layers.push_back(std::move(layer));
  Engine e = engine_with(std::move(d));
  // The transforms in these tests name no layer, so the active one has to be set for them to act
  // on.
  slot_of(e).active_layer_id = id;
  return e;
}

// Measures the last layer in the list. With one layer that is the block itself; after a transform
// on a copy it is the copy, while the source stays at index 0.
geom::Rect top_bounds(const Engine& e) {
  return raster::surface_content_bounds(std::get<raster::Surface>(doc_of(e).layers.back().content));
}

TEST(TransformAgain, RepeatsTheScaleFromTheNewFrame) {
  Engine e = engine_with_block();
  // No transform has run in this engine yet, so the repeat has nothing to work from and must say
  // so.
  EXPECT_EQ(error_text(run(e, "edit.transform.again")), "there is no transform to repeat");
  // Maps the 100 x 100 frame onto a 200 x 200 one, a scale by two about the origin.
  ASSERT_TRUE(run(e, "edit.transform",
                  {{"rect", {0, 0, 100, 100}},
                   {"quad", {{0, 0}, {200, 0}, {200, 200}, {0, 200}}},
                   {"interpolation", "nearest"}}));
  EXPECT_EQ(top_bounds(e), (geom::Rect{0, 0, 200, 200}));
  ASSERT_TRUE(run(e, "edit.transform.again"));
  // The repeat scales the frame the first transform left, so 200 becomes 400. Sending the same
  // rect and quad again unchanged would not express that.
  EXPECT_EQ(top_bounds(e), (geom::Rect{0, 0, 400, 400}));
}

TEST(TransformAgain, MatrixTransformsRepeatAsMatrices) {
  Engine e = engine_with_block();
  // The entry goes straight into the log, so the derived parameters can be checked without
  // transforming any pixels.
  e.command_log.push_back({"edit.transform", {{"matrix", {1, 0, 0, 1, 10, 0}}, {"interpolation", "nearest"}}});
  auto p = transform_again_params(e);
  ASSERT_TRUE(p);
  // A matrix doesn't depend on a frame, so it comes back with the same six numbers, and the
  // interpolation is carried along.
  EXPECT_EQ(*p, (json{{"interpolation", "nearest"}, {"matrix", {1, 0, 0, 1, 10, 0}}}));
  // A rect of three numbers and an empty quad describe no frame. The usable matrix entry before it
  // is not taken instead: the newest transform decides.
  e.command_log.push_back({"edit.transform", {{"rect", {0, 0, 1}}, {"quad", json::array()}}});
  EXPECT_EQ(to_string(transform_again_params(e).error()), "the last transform can't be repeated");
}

TEST(TransformAgain, OnACopyIsOneStepAndFailsCleanly) {
  Engine e = engine_with_block();
  // The last two matrix numbers are the shift, so the block moves from 0..100 to 100..200 in x.
  ASSERT_TRUE(run(e, "edit.transform", {{"matrix", {1, 0, 0, 1, 100, 0}}, {"interpolation", "nearest"}}));
  // Counted after the first transform, so the later `steps + 1` covers the copy and its transform
  // together.
  const size_t steps = slot_of(e).history.undo.size();
  ASSERT_TRUE(run(e, "edit.transform.againCopy"));
  ASSERT_EQ(doc_of(e).layers.size(), 2u);
  EXPECT_EQ(raster::surface_content_bounds(std::get<raster::Surface>(doc_of(e).layers[0].content)),
            (geom::Rect{100, 0, 200, 100}));
  // The copy starts from the moved block and shifts by another 100, to 200..300, while the source
  // layer stays at 100..200.
  EXPECT_EQ(top_bounds(e), (geom::Rect{200, 0, 300, 100}));
  EXPECT_EQ(slot_of(e).history.undo.size(), steps + 1);
  EXPECT_EQ(slot_of(e).history.current_label, "Transform Again");
  // A single undo must take away both the transform and the layer it was made on.
  ASSERT_TRUE(run(e, "edit.undo"));
  EXPECT_EQ(doc_of(e).layers.size(), 1u);

  // A degenerate repeat fails inside edit.transform: no copy and no redo step remain.
  e.command_log.push_back({"edit.transform", {{"matrix", {0, 0, 0, 0, 0, 0}}}});
  // The undo above left a redo step. Clearing it first means that any step found after the failure
  // must come from the failed command.
  slot_of(e).history.redo.clear();
  const DocumentPtr before = slot_of(e).document;
  EXPECT_FALSE(run(e, "edit.transform.againCopy"));
  EXPECT_EQ(doc_of(e).layers.size(), 1u);
  EXPECT_TRUE(slot_of(e).history.redo.empty());
  EXPECT_EQ(slot_of(e).document->layers.size(), before->layers.size());
}

TEST(ToggleLastState, UndoesThenRedoes) {
  Engine e = engine_with_block();
  // With no step to undo or redo the command still succeeds, and reports false instead of an
  // error.
  EXPECT_EQ(std::get<json>(*run(e, "edit.toggleLastState")), json(false));
  ASSERT_TRUE(run(e, "view.newGuide", {{"position", 5}}));
  EXPECT_EQ(std::get<json>(*run(e, "edit.toggleLastState")), json(true));
  EXPECT_TRUE(doc_of(e).guides.horizontal.empty());
  // The toggle before this one left a step to redo, so this one goes forward and the guide
  // returns.
  EXPECT_EQ(std::get<json>(*run(e, "edit.toggleLastState")), json(true));
  EXPECT_EQ(doc_of(e).guides.horizontal, std::vector<float>{5});
}

// Delete State takes the current state and the ones after it, and the state before becomes current
// itself, the very snapshot, so every tile it holds is shared with what the history held.
TEST(DeleteState, TheCurrentAndLaterStatesGoAndTheOneBeforeIsCurrent) {
  Engine e = engine_with_block();
  // Each guide is a step of its own, giving four states: the opening one, then one, two and three
  // guides.
  for (float at : {1.0f, 2.0f, 3.0f}) ASSERT_TRUE(run(e, "view.newGuide", {{"position", at}}));
  ASSERT_TRUE(run(e, "edit.undo"));  // current: the second guide, the third to redo
  DocumentSlot& slot = slot_of(e);
  // Holds the state with one guide, so the later check can compare pointers and not just contents.
  const DocumentPtr before = slot.history.undo.back().document;
  // Weak pointers, because a shared one held here would keep the deleted states alive and
  // `expired()` could not become true.
  std::weak_ptr<const doc::Document> deleted = slot.document, redo = slot.history.redo.back().document;
  ASSERT_TRUE(run(e, "edit.deleteState")) << error_text(run(e, "edit.deleteState"));
  EXPECT_EQ(slot.document, before) << "the state before, not a copy of it";
  EXPECT_EQ(doc_of(e).guides.horizontal, std::vector<float>{1});
  EXPECT_EQ(slot.history.current_label, "New Guide");
  // What remains to undo is the opening state.
  EXPECT_EQ(slot.history.undo.size(), 1u);
  EXPECT_TRUE(slot.history.redo.empty()) << "the states after it go too";
  EXPECT_TRUE(deleted.expired() && redo.expired()) << "nothing keeps the deleted states' pixels";
  EXPECT_FALSE(is_command_available(e, "edit.redo"));
  // Not an undo step: an undo goes on to the state before, never back to the deleted one.
  ASSERT_TRUE(run(e, "edit.undo"));
  EXPECT_TRUE(doc_of(e).guides.horizontal.empty());
  EXPECT_EQ(slot.history.redo.size(), 1u);
}

// Where there is no state before the current one the command refuses, with its reason, and changes nothing:
// the opening state, a first state the history reached by undoing (the redo states stay), and no document.
TEST(DeleteState, WithoutAStateBeforeItRefusesAndChangesNothing) {
  struct Case {
    const char* name;
    int guides, undos;
    std::string error;
  };
  const std::string first(kNoStateBefore);
  const Case cases[] = {
      {"the opening state", 0, 0, first},
      {"the first state, with states to redo", 2, 2, first},
      {"no document", -1, 0, "no document open"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A guide count of -1 stands for an engine with no document, which is why that case leaves the
    // loop before `slot_of` is used.
    Engine e = c.guides < 0 ? commands::new_full_engine() : engine_with_block();
    for (int i = 0; i < c.guides; ++i) ASSERT_TRUE(run(e, "view.newGuide", {{"position", i}}));
    // Two guides and two undos lead back to the opening state with two states to redo.
    for (int i = 0; i < c.undos; ++i) ASSERT_TRUE(run(e, "edit.undo"));
    EXPECT_FALSE(is_command_available(e, "edit.deleteState"));
    EXPECT_EQ(command_unavailable_reason(e, "edit.deleteState").value_or(""), c.error);
    if (c.guides < 0) {
      EXPECT_FALSE(run(e, "edit.deleteState"));
      continue;
    }
    const DocumentSlot& slot = slot_of(e);
    const DocumentPtr document = slot.document;
    const uint64_t revision = slot.revision;
    const size_t redo = slot.history.redo.size();
    // Calls the function directly, so it has to refuse by itself with the same reason.
    EXPECT_EQ(error_text(delete_current_state(e)), c.error) << "asked past the dispatcher's check, too";
    EXPECT_EQ(slot.document, document);
    EXPECT_EQ(slot.revision, revision);
    EXPECT_EQ(slot.history.redo.size(), redo);
    EXPECT_TRUE(slot.history.undo.empty());
  }
}

TEST(Guides, AddMoveDeleteClear) {
  Engine e = engine_with_block();
  // The capitalised value is not taken as vertical: this guide ends up in the horizontal list,
  // while the lower-case one below goes to the vertical list.
  ASSERT_TRUE(run(e, "view.newGuide", {{"orientation", "Vertical"}, {"position", 10}}));
  ASSERT_TRUE(run(e, "view.newGuide", {{"orientation", "vertical"}, {"position", 10.5}}));
  ASSERT_TRUE(run(e, "view.newGuide", {{"position", -20}}));
  EXPECT_EQ(doc_of(e).guides.horizontal, (std::vector<float>{10, -20}));
  EXPECT_EQ(doc_of(e).guides.vertical, (std::vector<float>{10.5f}));

  const size_t steps = slot_of(e).history.undo.size();
  const DocumentPtr before = slot_of(e).document;
  // Three guides exist, so 5 and -1 are out of range, and 1.0 is refused although index 1 exists,
  // because it is not an integer. Positions are stored as float, whose largest value is about
  // 3.4e38, so 1e39 and -1e300 don't fit.
  const struct {
    const char* id;
    json params;
    std::string error;
  } refused[] = {
      {"view.moveGuide", {{"index", 5}}, "no such guide"},
      {"view.moveGuide", {{"index", 1.0}, {"position", 3}}, "no such guide"},
      {"view.moveGuide", {{"index", 0}}, "missing `position`"},
      {"view.deleteGuide", {{"index", -1}}, "no such guide"},
      {"view.newGuide", json::object(), "missing `position`"},
      {"view.newGuide", {{"position", 1e39}}, "invalid parameters for `view.newGuide`: `position` is beyond the range of a guide position"},
      {"view.moveGuide", {{"index", 0}, {"position", -1e300}}, "invalid parameters for `view.moveGuide`: `position` is beyond the range of a guide position"},
  };
  for (const auto& c : refused) EXPECT_EQ(error_text(run(e, c.id, c.params)), c.error) << c.params;
  // The same pointer as before shows that no refused command put a new document in place.
  EXPECT_EQ(slot_of(e).document, before);
  EXPECT_EQ(slot_of(e).history.undo.size(), steps);

  // Index 1 is the horizontal guide at -20, which moves to 7. Deleting index 0 then removes the
  // one at 10 and leaves 7.
  ASSERT_TRUE(run(e, "view.moveGuide", {{"index", 1}, {"position", 7}}));
  ASSERT_TRUE(run(e, "view.deleteGuide", {{"index", 0}}));
  EXPECT_EQ(doc_of(e).guides.horizontal, std::vector<float>{7});
  EXPECT_EQ(slot_of(e).history.current_label, "Delete Guide");
  ASSERT_TRUE(run(e, "view.clearGuides"));
  // Clearing again with no guides left is still a step, so it takes two undos to bring 7 and 10.5
  // back.
  ASSERT_TRUE(run(e, "view.clearGuides"));
  EXPECT_EQ(slot_of(e).history.current_label, "Clear Guides");
  EXPECT_EQ(doc_of(e).guides, doc::Guides{});
  ASSERT_TRUE(run(e, "edit.undo"));
  ASSERT_TRUE(run(e, "edit.undo"));
  EXPECT_EQ(doc_of(e).guides.horizontal, std::vector<float>{7});
  EXPECT_EQ(doc_of(e).guides.vertical, std::vector<float>{10.5f});
}

}  // namespace
}  // namespace qv::edit::repeat_commands_test
