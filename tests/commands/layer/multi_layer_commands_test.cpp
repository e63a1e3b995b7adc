// Commands on several layers: selection roots and linked layers, the layer click and Find Layers, locks
// and renaming, align and distribute, grouping, duplicating and deleting the selection, moving layers
// and the move tool's preview.
#include "commands/layer/multi_layer_commands.hpp"

#include <gtest/gtest.h>

#include <limits>

#include "edit/layers/align.hpp"
#include "engine/history.hpp"
#include "raster/surface.hpp"
#include "support/engine_fixture.hpp"
#include "vector/live_shape.hpp"
#include "vector/shape_render.hpp"

namespace qv::commands::multi_layer_commands_test {
namespace {

using namespace engine;
using engine::testing::doc_of;
using engine::testing::engine_with;
using engine::testing::run;
using engine::testing::slot_of;
using nlohmann::json;
using doc::testing::layer_id;
using doc::testing::rgba8;

// A 200 x 100 canvas.
doc::Document canvas() {
  // The document starts with no layers, so tests push theirs bottom to top and `d.layers[0]` is
  // the first one pushed. The navigation tests use it bare as a document without layers.
  return doc::new_document("T", 200, 100, raster::ColorMode::Rgb, raster::SampleType::U8);
}

// The samples are all 1, so the layer is opaque inside `r` and transparent outside it, and its
// pixel bounds equal `r`. The rectangle may reach past the canvas, because the surface is not tied
// to the canvas size: the merge test passes {-50, -20, 30, 10}.
doc::Layer rect_layer(std::string name, geom::Rect r) {
  raster::Surface s = raster::new_surface(rgba8());
  // Four samples per pixel, to match the RGBA format; a buffer of another length would not fit the
  // region.
  const std::vector<float> px(static_cast<size_t>(r.area()) * 4, 1.0f);
  EXPECT_TRUE(raster::write_region(s, r, px));
  return doc::new_layer(std::move(name), std::move(s));
}

// Children are listed bottom to top. The `expanded` flag matters to the tests on panel rows, where
// a collapsed group hides its children.
doc::Layer group_of(std::string name, std::vector<doc::Layer> children, bool expanded = true) {
  doc::GroupContent g;
  g.children = std::move(children);
  g.expanded = expanded;
  return doc::new_layer(std::move(name), std::move(g));
}

// Looks the name up afresh on each call, so it keeps working after a command has replaced the
// document. Layer names must therefore be unique wherever a test uses it.
doc::LayerId id_of(const Engine& e, const std::string& name) {
  return layer_id(doc_of(e), name);
}

// The reference points into the slot's current document. Take it again after a command, since
// commands install a new document and leave the old reference on the old tree.
const doc::Layer& layer_of(const Engine& e, const std::string& name) {
  return *doc::find_layer(doc_of(e), id_of(e, name));
}

// The bounds are optional and dereferenced unchecked, so the layer must have some content. For a
// layer that may have none, call `edit::layer_pixel_bounds` directly, as the far-move test does.
geom::Rect bounds_of(const Engine& e, const std::string& name) {
  return *edit::layer_pixel_bounds(layer_of(e, name));
}

// Selects the named layers; the last one is active.
void select(Engine& e, std::vector<std::string> names) {
  // Writes the slot directly instead of running a command, so the revision and the history stay as
  // they were and later counts measure just the command under test.
  DocumentSlot& slot = slot_of(e);
  slot.selected_layers.clear();
  for (const auto& n : names) slot.selected_layers.push_back(id_of(e, n));
  // `names` must not be empty, since `back()` of an empty vector is undefined.
  slot.active_layer_id = slot.selected_layers.back();
  // The anchor follows the active layer, so a range click right after this helper starts from the
  // last name given.
  slot.selection_anchor = slot.active_layer_id;
}

// A failed command marks the test as failed, with the error text, and yields null. The caller's
// comparison then fails too, instead of reading a value that is not there. The result must hold a
// json alternative, or `std::get` throws.
json value(const CommandResult& r) {
  EXPECT_TRUE(r.has_value()) << (r ? "" : r.error().text());
  return r ? std::get<json>(*r) : json();
}

// Success is turned into a text that no test expects, so a command that should have been refused
// shows up as a readable mismatch rather than an access to a missing error.
std::string error_text(const CommandResult& r) {
  return r ? std::string("(succeeded)") : r.error().text();
}

// Lists a group before its children and siblings bottom to top. Nesting is lost in the flat list:
// "G", "G2", "Group 1", "A" does not tell which group holds "A", so tests that care about it check
// the children as well.
std::vector<std::string> names_in_tree(const Engine& e) {
  std::vector<std::string> out;
  for (const auto& entry : doc::collect_layer_paths(doc_of(e))) out.push_back(entry.layer->name);
  return out;
}

// The names come out in tree order whatever order the layers were selected in: selecting B and
// then G below it gives G, B. Each returned id is looked up and dereferenced, so it must exist in
// the document.
std::vector<std::string> selected_names(const Engine& e) {
  std::vector<std::string> out;
  for (doc::LayerId id : selected_layers_in_order(slot_of(e))) out.push_back(doc::find_layer(doc_of(e), id)->name);
  return out;
}

// Selection and expansion commands are expected to leave this count alone, while a refused edit
// must not raise it either.
size_t undo_steps(const Engine& e) {
  return slot_of(e).history.undo.size();
}

// ---------------------------------------------------------------- layer sets

TEST(LayerSetsTest, RootsLinkedLayersAndMoves) {
  doc::Document d = canvas();
  // Bottom to top the tree is A, G (G1, G2), B, C. The expected orders below follow from it.
  d.layers.push_back(rect_layer("A", {0, 0, 10, 10}));
  d.layers.push_back(group_of("G", {rect_layer("G1", {0, 0, 5, 5}), rect_layer("G2", {0, 0, 5, 5})}));
  d.layers.push_back(rect_layer("B", {0, 0, 10, 10}));
  d.layers.push_back(rect_layer("C", {0, 0, 10, 10}));
  auto id = [&](const char* n) { return layer_id(d, n); };
  // Link group 7 joins layers at different depths: G2 lies inside G while A and C are at the top
  // level.
  doc::find_layer(d, id("A"))->link_group = 7;
  doc::find_layer(d, id("G2"))->link_group = 7;
  doc::find_layer(d, id("C"))->link_group = 7;

  // A group and its child: the group alone; missing ids and duplicates make no difference.
  const doc::LayerId ids[] = {id("G1"), 999, id("B"), id("G"), id("G1")};
  // 999 matches no layer, and both mentions of G1 are covered by its parent G, which leaves G and
  // B. They come out in tree order, although B was given before G.
  EXPECT_EQ(edit::selection_roots(d, ids), (std::vector<doc::LayerId>{id("G"), id("B")}));

  // The given layer first, then the rest of its link group in tree order.
  const doc::LayerId c[] = {id("C")};
  EXPECT_EQ(edit::with_linked_layers(d, c), (std::vector<doc::LayerId>{id("C"), id("A"), id("G2")}));
  const doc::LayerId b[] = {id("B")};
  EXPECT_EQ(edit::with_linked_layers(d, b), (std::vector<doc::LayerId>{id("B")}));
  const doc::LayerId bc[] = {id("B"), id("C"), id("A")};
  // B has no link group, and C and A share theirs, so the group number is listed once.
  EXPECT_EQ(edit::link_groups_of(d, bc), (std::vector<uint64_t>{7}));

  // The first move of a layer wins; a layer inside a moved group moves with it.
  const edit::LayerMove moves[] = {{id("G1"), 1, 0}, {id("B"), 2, 0}, {id("G"), 3, 0}, {id("B"), 4, 0}};
  // G1's offset of 1 gives way to G's 3, and B's second offset of 4 to its first of 2. The result
  // keeps the order of the given moves, so B stands before G here, unlike in `selection_roots`.
  EXPECT_EQ(edit::normalize_moves(d, moves),
            (std::vector<edit::LayerMove>{{id("B"), 2, 0}, {id("G"), 3, 0}}));
}

// ---------------------------------------------------------------- selecting

TEST(SelectLayersTest, SettersKeepTheDocumentSavedAndFailWhole) {
  Engine e = engine_with(doc::testing::document_with({"A", "B", "C"}));
  select(e, {"A", "B"});
  const uint64_t revision = slot_of(e).revision;

  // The valid id comes first, so a setter that applied ids one by one would already have changed
  // the selection before it met 4242.
  const doc::LayerId missing[] = {id_of(e, "C"), 4242};
  auto r = select_layers(e, missing, std::nullopt, std::nullopt);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), CommandError::no_such_layer(4242));
  EXPECT_EQ(selected_names(e), (std::vector<std::string>{"A", "B"}));
  EXPECT_EQ(slot_of(e).revision, revision);

