// Layer comps: applying a comp's states, switching to a comp as one undo step, and stepping through
// the list with "layerComp.previous" and "layerComp.next".
#include "commands/comps/layer_comps.hpp"

#include <gtest/gtest.h>

#include <variant>

#include "doc/layer_comp.hpp"
#include "edit/layers/edits.hpp"
#include "engine/dispatch.hpp"
#include "engine/engine.hpp"
#include "support/engine_fixture.hpp"
#include "vector/live_shape.hpp"
#include "vector/shape_render.hpp"

namespace qv::commands::layer_comps_test {
namespace {

using namespace engine;
using namespace edit;

using testing::doc_of;
using testing::run;

using nlohmann::json;
using testing::document_with;
using testing::layer_id;
using testing::slot_of;

// Captures the layers of d as they stand at this call, with visibility, position and appearance
// all set to apply, so edits made to d afterwards do not alter the comp.
doc::LayerComp comp_of(const doc::Document& d, uint32_t id, std::string name) {
  return doc::LayerComp{id, std::move(name), "", true, true, true, doc::capture_layer_states(d)};
}

// Measures with the rectangle that comps use for positions. A layer with an empty rectangle also
// gives (0, 0), as the group "Plain" does further down. The name must exist, because the lookup
// result is dereferenced unchecked.
std::pair<int32_t, int32_t> top_left(const doc::Document& d, const std::string& name) {
  const geom::Rect r = doc::comp_position_rect(*doc::find_layer(d, layer_id(d, name)));
  return {r.x0, r.y0};
}

// Gives a mutable reference into d, so edits through it change the document directly. Fetch it
// again after the layer list has grown or the document has been moved.
doc::Layer& layer(doc::Document& d, const std::string& name) {
  return *doc::find_layer(d, layer_id(d, name));
}

// Two layers A and B in three arrangements recorded as comps 5, 7 and 9, then a fourth arrangement
// that is the document's current state.
struct Arrangements {
  // A stands at (-256, -256) with opacity 0.8, fill opacity 0.25, blend Screen and effects off,
  // and B is hidden. No comp records this mix, so a switch to any of them shows.
  doc::Document document;
  // Kept beside the document because the tests move that into an engine, and the ids still find
  // the layers there.
  doc::LayerId a = 0, b = 0;
};

// The edits pile up on one document and each comp is captured between them, so the order of the
// statements decides what a comp holds. Comp 9, for example, still records the opacity 0.5 and
// Multiply that were set for comp 7.
Arrangements three_comps() {
  Arrangements out;
  doc::Document d = document_with({"A", "B"});
  out.a = layer_id(d, "A");
  out.b = layer_id(d, "B");
  std::vector<doc::LayerComp> comps;
  comps.push_back(comp_of(d, 5, "Start"));  // A at (0, 0), both visible, Normal, opacity 1

  // Translation is relative: A goes from (0, 0) to (256, 0).
  translate_layer(layer(d, "A"), 256, 0);
  layer(d, "B").visible = false;
  layer(d, "A").opacity = 0.5f;
  layer(d, "A").blend = color::BlendMode::Multiply;
  layer(d, "A").effects.enabled = false;
  layer(d, "A").effects.reference = std::array<double, 2>{3, 4};
  comps.push_back(comp_of(d, 7, "Moved"));

  // From (256, 0) to (256, 256), the place comp 9 records.
  translate_layer(layer(d, "A"), 0, 256);
  layer(d, "B").visible = true;
  // Set only after comp 7 was captured, so 7 records a fill opacity of 1 and 9 records 0.25.
  layer(d, "A").fill_opacity = 0.25f;
  comps.push_back(comp_of(d, 9, "Down"));

  // (256, 256) less 512 on both axes leaves A at (-256, -256).
  translate_layer(layer(d, "A"), -512, -512);
  layer(d, "B").visible = false;
  layer(d, "A").opacity = 0.8f;
  layer(d, "A").blend = color::BlendMode::Screen;
  d.layer_comps = std::move(comps);
  out.document = std::move(d);
  return out;
}

// Takes the document by value, so callers either move theirs in or keep a copy. The full engine is
// needed because the tests run commands by name.
Engine engine_with(doc::Document d) {
  Engine e = commands::new_full_engine();
  add_document(e, std::move(d));
  return e;
}

// The list order is 5, 7, 9. Next from 9 wraps to 5 and previous from 5 wraps to 9; with no listed
// comp applied, next begins at the first and previous at the last.
TEST(LayerCompStepTest, StepsWrapAndStartAtTheEnds) {
  struct Case {
    std::optional<uint32_t> last_applied;
    const char* command;
    uint32_t applied;
  };
  const Case cases[] = {
      {std::nullopt, "layerComp.next", 5},
      {std::nullopt, "layerComp.previous", 9},
      {5, "layerComp.next", 7},
      {7, "layerComp.next", 9},
      {9, "layerComp.next", 5},
      {5, "layerComp.previous", 9},
      {9, "layerComp.previous", 7},
      {42, "layerComp.next", 5},  // names no comp of the list
      {42, "layerComp.previous", 9},
  };
  for (const Case& c : cases) {
    Arrangements arr = three_comps();
    // Set by hand without applying the comp, which shows that a step finds its start from this id
    // alone and not from how the layers look.
    arr.document.last_applied_comp = c.last_applied;
    Engine e = engine_with(std::move(arr.document));
    CommandResult r = run(e, c.command);
    ASSERT_TRUE(r) << c.command << ": " << r.error().text();
    // Both A and B are still in the document, so no recorded state lacks its layer.
    EXPECT_EQ(result_value(r), (json{{"comp", c.applied}, {"missingLayers", 0}})) << c.command;
    EXPECT_EQ(doc_of(e).last_applied_comp, c.applied) << c.command;
    EXPECT_EQ(slot_of(e).history.undo.size(), 1u);
    EXPECT_EQ(slot_of(e).history.current_label, "Apply Layer Comp");
  }
}

TEST(LayerCompStepTest, AppliesWhatTheCompRecordsAndUndoRestores) {
  Arrangements arr = three_comps();
  Engine e = engine_with(std::move(arr.document));
  // Holds the snapshot itself. The comparison after the undos is between pointers, so undo has to
  // bring back this very object and not an equal copy.
  const DocumentPtr before = slot_of(e).document;

  ASSERT_TRUE(run(e, "layerComp.next"));  // 5: the start
  EXPECT_EQ(top_left(doc_of(e), "A"), (std::pair{0, 0}));
  EXPECT_TRUE(doc::find_layer(doc_of(e), arr.b)->visible);
  EXPECT_EQ(doc::find_layer(doc_of(e), arr.a)->blend, color::BlendMode::Normal);

  ASSERT_TRUE(run(e, "layerComp.next"));  // 7
  // Refers into the snapshot made by this step; the checks after the next step look the layer up
  // again.
  const doc::Layer& a = *doc::find_layer(doc_of(e), arr.a);
  EXPECT_EQ(top_left(doc_of(e), "A"), (std::pair{256, 0}));
  EXPECT_FALSE(doc::find_layer(doc_of(e), arr.b)->visible);
  EXPECT_EQ(a.opacity, 0.5f);
  // The document began with 0.25, so a value of 1 shows that fill opacity is restored along with
  // the other appearance values.
  EXPECT_EQ(a.fill_opacity, 1.0f);
  EXPECT_EQ(a.blend, color::BlendMode::Multiply);
  EXPECT_FALSE(a.effects.enabled);
  EXPECT_EQ(a.effects.reference, (std::array<double, 2>{3, 4}));

  ASSERT_TRUE(run(e, "layerComp.next"));  // 9
  EXPECT_EQ(top_left(doc_of(e), "A"), (std::pair{256, 256}));
  EXPECT_EQ(doc::find_layer(doc_of(e), arr.a)->fill_opacity, 0.25f);
  EXPECT_EQ(slot_of(e).history.undo.size(), 3u);

  // Each switch is one step; undoing all three gives back the very first snapshot.
  ASSERT_TRUE(undo(e));
  // The last applied comp is part of the document, so undo takes it back from 9 to 7 together with
  // the layers.
  EXPECT_EQ(doc_of(e).last_applied_comp, 7u);
  EXPECT_EQ(top_left(doc_of(e), "A"), (std::pair{256, 0}));
  ASSERT_TRUE(undo(e));
  ASSERT_TRUE(undo(e));
  EXPECT_EQ(slot_of(e).document, before);
  EXPECT_FALSE(doc_of(e).last_applied_comp);
  EXPECT_FALSE(doc_of(e).last_document_state);
}

// The snapshot is taken when the last applied id names no comp of the list, which covers both the
// first switch and an applied comp that was since removed. Moving between listed comps keeps the
// older snapshot.
TEST(LayerCompStepTest, LastDocumentStateIsTakenBeforeTheFirstSwitchOnly) {
  Arrangements arr = three_comps();
  // Captured before the document is moved into the engine, as the value to compare the snapshot
  // with.
  const std::vector<doc::CompState> current = doc::capture_layer_states(arr.document);
  Engine e = engine_with(std::move(arr.document));

  ASSERT_TRUE(run(e, "layerComp.previous"));  // 9
  ASSERT_TRUE(doc_of(e).last_document_state);
  const doc::LayerComp& snapshot = *doc_of(e).last_document_state;
  // The snapshot stands outside the list; its id 0 matches none of 5, 7 and 9.
  EXPECT_EQ(snapshot.id, 0u);
  EXPECT_EQ(snapshot.name, "Last Document State");
  EXPECT_EQ(snapshot.comment, "");
  EXPECT_TRUE(snapshot.apply_visibility && snapshot.apply_position && snapshot.apply_appearance);
  EXPECT_EQ(snapshot.states, current);

  ASSERT_TRUE(run(e, "layerComp.previous"));  // 7
  ASSERT_TRUE(run(e, "layerComp.next"));      // 9
  EXPECT_EQ(doc_of(e).last_document_state->states, current);

  // Once the applied comp has left the list, the next switch takes a new snapshot.
  doc::Document changed = doc_of(e);
  // Only the list entry goes: last_applied_comp still says 9 and the layers keep the arrangement
  // of 9.
  std::erase_if(changed.layer_comps, [](const doc::LayerComp& c) { return c.id == 9; });
  // Has to come before the move below, which empties the local document.
  const std::vector<doc::CompState> at_nine = doc::capture_layer_states(changed);
  slot_of(e).document = std::make_shared<const doc::Document>(std::move(changed));
  ASSERT_TRUE(run(e, "layerComp.next"));
  // With 9 gone from the list, next has no place to step from and begins at the first comp.
  EXPECT_EQ(doc_of(e).last_applied_comp, 5u);
  EXPECT_EQ(doc_of(e).last_document_state->states, at_nine);
}

// The last argument of apply_layer_comp overrides the comp's own flags: false restores just the
// aspects whose flag is set, true restores all three.
TEST(LayerCompStepTest, FlagsChooseTheAspects) {
  Arrangements arr = three_comps();
  // A copy of comp 7, so the flags changed here leave the list alone. With the next two lines only
  // visibility is left on.
  doc::LayerComp moved = arr.document.layer_comps[1];
  moved.apply_position = false;
  moved.apply_appearance = false;

  doc::Document d = arr.document;
  apply_layer_comp(d, moved, false);
  EXPECT_EQ(top_left(d, "A"), (std::pair{-256, -256}));  // where the current state left it
  EXPECT_FALSE(doc::find_layer(d, arr.b)->visible);
  EXPECT_EQ(doc::find_layer(d, arr.a)->opacity, 0.8f);

  // Now all three flags are off, so whatever changes in the forced call comes from the override.
  moved.apply_visibility = false;
  doc::Document forced = arr.document;
  apply_layer_comp(forced, moved, true);
  EXPECT_EQ(top_left(forced, "A"), (std::pair{256, 0}));
  EXPECT_EQ(doc::find_layer(forced, arr.a)->opacity, 0.5f);

  // A state without a part leaves that part alone even when its aspect is restored.
  doc::LayerComp partial{1, "Partial", "", true, true, true, {doc::CompState{arr.a, false, {}, {}}}};
  doc::Document p = arr.document;
  apply_layer_comp(p, partial, true);
  EXPECT_FALSE(doc::find_layer(p, arr.a)->visible);
  EXPECT_EQ(top_left(p, "A"), (std::pair{-256, -256}));
  EXPECT_EQ(doc::find_layer(p, arr.a)->blend, color::BlendMode::Screen);
}

TEST(LayerCompStepTest, MissingLayersAreCountedAndSkipped) {
  Arrangements arr = three_comps();
  // The comps keep their states for B after the layer is gone, which is what makes it count as
  // missing.
  doc::remove_layer(arr.document, arr.b);
  // The first state for a layer wins over a later one.
  arr.document.layer_comps[0].states.push_back(doc::CompState{arr.a, false, std::pair{77, 77}, {}});
  Engine e = engine_with(std::move(arr.document));
  CommandResult r = run(e, "layerComp.next");
  ASSERT_TRUE(r) << r.error().text();
  // Comp 5 now holds states for A, B and A again. B counts as one missing layer, while the
  // repeated A is passed over without being counted.
  EXPECT_EQ(result_value(r), (json{{"comp", 5}, {"missingLayers", 1}}));
  // (0, 0) comes from the first state for A; the later one would have put it at (77, 77) and
  // hidden it.
  EXPECT_EQ(top_left(doc_of(e), "A"), (std::pair{0, 0}));
  EXPECT_TRUE(doc::find_layer(doc_of(e), arr.a)->visible);

  // A comp whose layers are all gone still makes its step.
  doc::Document d = doc_of(e);
  // One id belonged to the removed layer B and the other was never given to a layer, so both
  // states count as missing.
  d.layer_comps[1].states = {doc::CompState{arr.b, true, {}, {}}, doc::CompState{9999, true, {}, {}}};
  slot_of(e).document = std::make_shared<const doc::Document>(std::move(d));
  const size_t steps = slot_of(e).history.undo.size();
  r = run(e, "layerComp.next");
  ASSERT_TRUE(r);
  EXPECT_EQ(result_value(r), (json{{"comp", 7}, {"missingLayers", 2}}));
  EXPECT_EQ(slot_of(e).history.undo.size(), steps + 1);
}

// Positions are canvas coordinates for children too. The board shifts by (100, 50), yet InBoard
// ends at its own recorded (512, 0) and not at (612, 50).
TEST(LayerCompStepTest, GroupsAndArtboardsMoveTheirChildrenFirst) {
  doc::Document d = document_with({});
  doc::GroupContent plain;
  plain.children.push_back(testing::pixel_layer("InPlain"));
  d.layers.push_back(doc::new_layer("Plain", std::move(plain)));
  doc::GroupContent board;
  // The artboard part is optional in a group; giving it a value is what makes this group an
  // artboard with a rectangle of its own to move.
  board.artboard.emplace();
  board.artboard->rect = {0, 0, 512, 256};
  board.children.push_back(testing::pixel_layer("InBoard"));
  d.layers.push_back(doc::new_layer("Board", std::move(board)));

  // The capture reaches into groups, so the children have states of their own that the loop below
  // can edit.
  std::vector<doc::CompState> states = doc::capture_layer_states(d);
  for (doc::CompState& s : states) {
    if (s.layer == layer_id(d, "Plain")) s.position = std::pair{1000, 1000};  // never used: no rectangle
    if (s.layer == layer_id(d, "InPlain")) s.position = std::pair{256, 256};
    if (s.layer == layer_id(d, "Board")) s.position = std::pair{100, 50};
    if (s.layer == layer_id(d, "InBoard")) s.position = std::pair{512, 0};
  }
  apply_layer_comp(d, doc::LayerComp{1, "C", "", true, true, true, states}, false);
  EXPECT_EQ(top_left(d, "InPlain"), (std::pair{256, 256}));
  // The rectangle is stored as two corners, so both move by (100, 50) and the size stays 512 by
  // 256.
  EXPECT_EQ(layer(d, "Board").group()->artboard->rect, (geom::Rect{100, 50, 612, 306}));
  EXPECT_EQ(top_left(d, "InBoard"), (std::pair{512, 0}));
  EXPECT_EQ(top_left(d, "Plain"), (std::pair{0, 0}));  // empty rectangle: nothing to report
}

// Covers three things that must stay together when a layer moves: the path, the live shape's
// parameters and the rendered cache. A vector mask follows only while it is linked.
TEST(LayerCompStepTest, VectorPartsMoveWithTheLayer) {
  doc::Document d = document_with({"P"});
  doc::Layer& p = layer(d, "P");
  p.vector_mask = vector::VectorMask{vector::rect_path(10, 20, 30, 40)};
  // A shape that starts partly left of the canvas: its stored pixels stop at the edge.
  vector::ShapeContent shape;
  // The arguments are x, y, width and height, so the shape spans -20 to 40 across and 20 to 60
  // down.
  shape.path = vector::rect_path(-20, 20, 60, 40);
  // The same rectangle again as live parameters, which have to shift by the same amount as the
  // path.
  shape.live = vector::LiveShape::Rect{{-20, 20, 60, 40}, {}};
  shape.fill = vector::Fill{vector::Fill::Solid{{raster::ColorMode::Rgb, {1, 0, 0, 0}, 1.0f}}};
  // Drawing is limited to the canvas area, so the cache lacks the 20 columns left of x = 0.
  shape.cache = vector::rasterize_path_to_surface(shape, testing::rgba8(), {0, 0, 512, 256});
  // The redraw check below means something only if the stored pixels really are cut off here, so
  // the test stops if they are not.
  ASSERT_EQ(raster::surface_content_bounds(*shape.cache), (geom::Rect{0, 20, 40, 60}));
  doc::Layer s = doc::new_layer("S", std::move(shape));
  s.vector_mask = vector::VectorMask{vector::rect_path(0, 0, 5, 5)};
  s.vector_mask->linked = false;
  d.layers.push_back(std::move(s));

  // Moves the vector data by an offset: the mask's left edge goes from 10 to 110.
  translate_layer_vectors(d, layer(d, "P"), 100, 0);
  EXPECT_EQ(layer(d, "P").vector_mask->path, vector::rect_path(110, 20, 30, 40));

  // The path then spans 80 to 140. Shifting the stored pixels, 0 to 40, would fill only 100 to
  // 140, so the cache has to be drawn anew from the path.
  translate_layer_vectors(d, layer(d, "S"), 100, 0);
  const auto& sc = std::get<vector::ShapeContent>(layer(d, "S").content);
  EXPECT_EQ(sc.path, vector::rect_path(80, 20, 60, 40));
  EXPECT_EQ(std::get<vector::LiveShape::Rect>(sc.live->value).rect, (std::array<double, 4>{80, 20, 60, 40}));
  // The whole shape shows now, not the stored pixels shifted.
  EXPECT_EQ(raster::surface_content_bounds(*sc.cache), (geom::Rect{80, 20, 140, 60}));
  EXPECT_EQ(layer(d, "S").vector_mask->path, vector::rect_path(0, 0, 5, 5));  // not linked: stays

  // A comp places a shape layer by its rendering: path and pixels move together.
  std::vector<doc::CompState> states = doc::capture_layer_states(d);
  // S stands at (80, 20), so a recorded (200, 100) means an offset of (120, 80), and the path's
  // corner lands on (200, 100) as well.
  for (doc::CompState& st : states)
    if (st.layer == layer_id(d, "S")) st.position = std::pair{200, 100};
  apply_layer_comp(d, doc::LayerComp{1, "C", "", true, true, true, states}, false);
  EXPECT_EQ(std::get<vector::ShapeContent>(layer(d, "S").content).path, vector::rect_path(200, 100, 60, 40));
  EXPECT_EQ(top_left(d, "S"), (std::pair{200, 100}));
  EXPECT_EQ(top_left(d, "P"), (std::pair{0, 0}));  // at its recorded place already: not moved
}

TEST(LayerCompStepTest, CompParameter) {
  Arrangements arr = three_comps();
  // Comps 7 and 9 now both bear this name, and the lookup in list order gives 7.
  arr.document.layer_comps[2].name = "Moved";  // two comps share a name: the first is meant
  const doc::Document& d = arr.document;
  struct Case {
    json params;
    // The expected id, or the expected error message; the type held tells the loop which outcome
    // to check.
    std::variant<uint32_t, std::string> want;
  };
  // A whole number written as 3.0 or 5e0 is parsed as floating point and refused by type, whatever
  // its value. Absent or null parameters mean the default comp, but an explicit null under "comp"
  // is an error. Names match by exact case.
  const Case cases[] = {
      {json{{"comp", 7}}, 7u},
      {json::parse(R"({"comp": 9})"), 9u},
      // Beyond 32 bits: no comp, never the comp the low bits name.
      {json{{"comp", uint64_t{1} << 32 | 5}}, "no layer comp with id 4294967301"},
      {json::parse(R"({"comp": 18446744073709551615})"), "no layer comp with id 18446744073709551615"},
      {json{{"comp", "Moved"}}, 7u},
      {json{{"comp", "Start"}}, 5u},
      {json::object(), 5u},  // nothing applied yet: the first
      {json(nullptr), 5u},
      {json{{"comp", 8}}, "no layer comp with id 8"},
      {json{{"comp", "moved"}}, "no layer comp named \"moved\""},
      {json{{"comp", -1}}, "\"comp\" must be a comp id or name"},
      {json::parse(R"({"comp": 3.0})"), "\"comp\" must be a comp id or name"},
      {json::parse(R"({"comp": 5e0})"), "\"comp\" must be a comp id or name"},
      {json{{"comp", nullptr}}, "\"comp\" must be a comp id or name"},
      {json{{"comp", true}}, "\"comp\" must be a comp id or name"},
      {json{{"comp", json::array({5})}}, "\"comp\" must be a comp id or name"},
  };
  for (const Case& c : cases) {
    auto r = resolve_comp_param(d, c.params, "layerComp.apply");
    if (const auto* id = std::get_if<uint32_t>(&c.want)) {
      ASSERT_TRUE(r) << c.params.dump() << ": " << r.error().text();
      EXPECT_EQ(*r, *id) << c.params.dump();
    } else {
      ASSERT_FALSE(r) << c.params.dump();
      EXPECT_EQ(r.error(), CommandError::invalid_params("layerComp.apply", std::get<std::string>(c.want)))
          << c.params.dump();
    }
  }

  doc::Document applied = arr.document;
  applied.last_applied_comp = 9;
  // With no parameter the last applied comp is chosen again, ahead of the first in the list.
  EXPECT_EQ(resolve_comp_param(applied, json::object(), "x"), 9u);
  applied.last_applied_comp = 4;  // no longer listed
  EXPECT_EQ(resolve_comp_param(applied, json::object(), "x"), 5u);
  // An empty list has no first comp to fall back on, so the default ends in an error.
  applied.layer_comps.clear();
  EXPECT_EQ(resolve_comp_param(applied, json::object(), "x").error().text(),
            "invalid parameters for `x`: the document has no layer comps");
}

TEST(LayerCompStepTest, ApplyCommand) {
  Arrangements arr = three_comps();
  Engine e = engine_with(std::move(arr.document));
  CommandResult r = run(e, "layerComp.apply", json{{"comp", "Moved"}});
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(result_value(r), (json{{"comp", 7}, {"missingLayers", 0}}));
  EXPECT_EQ(top_left(doc_of(e), "A"), (std::pair{256, 0}));
  // Without "comp": the last applied one again, one more step.
  ASSERT_TRUE(run(e, "layerComp.apply"));
  // Applying the same comp twice still records a second undo step, although the layers already
  // match it.
  EXPECT_EQ(slot_of(e).history.undo.size(), 2u);
  EXPECT_EQ(doc_of(e).last_applied_comp, 7u);

  const DocumentPtr before = slot_of(e).document;
  // 4294967297 is 2^32 + 1: it must not switch to comp 1.
  Arrangements one = three_comps();
  // Gives the list a comp 1, the one that 2^32 + 1 would name if it were cut to 32 bits.
  one.document.layer_comps[0].id = 1;
  Engine with_one = engine_with(std::move(one.document));
  r = run(with_one, "layerComp.apply", json::parse(R"({"comp": 4294967297})"));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), CommandError::invalid_params("layerComp.apply", "no layer comp with id 4294967297"));
  EXPECT_FALSE(doc_of(with_one).last_applied_comp);
  EXPECT_TRUE(slot_of(with_one).history.undo.empty());