  // An empty list is a valid request that clears the active layer and the anchor along with the
  // selection.
  ASSERT_TRUE(select_layers(e, {}, std::nullopt, std::nullopt));
  EXPECT_FALSE(slot_of(e).active_layer_id);
  EXPECT_FALSE(slot_of(e).selection_anchor);
  // Exactly one revision for the whole change, which lets observers notice it, while the empty
  // dirty region says that no pixels need drawing again.
  EXPECT_EQ(slot_of(e).revision, revision + 1);
  EXPECT_FALSE(slot_of(e).modified());
  EXPECT_EQ(slot_of(e).dirty_region, (geom::Rect{0, 0, 0, 0}));
  EXPECT_EQ(undo_steps(e), 0u);
}

TEST(SelectLayersTest, ClickModes) {
  // Bottom to top: A, G (collapsed: G1, G2), B, C.
  doc::Document d = doc::testing::document_with({"A"});
  // Collapsed on purpose: the range clicks below must still take in G1 and G2, though the panel
  // would not show their rows.
  d.layers.push_back(group_of("G", {doc::testing::pixel_layer("G1"), doc::testing::pixel_layer("G2")}, false));
  d.layers.push_back(doc::testing::pixel_layer("B"));
  d.layers.push_back(doc::testing::pixel_layer("C"));
  Engine e = engine_with(std::move(d));
  // Goes through the registered command rather than the setter, so parsing of `layer` and `mode`
  // is covered too.
  auto click = [&](const std::string& name, const char* mode) {
    return run(e, "layer.select", {{"layer", id_of(e, name)}, {"mode", mode}});
  };

  select(e, {"B"});
  const uint64_t revision = slot_of(e).revision;
  // Toggling the only selected layer keeps it and changes nothing.
  EXPECT_EQ(value(click("B", "toggle")), (json{{"selected", {id_of(e, "B")}}}));
  // Compared with the revision taken before the click: a click without effect does not even count
  // as a selection change.
  EXPECT_EQ(slot_of(e).revision, revision);

  // From B alone, adding A gives A, B, and toggling C on gives A, B, C with C active.
  ASSERT_TRUE(click("A", "add"));
  ASSERT_TRUE(click("C", "toggle"));
  EXPECT_EQ(selected_names(e), (std::vector<std::string>{"A", "B", "C"}));
  // Toggling the active layer off among three: the top-most remaining one becomes active.
  ASSERT_TRUE(click("C", "toggle"));
  // C was the active layer, so another must take over: of A and B, B lies higher.
  EXPECT_EQ(selected_names(e), (std::vector<std::string>{"A", "B"}));
  EXPECT_EQ(slot_of(e).active_layer_id, id_of(e, "B"));

  // A range from the bottom layer to the top one takes in the collapsed group and its children.
  ASSERT_TRUE(click("A", "replace"));
  // The replacing click put the anchor on A. From there to C lie A, G, G1, G2, B and C, hence 6.
  EXPECT_EQ(value(click("C", "range"))["selected"].size(), 6u);
  // A range click moves the active layer to the clicked one but leaves the anchor, so a second
  // range click would start from A again.
  EXPECT_EQ(slot_of(e).selection_anchor, id_of(e, "A"));
  EXPECT_EQ(slot_of(e).active_layer_id, id_of(e, "C"));
  // The anchor counts while it exists, selected or not; once deleted the active layer stands in.
  ASSERT_TRUE(click("C", "replace"));
  // Set by hand, because the click on C has just moved the anchor to C. A is now the anchor
  // without being selected.
  slot_of(e).selection_anchor = id_of(e, "A");
  ASSERT_TRUE(click("B", "range"));
  // The range replaces the selection, so C, selected until now, drops out.
  EXPECT_EQ(selected_names(e), (std::vector<std::string>{"A", "G", "G1", "G2", "B"}));
  // An id that no layer has stands for an anchor whose layer was deleted. The range then runs
  // between the active layer C and the clicked B.
  slot_of(e).selection_anchor = 987654;
  slot_of(e).active_layer_id = id_of(e, "C");
  ASSERT_TRUE(click("B", "range"));
  EXPECT_EQ(selected_names(e), (std::vector<std::string>{"B", "C"}));

  EXPECT_EQ(error_text(click("B", "shift")), "invalid parameters for `layer.select`: unknown mode `shift`");
  // The command expects an id, so a layer name in `layer` counts as if the parameter were absent.
  EXPECT_EQ(error_text(run(e, "layer.select", {{"layer", "B"}})),
            "invalid parameters for `layer.select`: missing `layer`");
  EXPECT_EQ(undo_steps(e), 0u);
  EXPECT_FALSE(slot_of(e).modified());
}

TEST(FindLayersTest, CaseInsensitiveSubstring) {
  Engine e = engine_with(doc::testing::document_with({"Sky", "Ground", "sky copy", "Blue skyline", "Été"}));
  // "SKY" matches "Sky", "sky copy" and "Blue skyline", the last one in the middle of the name;
  // "Ground" and "Été" stay out.
  EXPECT_EQ(value(run(e, "select.findLayers", {{"name", "SKY"}}))["selected"].size(), 3u);
  EXPECT_EQ(selected_names(e), (std::vector<std::string>{"Sky", "sky copy", "Blue skyline"}));
  // Of several matches the top-most one becomes active and also the anchor, so a following range
  // click starts there.
  EXPECT_EQ(slot_of(e).active_layer_id, id_of(e, "Blue skyline"));
  EXPECT_EQ(slot_of(e).selection_anchor, id_of(e, "Blue skyline"));
  // Letters beyond ASCII fold too.
  ASSERT_TRUE(run(e, "select.findLayers", {{"name", "éTÉ"}}));
  EXPECT_EQ(selected_names(e), (std::vector<std::string>{"Été"}));
  // The message quotes the search text after case folding, which is why "WATER" appears in lower
  // case.
  EXPECT_EQ(error_text(run(e, "select.findLayers", {{"name", "WATER"}})), "no layer name contains \"water\"");
  EXPECT_EQ(error_text(run(e, "select.findLayers", {{"name", 3}})),
            "invalid parameters for `select.findLayers`: missing `name`");
}

TEST(SelectLayersTest, AllNoneAndLinked) {
  doc::Document d = doc::testing::document_with({"Background", "A", "B", "C"});
  // With its transparency locked, the bottom layer serves as the background, which selecting all
  // layers passes over: 3 of the 4 layers remain.
  d.layers[0].locks.transparency = true;
  d.layers[1].link_group = 4;
  d.layers[3].link_group = 4;
  Engine e = engine_with(std::move(d));
  select(e, {"B"});
  EXPECT_EQ(value(run(e, "select.allLayers")), (json{{"selected", 3}}));
  EXPECT_EQ(selected_names(e), (std::vector<std::string>{"A", "B", "C"}));
  // B was active before and is still among the selected layers, so it stays active rather than
  // handing over to the top-most one.
  EXPECT_EQ(slot_of(e).active_layer_id, id_of(e, "B"));

  ASSERT_TRUE(run(e, "select.deselectLayers"));
  EXPECT_FALSE(slot_of(e).active_layer_id);
  EXPECT_TRUE(selected_names(e).empty());

  // Selecting A alone reaches C through link group 4, although B lies between them and stays out.
  select(e, {"A"});
  EXPECT_EQ(value(run(e, "layer.selectLinkedLayers")), (json{{"selected", 2}}));
  EXPECT_EQ(selected_names(e), (std::vector<std::string>{"A", "C"}));
  select(e, {"B"});
  EXPECT_EQ(error_text(run(e, "layer.selectLinkedLayers")),
            "command `layer.selectLinkedLayers` is not available right now: the selected layers are not linked");
  EXPECT_EQ(undo_steps(e), 0u);

  // With nothing but the background there is no layer left to select. The command reports that
  // instead of leaving an empty selection.
  Engine only_background = engine_with([] {
    doc::Document b = doc::testing::document_with({"Background"});
    b.layers[0].locks.transparency = true;
    return b;
  }());
  EXPECT_EQ(error_text(run(only_background, "select.allLayers")), "there are no layers to select");
}

TEST(LinkLayersTest, LinksUnlinksAndDropsLoneMembers) {
  doc::Document d = doc::testing::document_with({"A", "B", "C"});
  // C is the sole member of link group 9. It raises the next free number to 10 and is then tidied
  // away by the same command.
  d.layers[2].link_group = 9;
  Engine e = engine_with(std::move(d));
  select(e, {"A", "B"});
  EXPECT_EQ(value(run(e, "layer.linkLayers")), (json{{"linked", true}}));
  EXPECT_EQ(layer_of(e, "A").link_group, 10u);  // one above the largest
  EXPECT_EQ(layer_of(e, "B").link_group, 10u);
  EXPECT_FALSE(layer_of(e, "C").link_group);    // alone in its group: unlinked
  // Both selected layers already share a group, so the same command now unlinks them and answers
  // false.
  EXPECT_EQ(value(run(e, "layer.linkLayers")), (json{{"linked", false}}));
  EXPECT_FALSE(layer_of(e, "A").link_group || layer_of(e, "B").link_group);
  select(e, {"A"});
  EXPECT_EQ(error_text(run(e, "layer.linkLayers")),
            "command `layer.linkLayers` is not available right now: select two or more layers to link");
  // Unlinking is recorded under the same label as linking.
  EXPECT_EQ(slot_of(e).history.current_label, "Link Layers");
}

TEST(ReverseLayersTest, RootsSwapPlaces) {
  doc::Document d = doc::testing::document_with({"A", "B"});
  d.layers.push_back(group_of("G", {doc::testing::pixel_layer("G1"), doc::testing::pixel_layer("G2")}));
  d.layers.push_back(doc::testing::pixel_layer("C"));
  Engine e = engine_with(std::move(d));
  // The roots sit at three places, A at the bottom, G1 inside G and C at the top. Reversing swaps
  // A and C and leaves G1, the middle one, where it is; B and G do not move.
  select(e, {"A", "G1", "C"});
  ASSERT_TRUE(run(e, "layer.arrange.reverse"));
  EXPECT_EQ(names_in_tree(e), (std::vector<std::string>{"C", "B", "G", "G1", "G2", "A"}));
  // G1 is covered by its parent G, so two selected layers make one root, too few to reverse.
  select(e, {"G", "G1"});
  EXPECT_EQ(error_text(run(e, "layer.arrange.reverse")), "select two or more layers to reverse");
  EXPECT_EQ(undo_steps(e), 1u);
}

// ---------------------------------------------------------------- locks and names

TEST(LockLayersTest, TogglesLockAllAndRefusesNonBooleans) {
  Engine e = engine_with(doc::testing::document_with({"A", "B"}));
  // The slot's document is shared and treated as immutable, so the setup changes a copy and
  // installs that in place of the old one. B starts locked and A unlocked.
  slot_of(e).document = std::make_shared<doc::Document>([&] {
    doc::Document d = doc_of(e);
    doc::find_layer(d, layer_id(d, "B"))->locks.all = true;
    return d;
  }());
  select(e, {"A", "B"});
  // A mixed selection is locked as a whole. The next run finds both layers locked and unlocks them
  // both, so toggling looks at the selection and not at each layer alone.
  EXPECT_EQ(value(run(e, "layer.lockLayers")), (json{{"layers", 2}}));
  EXPECT_TRUE(layer_of(e, "A").locks.all && layer_of(e, "B").locks.all);
  ASSERT_TRUE(run(e, "layer.lockLayers"));
  EXPECT_FALSE(layer_of(e, "A").locks.all || layer_of(e, "B").locks.all);

  // A lock that is not a boolean is refused with nothing locked, not passed over.
  EXPECT_EQ(run(e, "layer.lockLayers", {{"position", true}, {"all", "yes"}}).error().text(),
            "invalid parameters for `layer.lockLayers`: `all` must be true or false");
  // `position` was valid in the refused call, yet it was not applied: the parameters are checked
  // together before the document changes.
  EXPECT_FALSE(layer_of(e, "A").locks.position);
  // Named locks are set to the given values and the others stay as they are, so `all` remains
  // false.
  ASSERT_TRUE(run(e, "layer.lockLayers", {{"position", true}}));
  EXPECT_TRUE(layer_of(e, "A").locks.position);
  EXPECT_FALSE(layer_of(e, "A").locks.all);
  // Lock, unlock and the position lock make three steps; the refused call adds none.
  EXPECT_EQ(undo_steps(e), 3u);
  EXPECT_EQ(slot_of(e).history.current_label, "Lock Layers");
}