  r = run(e, "layerComp.apply", json{{"comp", 3.5}});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, CommandError::Kind::InvalidParams);
  // Same pointer as before, so a refused parameter does not even replace the document with an
  // equal one.
  EXPECT_EQ(slot_of(e).document, before);
  EXPECT_EQ(slot_of(e).history.undo.size(), 2u);
}

TEST(LayerCompStepTest, AvailabilityAndErrors) {
  Engine e = commands::new_full_engine();
  EXPECT_EQ(run(e, "layerComp.next").error().text(),
            "command `layerComp.next` is not available right now: no document open");
  // Called directly, without the availability check that run reports, the step function still
  // returns its own error when no document is open.
  EXPECT_EQ(step_layer_comp(e, json::object(), -1).error().kind, CommandError::Kind::NoActiveDocument);

  add_document(e, document_with({"A"}));
  EXPECT_EQ(run(e, "layerComp.previous").error().text(),
            "command `layerComp.previous` is not available right now: the document has no layer comps");

  Arrangements arr = three_comps();
  Engine with = engine_with(std::move(arr.document));
  const DocumentPtr before = slot_of(with).document;
  // Compared along with the document pointer, so a failed apply must leave the slot's revision as
  // it was too.
  const uint64_t revision = slot_of(with).revision;
  CommandResult r = apply_layer_comp_by_id(with, 99);
  ASSERT_FALSE(r);
  // An unknown id passed straight to this function is a failed command, whereas the "comp"
  // parameter reports the same text as invalid parameters.
  EXPECT_EQ(r.error(), CommandError::failed("no layer comp with id 99"));
  EXPECT_EQ(slot_of(with).document, before);
  EXPECT_EQ(slot_of(with).revision, revision);
  EXPECT_TRUE(slot_of(with).history.undo.empty());

  const CommandSpec* next = find_command_spec(*commands::full_catalogue(), "layerComp.next");
  // Stops the test before the null pointer would be read below.
  ASSERT_NE(next, nullptr);
  EXPECT_EQ(next->label, "Apply Next Layer Comp");
  EXPECT_TRUE(next->changes_document);
  EXPECT_EQ(find_command_spec(*commands::full_catalogue(), "layerComp.previous")->label,
            "Apply Previous Layer Comp");
}

}  // namespace
}  // namespace qv::commands::layer_comps_test