TEST(RenameLayerTest, TrimsAndRefusesBlankNames) {
  Engine e = engine_with(doc::testing::document_with({"A"}));
  // U+3000 is the ideographic space, so trimming goes beyond ASCII blanks. A name with nothing
  // left after trimming is reported as missing.
  EXPECT_EQ(error_text(run(e, "layer.renameLayer", {{"name", " \t\u3000"}})),
            "invalid parameters for `layer.renameLayer`: missing `name`");
  ASSERT_TRUE(run(e, "layer.renameLayer", {{"name", "  Sky  "}}));
  EXPECT_EQ(names_in_tree(e), (std::vector<std::string>{"Sky"}));
  // An explicit `layer` takes the place of the active layer, and an id that does not exist is an
  // error rather than a reason to fall back on the active one.
  EXPECT_EQ(error_text(run(e, "layer.renameLayer", {{"layer", 4242}, {"name", "X"}})), CommandError::no_such_layer(4242).text());
}

// ---------------------------------------------------------------- align and distribute

TEST(AlignLayersTest, Targets) {
  // One alignment: the command and its parameters, the rectangles before, and the rectangles
  // expected after, in the same order.
  struct Case {
    const char* command;
    json params;
    std::vector<geom::Rect> layers;  // all selected
    // Adds a selection covering {40, 40, 70, 60} before the command runs.
    bool with_selection;
    std::vector<geom::Rect> expected;
  };
  // Rectangles are x0, y0, x1, y1 with the far edges exclusive. On the 200 wide canvas, right edge
  // 20 moves by 180 to 200; with the selection, bottom edge 20 moves by 40 to 60. Centring on the
  // canvas treats each layer alone: (200 - 10) / 2 = 95 and (200 - 30) / 2 = 85.
  const Case cases[] = {
      // The union of the layers: the second moves by -40.
      {"layer.align.leftEdges", json::object(), {{10, 0, 20, 5}, {50, 0, 80, 5}}, false, {{10, 0, 20, 5}, {10, 0, 40, 5}}},
      // Doubled centres against the union's 4: floor((4 - 3) / 2) = 0; floor((4 - 2) / 2) = 1 and
      // floor((4 - 5) / 2) = -1, rounded towards minus infinity.
      {"layer.align.verticalCenters", {{"to", "layers"}}, {{0, 0, 5, 3}, {10, 0, 15, 4}}, false, {{0, 0, 5, 3}, {10, 0, 15, 4}}},
      {"layer.align.verticalCenters", {{"to", "layers"}}, {{0, 0, 5, 2}, {10, 1, 15, 4}}, false, {{0, 1, 5, 3}, {10, 0, 15, 3}}},
      // One layer, auto: the canvas without a selection, the selection's bounds with one.
      {"layer.align.rightEdges", json::object(), {{10, 10, 20, 20}}, false, {{190, 10, 200, 20}}},
      {"layer.align.bottomEdges", json::object(), {{10, 10, 20, 20}}, true, {{10, 50, 20, 60}}},
      {"layer.align.horizontalCenters", {{"to", "canvas"}}, {{0, 0, 10, 10}, {0, 20, 30, 30}}, false,
       {{95, 0, 105, 10}, {85, 20, 115, 30}}},
  };
  for (const Case& c : cases) {
    doc::Document d = canvas();
    std::vector<std::string> names;
    // The names follow the index, so layer i can be compared with `expected[i]` after the command.
    for (size_t i = 0; i < c.layers.size(); ++i) {
      names.push_back("L" + std::to_string(i));
      d.layers.push_back(rect_layer(names.back(), c.layers[i]));
    }
    if (c.with_selection) {
      // A selection is a grayscale surface without alpha, one sample per pixel, so the buffer
      // below holds 30 * 20 values and not four times as many.
      raster::Surface sel = raster::new_surface({raster::ColorMode::Grayscale, raster::SampleType::U8, false});
      const std::vector<float> on(30 * 20, 1.0f);
      ASSERT_TRUE(raster::write_region(sel, {40, 40, 70, 60}, on));
      d.selection = std::move(sel);
    }
    Engine e = engine_with(std::move(d));
    select(e, names);
    ASSERT_TRUE(run(e, c.command, c.params)) << c.command;
    for (size_t i = 0; i < names.size(); ++i) EXPECT_EQ(bounds_of(e, names[i]), c.expected[i]) << c.command << " " << i;
    // The label is the same for each edge or centre; the command id alone tells them apart.
    EXPECT_EQ(slot_of(e).history.current_label, "Align");
  }
}

TEST(AlignLayersTest, LinkedLayersFollowAndLocksRefuse) {
  doc::Document d = canvas();
  d.layers.push_back(rect_layer("A", {10, 0, 20, 5}));
  d.layers.push_back(rect_layer("B", {50, 0, 80, 5}));
  d.layers.push_back(rect_layer("L1", {60, 10, 70, 20}));
  d.layers.push_back(group_of("G", {rect_layer("G1", {100, 0, 110, 5})}));
  // L1 is linked to B but not selected, so it can move only as B's companion.
  d.layers[1].link_group = 3;
  d.layers[2].link_group = 3;
  Engine e = engine_with(std::move(d));
  select(e, {"A", "B", "G", "G1"});
  // The left edge of the union is 10. B moves by -40, L1 goes along by the same -40, and G moves
  // by -90; A already stands at 10.
  EXPECT_EQ(value(run(e, "layer.align.leftEdges")), (json{{"moved", 3}}));
  EXPECT_EQ(bounds_of(e, "B"), (geom::Rect{10, 0, 40, 5}));
  EXPECT_EQ(bounds_of(e, "L1"), (geom::Rect{20, 10, 30, 20}));  // moved with B, not by itself
  EXPECT_EQ(bounds_of(e, "G1"), (geom::Rect{10, 0, 20, 5}));    // measured and moved once, with G
  EXPECT_EQ(undo_steps(e), 1u);

  // A position-locked layer among the moved ones: nothing moves at all.
  slot_of(e).document = std::make_shared<doc::Document>([&] {
    doc::Document c = doc_of(e);
    doc::find_layer(c, layer_id(c, "L1"))->locks.position = true;
    return c;
  }());
  // Holding the pointer allows an identity check: an equal pointer afterwards shows that no new
  // document was installed, not even one with the same content.
  const auto before = slot_of(e).document;
  // L1 is not selected. It is checked because B would take it along, so locks must be tested after
  // linked layers are added and before anything moves.
  EXPECT_EQ(error_text(run(e, "layer.align.rightEdges", {{"to", "canvas"}})), "layer \"L1\" is position-locked");
  EXPECT_EQ(slot_of(e).document, before);
  EXPECT_EQ(undo_steps(e), 1u);
}

TEST(AlignLayersTest, Refusals) {
  doc::Document d = canvas();
  d.layers.push_back(rect_layer("A", {10, 0, 20, 5}));
  // A surface without pixels has no bounds, so the layer offers nothing to measure.
  d.layers.push_back(doc::new_layer("Empty", raster::new_surface(rgba8())));
  Engine e = engine_with(std::move(d));
  select(e, {"Empty"});
  EXPECT_EQ(error_text(run(e, "layer.align.topEdges")), "the selected layers have no content to align");
  select(e, {"A"});
  // Asking for the selection by name does not fall back on another target when there is none,
  // unlike `auto`.
  EXPECT_EQ(error_text(run(e, "layer.align.topEdges", {{"to", "selection"}})), "there is no selection to align to");
  // The target names are case sensitive, so `Canvas` is refused rather than read as `canvas`.
  EXPECT_EQ(error_text(run(e, "layer.align.topEdges", {{"to", "Canvas"}})),
            "invalid parameters for `layer.align.topEdges`: `to` must be auto|layers|selection|canvas, not `Canvas`");
  // A selection whose pixels are all unselected leaves no target.
  slot_of(e).document = std::make_shared<doc::Document>([&] {
    doc::Document c = doc_of(e);
    c.selection = raster::new_surface({raster::ColorMode::Grayscale, raster::SampleType::U8, false});
    return c;
  }());
  // A selection that exists but is empty still decides the `auto` target, so the command stops
  // here instead of aligning to the canvas.
  EXPECT_EQ(error_text(run(e, "layer.align.topEdges")), "nothing to align to");
  EXPECT_EQ(undo_steps(e), 0u);
}

TEST(DistributeLayersTest, EdgesAndGaps) {
  struct Case {
    const char* command;
    std::vector<geom::Rect> layers;
    std::vector<geom::Rect> expected;
  };
  // The two outermost layers stay and the one between them moves. Layers are ranked by position,
  // not by the order given: in the `horizontally` case the third layer, at x 12, is the middle
  // one. For top edges 0, 7 and 30 the middle goes to (0 + 30) / 2 = 15, a move by 8.
  const Case cases[] = {
      // Doubled centres 2, 12 and 42: the middle one moves by round((22 - 12) / 2) = 5.
      {"layer.distribute.horizontalCenters",
       {{0, 0, 2, 5}, {4, 0, 8, 5}, {19, 0, 23, 5}},
       {{0, 0, 2, 5}, {9, 0, 13, 5}, {19, 0, 23, 5}}},
      // Gap (110 - 30 - 0) / 2 = 40: the middle layer lands at x 50.
      {"layer.distribute.horizontally",
       {{0, 0, 10, 5}, {100, 0, 110, 5}, {12, 0, 22, 5}},
       {{0, 0, 10, 5}, {100, 0, 110, 5}, {50, 0, 60, 5}}},
      {"layer.distribute.topEdges",
       {{0, 0, 5, 5}, {0, 7, 5, 9}, {0, 30, 5, 40}},
       {{0, 0, 5, 5}, {0, 15, 5, 17}, {0, 30, 5, 40}}},
      // The same spacings on the other axis and by the far edges: right and bottom edges 6, 9 and 40
      // put the middle one at 23.
      {"layer.distribute.verticalCenters",
       {{0, 0, 5, 2}, {0, 4, 5, 8}, {0, 19, 5, 23}},
       {{0, 0, 5, 2}, {0, 9, 5, 13}, {0, 19, 5, 23}}},
      {"layer.distribute.vertically",
       {{0, 0, 5, 10}, {0, 100, 5, 110}, {0, 12, 5, 22}},
       {{0, 0, 5, 10}, {0, 100, 5, 110}, {0, 50, 5, 60}}},
      {"layer.distribute.rightEdges",
       {{0, 0, 6, 5}, {5, 0, 9, 5}, {30, 0, 40, 5}},
       {{0, 0, 6, 5}, {19, 0, 23, 5}, {30, 0, 40, 5}}},
      {"layer.distribute.bottomEdges",
       {{0, 0, 5, 6}, {0, 5, 5, 9}, {0, 30, 5, 40}},
       {{0, 0, 5, 6}, {0, 19, 5, 23}, {0, 30, 5, 40}}},
  };
  for (const Case& c : cases) {
    doc::Document d = canvas();
    std::vector<std::string> names;
    for (size_t i = 0; i < c.layers.size(); ++i) {
      names.push_back("L" + std::to_string(i));
      d.layers.push_back(rect_layer(names.back(), c.layers[i]));
    }
    Engine e = engine_with(std::move(d));
    select(e, names);
    // The count covers layers that really change place, so the two fixed ends are left out of it.
    EXPECT_EQ(value(run(e, c.command)), (json{{"moved", 1}})) << c.command;
    for (size_t i = 0; i < names.size(); ++i) EXPECT_EQ(bounds_of(e, names[i]), c.expected[i]) << c.command << " " << i;
    EXPECT_EQ(slot_of(e).history.current_label, "Distribute");
  }
}

TEST(DistributeLayersTest, NeedsThreeLayersWithContent) {
  doc::Document d = canvas();
  d.layers.push_back(rect_layer("A", {0, 0, 5, 5}));
  d.layers.push_back(rect_layer("B", {20, 0, 25, 5}));
  d.layers.push_back(doc::new_layer("Empty", raster::new_surface(rgba8())));
  Engine e = engine_with(std::move(d));
  select(e, {"A", "B"});
  // Two selected layers are refused by the availability check, before the command itself runs.
  EXPECT_EQ(error_text(run(e, "layer.distribute.leftEdges")),
            "command `layer.distribute.leftEdges` is not available right now: select three or more layers to distribute");
  // Three layers are selected, so the command is available, but the empty one has no bounds and
  // two measurable layers remain. The second limit therefore has its own message.
  select(e, {"A", "B", "Empty"});
  EXPECT_EQ(error_text(run(e, "layer.distribute.leftEdges")), "distributing needs three or more layers with content");
}

// ---------------------------------------------------------------- group, duplicate, delete

TEST(GroupLayersTest, RootsGatherAboveTheTopMostOne) {
  doc::Document d = doc::testing::document_with({"A", "B"});
  d.layers.push_back(group_of("G", {doc::testing::pixel_layer("G1"), doc::testing::pixel_layer("G2")}));
  d.layers.push_back(doc::testing::pixel_layer("C"));
  Engine e = engine_with(std::move(d));
  // The roots are A, G1 and C, taken from two different levels. C is the top-most, so the new
  // group takes its place at the top level.
  select(e, {"A", "G1", "C"});
  const json r = value(run(e, "layer.groupLayers"));
  // "Group 1" holds A, G1 and C in their old tree order, while G keeps G2 alone.
  EXPECT_EQ(names_in_tree(e), (std::vector<std::string>{"B", "G", "G2", "Group 1", "A", "G1", "C"}));
  const doc::Layer& group = layer_of(e, "Group 1");
  EXPECT_EQ(r, (json{{"layer", group.id}}));
  // Pass-through lets the children blend with the layers below as they did before they were
  // grouped.
  EXPECT_EQ(group.blend, color::BlendMode::PassThrough);
  EXPECT_EQ(selected_names(e), (std::vector<std::string>{"Group 1"}));
  // The history holds the selection that results from the command, not the one it started with.
  EXPECT_EQ(slot_of(e).history.current_selection.active, group.id);
  // One undo brings back the whole tree, with G1 inside G again.
  ASSERT_TRUE(engine::undo(e));
  EXPECT_EQ(names_in_tree(e), (std::vector<std::string>{"A", "B", "G", "G1", "G2", "C"}));

  select(e, {"A", "G1", "C"});
  ASSERT_TRUE(run(e, "layer.new.groupFromLayers", {{"name", ""}}));
  // All three roots became direct children of the new group.
  EXPECT_EQ(layer_of(e, "").group()->children.size(), 3u);
  EXPECT_EQ(error_text(run(e, "layer.groupLayers", {{"layer", 4242}})), CommandError::no_such_layer(4242).text());
}

TEST(DuplicateLayersTest, RootsOnceAndTheActiveCopy) {
  doc::Document d = doc::testing::document_with({"A", "B"});
  d.layers.push_back(group_of("G", {doc::testing::pixel_layer("G1")}));
  Engine e = engine_with(std::move(d));
  select(e, {"G1", "G", "A", "B"});
  slot_of(e).active_layer_id = id_of(e, "B");
  const json r = value(run(e, "layer.duplicate"));
  // G1 is copied as part of G and not a second time, so four selected layers give three copies.
  EXPECT_EQ(r["layers"].size(), 3u);
  // Each copy lies directly above its original. The suffix goes to the copied root alone: the
  // child inside "G copy" is still called "G1".
  EXPECT_EQ(names_in_tree(e),
            (std::vector<std::string>{"A", "A copy", "B", "B copy", "G", "G1", "G copy", "G1"}));
  EXPECT_EQ(selected_names(e), (std::vector<std::string>{"A copy", "B copy", "G copy"}));
  // The active layer becomes the copy of the layer that was active, B, and not the top-most copy.
  EXPECT_EQ(slot_of(e).active_layer_id, id_of(e, "B copy"));
  EXPECT_EQ(undo_steps(e), 1u);
}

TEST(DeleteLayersTest, NextActiveLayer) {
  struct Case {
    std::vector<std::string> selected;
    std::vector<std::string> left;
    const char* active;
    size_t deleted;
  };
  // The layer just below the lowest deleted one becomes active: A under B and C, D under G. With A
  // and B gone nothing lies below, so the top-most remaining layer G takes over. In the last case
  // G and its two children count as 3 although they form one root.
  const Case cases[] = {
      {{"B", "C"}, {"A", "D", "G", "G1", "G2"}, "A", 2},
      {{"A", "B"}, {"C", "D", "G", "G1", "G2"}, "G", 2},
      {{"G", "G1", "G2"}, {"A", "B", "C", "D"}, "D", 3},
  };
  for (const Case& c : cases) {
    doc::Document d = doc::testing::document_with({"A", "B", "C", "D"});
    d.layers.push_back(group_of("G", {doc::testing::pixel_layer("G1"), doc::testing::pixel_layer("G2")}));
    Engine e = engine_with(std::move(d));
    select(e, c.selected);
    EXPECT_EQ(value(run(e, "layer.delete")), (json{{"deleted", c.deleted}}));
    EXPECT_EQ(names_in_tree(e), c.left);
    EXPECT_EQ(slot_of(e).active_layer_id, id_of(e, c.active));
  }
  Engine e = engine_with(doc::testing::document_with({"A", "B"}));
  select(e, {"A", "B"});
  // Deleting the whole tree is refused as a unit, so no layer is removed before the limit is
  // noticed.
  EXPECT_EQ(error_text(run(e, "layer.delete")), "a document must keep at least one layer");
  EXPECT_EQ(names_in_tree(e), (std::vector<std::string>{"A", "B"}));
}

TEST(MergeLayersTest, VisibleRootsBecomeOneLayer) {
  doc::Document d = canvas();
  d.layers.push_back(rect_layer("Under", {0, 0, 100, 100}));
  d.layers.push_back(rect_layer("A", {0, 0, 10, 10}));
  d.layers.push_back(rect_layer("Hidden", {50, 50, 60, 60}));
  // Hidden but selected: it adds nothing to the merged pixels, yet it disappears from the tree
  // with the others.
  d.layers.back().visible = false;
  d.layers.push_back(rect_layer("C", {5, 0, 15, 10}));
  // C is the top-most selected layer, so its lock and opacity show which properties the merged
  // layer takes over.
  d.layers.back().locks.position = true;
  d.layers.back().opacity = 0.5f;
  Engine e = engine_with(std::move(d));
  select(e, {"A", "Hidden", "C"});
  const json r = value(run(e, "layer.mergeLayers"));
  // The result takes the name of the top-most root, C. "Under" was not selected and stays as it
  // was.
  EXPECT_EQ(names_in_tree(e), (std::vector<std::string>{"Under", "C"}));
  const doc::Layer& merged = layer_of(e, "C");
  EXPECT_EQ(r, (json{{"layer", merged.id}}));
  EXPECT_TRUE(merged.locks.position);
  // Starts again at full opacity instead of carrying over C's 0.5, while the position lock is
  // kept.
  EXPECT_EQ(merged.opacity, 1.0f);
  // The union of A's columns 0 to 10 and C's 5 to 15. The hidden layer at 50 to 60 would have
  // widened it.
  EXPECT_EQ(bounds_of(e, "C"), (geom::Rect{0, 0, 15, 10}));  // the hidden layer's pixels are gone
  EXPECT_EQ(selected_names(e), (std::vector<std::string>{"C"}));
  EXPECT_EQ(slot_of(e).history.current_label, "Merge Layers");

  select(e, {"Under"});
  slot_of(e).document = std::make_shared<doc::Document>([&] {
    doc::Document c = doc_of(e);
    // Hides the unselected and the merged layer alike, for the two checks that follow.
    for (doc::Layer& l : c.layers) l.visible = false;
    return c;
  }());
  select(e, {"Under", "C"});
  EXPECT_EQ(error_text(run(e, "layer.mergeLayers")), "the selected layers are all hidden");
  // With a single layer selected the same command merges down, under its own history label. It
  // goes through here although both layers are hidden.
  select(e, {"C"});
  ASSERT_TRUE(run(e, "layer.mergeLayers"));
  EXPECT_EQ(slot_of(e).history.current_label, "Merge Down");
}

TEST(MergeLayersTest, ContentBeyondTheCanvasIsNotKept) {
  doc::Document d = canvas();
  d.layers.push_back(rect_layer("Out", {-50, -20, 30, 10}));
  d.layers.push_back(rect_layer("Far", {180, 90, 260, 140}));
  Engine e = engine_with(std::move(d));
  select(e, {"Out", "Far"});
  ASSERT_TRUE(run(e, "layer.mergeLayers"));
  // The layers together span {-50, -20, 260, 140}. Within the canvas, corners of {0, 0, 30, 10}
  // and {180, 90, 200, 100} remain, and their bounds are the full canvas.
  EXPECT_EQ(bounds_of(e, "Far"), (geom::Rect{0, 0, 200, 100}));
}

// ---------------------------------------------------------------- moving

TEST(TranslateLayersTest, Offsets) {
  struct Case {
    // Held as json and not as a number, so that a case can pass a value of the wrong type.
    json dx;
    int32_t moved_by;
  };
  // Halves round away from zero, in both directions. The string "7" is not converted and counts as
  // 0.
  const Case cases[] = {{2.5, 3}, {-2.5, -3}, {"7", 0}, {12, 12}};
  for (const Case& c : cases) {
    Engine e = engine_with([] {
      doc::Document d = canvas();
      d.layers.push_back(rect_layer("A", {20, 20, 30, 30}));
      return d;
    }());
    ASSERT_TRUE(run(e, "layer.translate", {{"dx", c.dx}, {"dy", 0}}));
    EXPECT_EQ(bounds_of(e, "A").x0, 20 + c.moved_by) << c.dx.dump();
    // A move by nothing leaves the history alone, so the ignored string adds no step.
    EXPECT_EQ(undo_steps(e), c.moved_by == 0 ? 0u : 1u);
  }
  // An offset beyond the i32 range moves to the edge of the plane, not by its low 32 bits (4294967306
  // would otherwise be a move by 10).
  Engine e = engine_with(doc::testing::document_with({"A"}));
  ASSERT_TRUE(run(e, "layer.translate", {{"dx", 4294967306LL}, {"dy", 0}}));
  // At the edge of the plane the pixels may have been dropped altogether, so missing bounds are
  // accepted as well as very large ones. The message reads `far` only when the check fails, and
  // then it has a value.
  const auto far = edit::layer_pixel_bounds(layer_of(e, "A"));
  EXPECT_TRUE(!far || far->x0 > 1'000'000) << far->x0;
  EXPECT_EQ(slot_of(e).history.current_label, "Move");

  // Nothing to do needs no document; without a selected layer there is nothing to move.
  Engine none = new_full_engine();
  // Calls the handler directly, as an engine without a document would not get past the
  // availability check. The zero offset is answered with null before a layer is looked for.
  EXPECT_EQ(value(translate_layers(none, {{"dx", 0}, {"dy", 0}})), json(nullptr));
  EXPECT_EQ(error_text(translate_layers(none, {{"dx", 1}})), "no active layer");
}

TEST(TranslateLayersTest, LinkedLayersMasksAndTheChangedArea) {
  doc::Document d = canvas();
  d.layers.push_back(rect_layer("A", {10, 10, 20, 20}));
  d.layers.push_back(rect_layer("B", {50, 10, 60, 20}));
  d.layers.push_back(rect_layer("C", {80, 10, 90, 20}));
  d.layers[0].link_group = 1;
  d.layers[1].link_group = 1;
  d.layers[2].mask = doc::Mask{};
  // One sample for each pixel of the 10 x 10 mask area.
  const std::vector<float> on(100, 1.0f);
  ASSERT_TRUE(raster::write_region(d.layers[2].mask->surface, {80, 10, 90, 20}, on));
  // Separates the mask from its layer, so a move of C must leave the mask's pixels in place.
  d.layers[2].mask->linked = false;
  Engine e = engine_with(std::move(d));
  select(e, {"A"});
  ASSERT_TRUE(run(e, "layer.translate", {{"dx", 10}, {"dy", 0}}));
  EXPECT_EQ(bounds_of(e, "A"), (geom::Rect{20, 10, 30, 20}));
  EXPECT_EQ(bounds_of(e, "B"), (geom::Rect{60, 10, 70, 20}));
  // The area covers both linked layers before and after the move: A from 10 to 30 and B from 50 to
  // 70 give 10 to 70. Leaving out the old places would keep stale pixels on screen.
  EXPECT_EQ(slot_of(e).dirty_region, (geom::Rect{10, 10, 70, 20}));

  // An unlinked mask stays where it is; a linked one travels.
  ASSERT_TRUE(run(e, "layer.translate", {{"layer", id_of(e, "C")}, {"dx", 0}, {"dy", 5}}));
  // A is still the selected layer; the explicit `layer` sent the move to C.
  EXPECT_EQ(bounds_of(e, "C"), (geom::Rect{80, 15, 90, 25}));
  EXPECT_EQ(raster::surface_content_bounds(layer_of(e, "C").mask->surface), (geom::Rect{80, 10, 90, 20}));
}

TEST(MoveLayersPreviewTest, ShiftsRenderingsAndRendersEdgeShapesAgain) {
  doc::Document d = canvas();
  auto shape_layer = [&](const char* name, double x) {
    // The path runs from `x` to x + 40 and from row 20 to row 40.
    vector::ShapeContent shape;
    shape.path = vector::rect_path(x, 20, 40, 20);
    shape.fill = vector::Fill{vector::Fill::Solid{{raster::ColorMode::Rgb, {0, 0, 1, 0}, 1.0f}}};
    // The rendering is clipped to the canvas, so "Cut", whose path reaches x 220, is cached with
    // columns 180 to 200 only.
    shape.cache = vector::rasterize_path_to_surface(shape, rgba8(), doc::canvas_rect(d));
    return doc::new_layer(name, std::move(shape));
  };
  d.layers.push_back(shape_layer("Inside", 20));
  d.layers.push_back(shape_layer("Cut", 180));  // the canvas edge cuts it at x 200
  // A separate copy of the document, to compare with after the preview has run.
  const doc::Document before = d;
  const doc::LayerId ids[] = {layer_id(d, "Inside"), layer_id(d, "Cut")};

  auto moved = move_layers_preview(d, ids, -30, 0);
  ASSERT_TRUE(moved);
  auto cache = [](const doc::Document& doc, const char* name) {
    return *std::get<vector::ShapeContent>(doc::find_layer(doc, layer_id(doc, name))->content).cache;
  };
  // Shifted from 20 to -10, the rendering keeps its pixels left of the canvas, so the shape is not
  // cut when it is dragged back.
  EXPECT_EQ(raster::surface_content_bounds(cache(*moved, "Inside")), (geom::Rect{-10, 20, 30, 40}));
  // The part the edge had cut off shows again, painted with the shape's own colour.
  EXPECT_EQ(raster::surface_content_bounds(cache(*moved, "Cut")), (geom::Rect{150, 20, 190, 40}));
  // Column 185 corresponds to 215 before the move, beyond the old canvas clip. Its colour can
  // therefore come only from drawing the path again, not from shifting the cached pixels.
  std::array<float, 4> px{};
  raster::sample_pixel(cache(*moved, "Cut"), 185, 30, px);
  EXPECT_EQ(px, (std::array<float, 4>{0, 0, 1, 1}));
  // The given document is untouched.
  EXPECT_EQ(raster::surface_content_bounds(cache(d, "Cut")), (geom::Rect{180, 20, 200, 40}));
  EXPECT_EQ(raster::surface_content_bounds(cache(before, "Inside")), (geom::Rect{20, 20, 60, 40}));

  // Locking everything implies the position lock. The offset is 0 here, so locks are checked even
  // when nothing would move.
  doc::find_layer(d, ids[0])->locks.all = true;
  EXPECT_EQ(move_layers_preview(d, ids, 0, 0).error().text(), "layer \"Inside\" is position-locked");
  const doc::LayerId missing[] = {4242};
  EXPECT_EQ(move_layers_preview(d, missing, 1, 0).error(), CommandError::no_such_layer(4242));
  // "Inside" is still locked, so this function gathers the layers to move without judging their
  // locks.
  EXPECT_EQ(layers_to_move(d, ids), (std::vector<doc::LayerId>{ids[0], ids[1]}));
}

// ---------------------------------------------------------------- navigation

TEST(NavigateLayersTest, FollowsThePanelRows) {
  // One step from a given active layer, with the group's state deciding which rows exist.
  struct Case {
    bool expanded;
    std::optional<std::string> active;  // nothing: no active layer; "gone": an id no layer has
    const char* command;
    std::string reached;
  };
  // From the bottom the rows are A, C1, C2, G, B when expanded and A, G, B when collapsed. A
  // collapsed C1 is represented by G's row, so above it comes B and below it A. At either end the
  // layer stays. Without a usable active layer, going above reaches the top row and going below
  // the bottom one.
  const Case cases[] = {
      {false, "C1", "layer.selectAbove", "B"},      {false, "C1", "layer.selectBelow", "A"},
      {true, "C1", "layer.selectAbove", "C2"},      {true, "C1", "layer.selectBelow", "A"},
      {true, "B", "layer.selectAbove", "B"},        {true, "A", "layer.selectBelow", "A"},
      {true, std::nullopt, "layer.selectAbove", "B"}, {true, std::nullopt, "layer.selectBelow", "A"},
      {true, "gone", "layer.selectAbove", "B"},     {true, "gone", "layer.selectBelow", "A"},
      {false, "A", "layer.selectTop", "B"},         {false, "B", "layer.selectBottom", "A"},
  };
  for (const Case& c : cases) {
    doc::Document d = doc::testing::document_with({"A"});
    d.layers.push_back(
        group_of("G", {doc::testing::pixel_layer("C1"), doc::testing::pixel_layer("C2")}, c.expanded));
    d.layers.push_back(doc::testing::pixel_layer("B"));
    Engine e = engine_with(std::move(d));
    if (c.active && *c.active == "gone") {
      // An id that no layer has, in both the active and the selected field, as a stale slot would
      // hold it.
      slot_of(e).active_layer_id = 4242;
      slot_of(e).selected_layers = {4242};
    } else if (c.active) {
      select(e, {*c.active});
    } else {
      slot_of(e).active_layer_id.reset();
      slot_of(e).selected_layers.clear();
    }
    const uint64_t revision = slot_of(e).revision;
    // Navigation starts from the active layer, so the extra `layer` parameter has no effect.
    const json r = value(run(e, c.command, {{"layer", 5}}));
    const std::string where = std::string(c.command) + " from " + c.active.value_or("none");
    EXPECT_EQ(r["layer"], id_of(e, c.reached)) << where;
    EXPECT_EQ(r["selected"], json::array({id_of(e, c.reached)})) << where;
    // The revision rises even where the reached layer was already the active one, as with going
    // above from B.
    EXPECT_EQ(slot_of(e).revision, revision + 1) << where;
    EXPECT_FALSE(slot_of(e).modified()) << where;
  }
}

TEST(NavigateLayersTest, AddingGrowsTheSelectionWithoutUndoSteps) {
  doc::Document d = doc::testing::document_with({"A"});
  d.layers.push_back(group_of("G", {doc::testing::pixel_layer("C1"), doc::testing::pixel_layer("C2")}, false));
  d.layers.push_back(doc::testing::pixel_layer("B"));
  Engine e = engine_with(std::move(d));
  // Puts one step into the history first. The count of 1 at the end then shows that the navigation
  // commands added none and took none away.
  ASSERT_TRUE(run(e, "layer.renameLayer", {{"layer", id_of(e, "A")}, {"name", "A"}}));
  select(e, {"B"});
  ASSERT_TRUE(run(e, "layer.addBelowToSelection"));
  // G is collapsed, so the row below B is the group itself, and its children are not selected with
  // it.
  EXPECT_EQ(selected_names(e), (std::vector<std::string>{"G", "B"}));
  EXPECT_EQ(slot_of(e).active_layer_id, id_of(e, "G"));
  const json r = value(run(e, "layer.addBelowToSelection"));
  // The answer lists the ids bottom to top and not in the order they were added.
  EXPECT_EQ(r["selected"], json::array({id_of(e, "A"), id_of(e, "G"), id_of(e, "B")}));
  EXPECT_EQ(slot_of(e).active_layer_id, id_of(e, "A"));
  // Growing the selection moves the active layer down but leaves the anchor on the layer it
  // started from.
  EXPECT_EQ(slot_of(e).selection_anchor, id_of(e, "B"));
  // At the bottom row the selection stays as it is.
  EXPECT_EQ(value(run(e, "layer.addBelowToSelection"))["selected"].size(), 3u);
  EXPECT_EQ(undo_steps(e), 1u);

  // An empty document is refused by the availability check, so the command need not look for a row
  // that is not there.
  Engine empty = engine_with(canvas());
  EXPECT_EQ(error_text(run(empty, "layer.selectTop")),
            "command `layer.selectTop` is not available right now: the document has no layers");
}

// ---------------------------------------------------------------- group expansion

TEST(SetGroupExpandedTest, OneGroupOrAll) {
  doc::Document d = doc::testing::document_with({"A"});
  d.layers.push_back(group_of("G", {group_of("Inner", {doc::testing::pixel_layer("C")}, false)}, false));
  // A group without children still counts as a group, which makes three with G and Inner.
  d.layers.push_back(group_of("H", {}, false));
  Engine e = engine_with(std::move(d));
  // Reads the current document on each call, so it sees the state after the latest command.
  auto expanded = [&](const char* name) { return layer_of(e, name).group()->expanded; };

  // `all` reaches nested groups too: Inner counts although it lies inside G.
  EXPECT_EQ(value(run(e, "layer.setExpanded", {{"all", true}})), (json{{"expanded", true}, {"groups", 3}}));
  EXPECT_TRUE(expanded("G") && expanded("Inner") && expanded("H"));
  // One expanded group named with "all": every group takes the opposite of its state.
  EXPECT_EQ(value(run(e, "layer.setExpanded", {{"layer", id_of(e, "H")}, {"all", true}})),
            (json{{"expanded", false}, {"groups", 3}}));
  EXPECT_FALSE(expanded("G") || expanded("Inner") || expanded("H"));
  // Without `expanded` the named group is toggled, here from collapsed to expanded.
  EXPECT_EQ(value(run(e, "layer.setExpanded", {{"layer", id_of(e, "Inner")}})), (json{{"expanded", true}, {"groups", 1}}));
  EXPECT_TRUE(expanded("Inner"));
  // Expanding a nested group does not open its parent, so Inner's rows stay out of sight until G
  // is expanded.
  EXPECT_FALSE(expanded("G"));
  // Expansion is view state like the selection, so none of these calls can be undone as a step.
  EXPECT_EQ(undo_steps(e), 0u);

  const std::string a = std::to_string(id_of(e, "A"));
  EXPECT_EQ(error_text(run(e, "layer.setExpanded", {{"layer", id_of(e, "A")}})),
            "invalid parameters for `layer.setExpanded`: layer " + a + " is not a group");
  // A negative number cannot be an id, so it is refused as a malformed parameter and not looked up
  // in the document.
  EXPECT_EQ(error_text(run(e, "layer.setExpanded", {{"layer", -3}})),
            "invalid parameters for `layer.setExpanded`: `layer` must be a layer id");
  // Without a document the parameter error still comes out, so the type of `expanded` is checked
  // before a document is needed. The number 1 is not accepted for true.
  Engine none = new_full_engine();
  EXPECT_EQ(error_text(set_group_expanded(none, {{"expanded", 1}})),
            "invalid parameters for `layer.setExpanded`: `expanded` must be true or false");
  Engine flat = engine_with(doc::testing::document_with({"A"}));
  EXPECT_EQ(error_text(run(flat, "layer.setExpanded")),
            "command `layer.setExpanded` is not available right now: the document has no layer groups");
}

}  // namespace
}  // namespace qv::commands::multi_layer_commands_test
