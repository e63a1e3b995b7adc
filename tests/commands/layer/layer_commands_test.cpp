// Layer commands: creation and naming, duplicate and delete, properties, clipping, arrange, reorder,
// layer masks, merge down and flatten.
#include "commands/layer/layer_commands.hpp"

#include <gtest/gtest.h>

#include "compose/composite.hpp"
#include "doc/tree.hpp"
#include "engine/dispatch.hpp"
#include "engine/engine.hpp"
#include "support/engine_fixture.hpp"

namespace qv::commands::layer_commands_test {
namespace {

using namespace engine;

using testing::doc_of;
using testing::run;
using testing::slot_of;

using nlohmann::json;
using testing::document_with;
using testing::layer_id;

// The document is moved in, so a test reads ids from it before this call or through doc_of()
// afterwards. The ids stay the same either way. The topmost layer is active afterwards, which the
// tests that give no "layer" rely on.
Engine engine_with(doc::Document d) {
  Engine e = commands::new_full_engine();
  add_document(e, std::move(d));
  return e;
}

// The order is that of the list: the lowest layer comes first and the topmost last. Children of
// groups are left out, so a test asks for them with the group's own list.
std::vector<std::string> names(const std::vector<doc::Layer>& list) {
  std::vector<std::string> out;
  for (const auto& l : list) out.push_back(l.name);
  return out;
}

// Goes through the collected paths and not through d.layers, so layers nested in groups are
// counted too.
std::vector<doc::LayerId> all_ids(const doc::Document& d) {
  std::vector<doc::LayerId> out;
  for (const auto& e : doc::collect_layer_paths(d)) out.push_back(e.layer->id);
  return out;
}

// Children are given lowest first, as in the document's own list.
doc::Layer group_of(std::string name, std::vector<doc::Layer> children) {
  doc::GroupContent g;
  g.children = std::move(children);
  return doc::new_layer(std::move(name), std::move(g));
}

// The two locks matter together with the lowest place in the document. The duplicate and mask
// tests take away one of these conditions at a time to show that the layer is then treated as an
// ordinary one.
doc::Layer background_layer() {
  doc::Layer l = testing::pixel_layer("Background");
  l.locks.transparency = true;
  l.locks.position = true;
  return l;
}

// Works for pixel layers alone: std::get throws for a group or a fill. The buffer has room for
// four samples, which fits the RGB layers with alpha that the tests read.
std::array<float, 4> pixel_at(const doc::Layer& l, int32_t x, int32_t y) {
  std::array<float, 4> px{};
  raster::sample_pixel(std::get<raster::Surface>(l.content), x, y, px);
  return px;
}

// ---------------------------------------------------------------- new layer and group

TEST(LayerNewTest, Naming) {
  // A generated name takes the lowest free number: with "Layer 1" and "Layer 3" present it is
  // "Layer 2", not "Layer 4". Names that don't fit the pattern, such as "Background", use up no
  // number. An empty string is still a text, so it is kept and nothing is generated.
  struct Case {
    std::vector<std::string> existing;
    json params;
    std::string expected;
  };
  const Case cases[] = {
      {{"Layer 1", "Layer 3"}, json::object(), "Layer 2"},
      {{"Background"}, json::object(), "Layer 1"},
      {{"Layer 1"}, {{"name", "Layer 1"}}, "Layer 1"},  // a given name is taken as it is
      {{"Layer 1"}, {{"name", 5}}, "Layer 2"},          // not a text: generated
      {{"Layer 1"}, {{"name", ""}}, ""},
  };
  for (const Case& c : cases) {
    Engine e = engine_with(document_with(c.existing));
    auto r = run(e, "layer.new.layer", c.params);
    ASSERT_TRUE(r) << r.error().text();
    const doc::Document& d = doc_of(e);
    const doc::LayerId id = result_value(r)["layer"].get<doc::LayerId>();
    ASSERT_EQ(d.layers.back().id, id);  // above the active (topmost) layer
    EXPECT_EQ(d.layers.back().name, c.expected) << c.params.dump();
    EXPECT_EQ(slot_of(e).active_layer_id, id);
    // The new layer replaces the old selection and doesn't join it.
    EXPECT_EQ(slot_of(e).selected_layers, std::vector<doc::LayerId>{id});
    EXPECT_EQ(slot_of(e).history.current_label, "New Layer");
    // A new layer stores no tiles. Its transparency comes from the surface's default pixel.
    const auto& s = std::get<raster::Surface>(d.layers.back().content);
    EXPECT_TRUE(s.tiles.empty());
    EXPECT_TRUE(d.layers.back().visible);
    EXPECT_EQ(d.layers.back().blend, color::BlendMode::Normal);
  }
}

TEST(LayerNewTest, PixelFormatFollowsDocumentMode) {
  using M = raster::ColorMode;
  using S = raster::SampleType;
  // A layer keeps the document's depth but not always its mode: Indexed and Multichannel documents
  // get RGB layers, Bitmap and Duotone documents get grayscale ones. The sample count is the
  // colour channels plus alpha, so CMYK gives 4 + 1 = 5 and grayscale 1 + 1 = 2.
  struct Case {
    M doc_mode;
    S depth;
    M layer_mode;
    size_t samples;
  };
  const Case cases[] = {{M::Cmyk, S::U16, M::Cmyk, 5},       {M::Indexed, S::U8, M::Rgb, 4},
                        {M::Bitmap, S::U8, M::Grayscale, 2}, {M::Duotone, S::U8, M::Grayscale, 2},
                        {M::Lab, S::F32, M::Lab, 4},         {M::Multichannel, S::U8, M::Rgb, 4}};
  for (const Case& c : cases) {
    Engine e = engine_with(doc::new_document("D", 64, 64, c.doc_mode, c.depth));
    ASSERT_TRUE(run(e, "layer.new.layer"));
    const auto& s = std::get<raster::Surface>(doc_of(e).layers.back().content);
    EXPECT_EQ(s.format.mode, c.layer_mode);
    EXPECT_EQ(s.format.sample, c.depth);
    EXPECT_TRUE(s.format.alpha);
    EXPECT_EQ(raster::samples_per_pixel(s.format), c.samples);
    // Alpha is among these values, so zero throughout means that untouched areas are transparent,
    // in CMYK as well.
    for (float v : raster::default_pixel_values(s)) EXPECT_EQ(v, 0.0f);
  }
}

TEST(LayerNewTest, GroupGoesAboveActiveGroupAndNeedsDocument) {
  // The active group lies between two other layers, so the three possible places differ in the
  // result: above the group, inside it, or on top of the document.
  doc::Document d = document_with({"A"});
  d.layers.push_back(group_of("Group 1", {testing::pixel_layer("inner")}));
  d.layers.push_back(testing::pixel_layer("Top"));
  const doc::LayerId group = d.layers[1].id;
  Engine e = engine_with(std::move(d));
  ASSERT_TRUE(make_layer_active(e, group));
  auto r = run(e, "layer.new.group");
  ASSERT_TRUE(r);
  const doc::Document& out = doc_of(e);
  // "Group 1" is taken, so the generated name is "Group 2".
  EXPECT_EQ(names(out.layers), (std::vector<std::string>{"A", "Group 1", "Group 2", "Top"}));
  EXPECT_EQ(out.layers[2].blend, color::BlendMode::PassThrough);
  EXPECT_TRUE(out.layers[2].group()->children.empty());
  // The active group still has its one child: the new group went beside it, not into it.
  EXPECT_EQ(out.layers[1].group()->children.size(), 1u);
  EXPECT_EQ(slot_of(e).history.current_label, "New Group");

  // The handlers are called directly here, to see the error that they return themselves when no
  // document is open.
  Engine none = commands::new_full_engine();
  EXPECT_EQ(run_layer_new_layer(none, json::object()).error(), CommandError::no_active_document());
  EXPECT_EQ(run_layer_new_group(none, json::object()).error(), CommandError::no_active_document());
}

// ---------------------------------------------------------------- duplicate and delete

TEST(LayerDuplicateTest, BackgroundRule) {
  // A background is the lowest layer with its transparency locked, and its copy comes out
  // unlocked. A layer that fails either condition is copied with its locks.
  struct Case {
    bool lowest;
    bool transparency_lock;
    bool copy_locked;
  };
  for (const Case c : {Case{true, true, false}, Case{false, true, true}, Case{true, false, true}}) {
    doc::Document d = document_with({});
    doc::Layer bg = background_layer();
    bg.locks.transparency = c.transparency_lock;
    // The pixel lock is the marker: it is set on the source in each case, so its state on the copy
    // tells whether the locks were carried over.
    bg.locks.pixels = true;
    // A layer underneath is what makes the background no longer the lowest.
    if (!c.lowest) d.layers.push_back(testing::pixel_layer("Under"));
    d.layers.push_back(std::move(bg));
    Engine e = engine_with(std::move(d));
    auto r = run(e, "layer.duplicate");
    ASSERT_TRUE(r) << r.error().text();
    // Nothing lies above the source, so its copy is the last in the list.
    const doc::Layer& copy = doc_of(e).layers.back();
    EXPECT_EQ(copy.name, "Background copy");
    EXPECT_EQ(copy.locks.pixels, c.copy_locked);
    EXPECT_EQ(copy.id, result_value(r)["layer"].get<doc::LayerId>());
    EXPECT_EQ(slot_of(e).history.current_label, "Duplicate Layer");
  }
}

TEST(LayerDuplicateTest, GroupCopyHasFreshIdsAndSitsAboveSource) {
  doc::Document d = document_with({"Bottom"});
  d.layers.push_back(
      group_of("G", {testing::pixel_layer("a"), group_of("inner", {testing::pixel_layer("b")})}));
  d.layers.push_back(testing::pixel_layer("Top"));
  const doc::LayerId g = d.layers[1].id;
  // Taken before the document is moved into the engine, to count what the copy adds.
  const std::vector<doc::LayerId> before = all_ids(d);
  Engine e = engine_with(std::move(d));
  ASSERT_TRUE(run(e, "layer.duplicate", {{"layer", g}}));
  const doc::Document& out = doc_of(e);
  EXPECT_EQ(names(out.layers), (std::vector<std::string>{"Bottom", "G", "G copy", "Top"}));
  const std::vector<doc::LayerId> after = all_ids(out);
  // The copy of "G" brings four new layers: the group, "a", "inner" and "b". The six from before
  // become ten.
  ASSERT_EQ(after.size(), before.size() + 4);
  std::set<doc::LayerId> unique(after.begin(), after.end());
  // A set drops duplicates, so equal sizes mean that no copied child kept the id of its source.
  EXPECT_EQ(unique.size(), after.size());
  // " copy" is added to the group's name alone. The children keep theirs.
  EXPECT_EQ(names(out.layers[2].group()->children), (std::vector<std::string>{"a", "inner"}));
}

TEST(LayerDuplicateTest, ExplicitLayerWinsOverSelection) {
  Engine e = engine_with(document_with({"A", "B", "C"}));
  DocumentSlot& slot = e.slots[0];
  // The ids are taken by value while this reference is current. After a command the slot is read
  // again through doc_of(), since the command may have put another document there.
  const doc::Document& d = *slot.document;
  const doc::LayerId a = layer_id(d, "A"), b = layer_id(d, "B"), c = layer_id(d, "C");
  // With three layers selected, naming one of them must copy just that one.
  slot.selected_layers = {a, b, c};
  ASSERT_TRUE(run(e, "layer.duplicate", {{"layer", a}}));
  EXPECT_EQ(names(doc_of(e).layers), (std::vector<std::string>{"A", "A copy", "B", "C"}));

  // Without "layer" every selected layer is copied, in one step.
  e.slots[0].selected_layers = {a, c};
  // Both the selection and the active layer are set by hand, because the duplicate above changed
  // them.
  e.slots[0].active_layer_id = c;
  const size_t steps = e.slots[0].history.undo.size();
  auto r = run(e, "layer.duplicate");
  ASSERT_TRUE(r);
  // The new copy goes directly above its source, so it lies below the earlier "A copy". Names of
  // copies are not made unique.
  EXPECT_EQ(names(doc_of(e).layers), (std::vector<std::string>{"A", "A copy", "A copy", "B", "C", "C copy"}));
  // Two layers were copied, but one undo takes both back. The label changes to the plural.
  EXPECT_EQ(e.slots[0].history.undo.size(), steps + 1);
  EXPECT_EQ(slot_of(e).history.current_label, "Duplicate Layers");
}

// Follows one document down to its last layer. Deleting the active layer makes the topmost
// remaining one active, while deleting another layer leaves the active one alone.
TEST(LayerDeleteTest, ActiveLayerAfterwards) {
  Engine e = engine_with(document_with({"A", "B", "C"}));
  const doc::LayerId a = layer_id(doc_of(e), "A"), b = layer_id(doc_of(e), "B");
  ASSERT_TRUE(make_layer_active(e, b));
  ASSERT_TRUE(run(e, "layer.delete"));
  EXPECT_EQ(names(doc_of(e).layers), (std::vector<std::string>{"A", "C"}));
  EXPECT_EQ(slot_of(e).active_layer_id, layer_id(doc_of(e), "C"));  // topmost remaining
  EXPECT_EQ(slot_of(e).history.current_label, "Delete Layer");

  ASSERT_TRUE(run(e, "layer.delete", {{"layer", a}}));  // not the active one: it stays
  EXPECT_EQ(slot_of(e).active_layer_id, layer_id(doc_of(e), "C"));
  ASSERT_TRUE(run(e, "layer.delete"));
  // The last layer may be deleted too. The document is then empty and both the active layer and
  // the selection are cleared.
  EXPECT_TRUE(doc_of(e).layers.empty());
  EXPECT_FALSE(slot_of(e).active_layer_id);
  EXPECT_TRUE(slot_of(e).selected_layers.empty());
}

// The deleted id is the group's and the active id is that of its child. Comparing the two ids
// would not notice that the active layer goes as well, and the slot would keep an id that no layer
// has.
TEST(LayerDeleteTest, GroupHoldingTheActiveLayer) {
  doc::Document d = document_with({"Under"});
  d.layers.push_back(group_of("G", {testing::pixel_layer("inner")}));
  d.layers.push_back(testing::pixel_layer("Top"));
  const doc::LayerId g = d.layers[1].id, inner = d.layers[1].group()->children[0].id;
  Engine e = engine_with(std::move(d));
  ASSERT_TRUE(make_layer_active(e, inner));
  ASSERT_TRUE(run(e, "layer.delete", {{"layer", g}}));
  EXPECT_EQ(names(doc_of(e).layers), (std::vector<std::string>{"Under", "Top"}));
  EXPECT_EQ(slot_of(e).active_layer_id, layer_id(doc_of(e), "Top"));
}

TEST(LayerDeleteTest, Errors) {
  Engine none = commands::new_full_engine();
  // Without a document, delete reports that there is no active layer, while duplicate reports the
  // absent document even though a layer was given.
  EXPECT_EQ(run_layer_delete(none, json::object()).error().text(), "no active layer");
  EXPECT_EQ(run_layer_duplicate(none, {{"layer", 3}}).error(), CommandError::no_active_document());

  Engine e = engine_with(document_with({"A"}));
  // The count is compared at the end: the two refused commands don't move it and the one duplicate
  // adds 1.
  const uint64_t revision = slot_of(e).revision;
  EXPECT_EQ(run(e, "layer.delete", {{"layer", 987654}}).error().text(), "no such layer LayerId(987654)");
  EXPECT_EQ(run(e, "layer.duplicate", {{"layer", 987654}}).error().text(), "no such layer LayerId(987654)");
  // 5.0 is not an id: the active layer is used.
  ASSERT_TRUE(run(e, "layer.duplicate", {{"layer", 987654.0}}));
  // The number is the one refused above as an integer. Written as 987654.0 it is not read as an id
  // at all, so "A" is copied.
  EXPECT_EQ(names(doc_of(e).layers), (std::vector<std::string>{"A", "A copy"}));
  EXPECT_EQ(slot_of(e).revision, revision + 1);
}

// ---------------------------------------------------------------- properties

TEST(LayerSetPropsTest, HistoryLabel) {
  // The label is "Layer Visibility" when "visible" is the one property given. "layer" doesn't
  // count as a property, and -1 is no id, so the second case changes the active layer under the
  // same label. With any further property the general label is used.
  const std::pair<json, const char*> cases[] = {
      {{{"visible", false}}, "Layer Visibility"},
      {{{"layer", -1}, {"visible", false}}, "Layer Visibility"},
      {{{"visible", false}, {"opacity", 0.5}, {"name", "x"}}, "Layer Properties"},
      {{{"opacity", 0.5}}, "Layer Properties"},
  };
  for (const auto& [params, label] : cases) {
    Engine e = engine_with(document_with({"A"}));
    ASSERT_TRUE(run(e, "layer.setProps", params));
    EXPECT_EQ(slot_of(e).history.current_label, label) << params.dump();
  }
}

TEST(LayerSetPropsTest, Values) {
  // A row gives the complete outcome, so a parameter that changes one field must also leave the
  // other two at their defaults.
  struct Case {
    json params;
    float opacity;
    uint32_t excluded;
    doc::Locks locks;
  };
  doc::Locks pixels_only;
  pixels_only.pixels = true;
  doc::Locks none;
  // Opacity is limited to the range 0 to 1, and a text instead of a number is ignored. In
  // "channels" a false at place i sets bit i of the excluded mask: {true, false, true} gives 0b010
  // and {false, true} gives 0b001. Channels past the end of the list stay included, so an empty
  // list excludes none. When "locked" and "locks" disagree, as in the last row, "locks" decides.
  const Case cases[] = {
      {{{"opacity", 1.7}}, 1.0f, 0, none},
      {{{"opacity", -3}}, 0.0f, 0, none},
      {{{"opacity", "50"}}, 1.0f, 0, none},
      {{{"channels", {true, false, true}}}, 1.0f, 0b010, none},
      {{{"channels", json::array()}}, 1.0f, 0, none},
      {{{"channels", {false, true}}}, 1.0f, 0b001, none},
      {{{"locks", {{"pixels", true}, {"position", false}}}}, 1.0f, 0, pixels_only},
      {{{"locked", true}, {"locks", {{"all", false}}}}, 1.0f, 0, none},
  };
  for (const Case& c : cases) {
    doc::Document d = document_with({"A"});
    // The position lock is set beforehand just for the row that sends it as false, so the row
    // proves that a lock is taken off and not merely left off. The check with contains() has to
    // come first, because operator[] on a const json requires the key to exist.
    d.layers[0].locks.position = c.params.contains("locks") && c.params["locks"].contains("position");
    Engine e = engine_with(std::move(d));
    ASSERT_TRUE(run(e, "layer.setProps", c.params)) << c.params.dump();
    const doc::Layer& l = doc_of(e).layers[0];
    EXPECT_EQ(l.opacity, c.opacity) << c.params.dump();
    EXPECT_EQ(l.excluded_channels, c.excluded) << c.params.dump();
    EXPECT_EQ(l.locks, c.locks) << c.params.dump();
  }

  Engine e = engine_with(document_with({"A"}));
  // Three properties in one request. 0.25 has an exact float value, so it can be compared for
  // equality.
  ASSERT_TRUE(run(e, "layer.setProps", {{"blend", "multiply"}, {"fill", 0.25}, {"clipped", true}}));
  EXPECT_EQ(doc_of(e).layers[0].blend, color::BlendMode::Multiply);
  EXPECT_EQ(doc_of(e).layers[0].fill_opacity, 0.25f);
  EXPECT_TRUE(doc_of(e).layers[0].clipped);
}

TEST(LayerSetPropsTest, ErrorsLeaveDocumentUnchanged) {
  // The bad requests also carry a valid new name. Were properties applied as they are read, the
  // layer would be renamed before the error is found.
  Engine e = engine_with(document_with({"A"}));
  const DocumentPtr before = slot_of(e).document;
  EXPECT_EQ(run(e, "layer.setProps", {{"name", "renamed"}, {"blend", "sparkle"}}).error().text(),
            "invalid parameters for `layer.setProps`: unknown blend mode `sparkle`");
  EXPECT_EQ(run(e, "layer.setProps", {{"name", "renamed"}, {"locks", {{"colour", true}}}}).error().text(),
            "invalid parameters for `layer.setProps`: unknown lock `colour`");
  // A flag that is not a boolean is refused by its place, never taken as off.
  EXPECT_EQ(run(e, "layer.setProps", {{"name", "renamed"}, {"locks", {{"position", 1}}}}).error().text(),
            "invalid parameters for `layer.setProps`: `locks.position` must be true or false");
  // The place in the message counts from zero: the second entry is the bad one.
  EXPECT_EQ(run(e, "layer.setProps", {{"name", "renamed"}, {"channels", {false, 1}}}).error().text(),
            "invalid parameters for `layer.setProps`: `channels[1]` must be true or false");
  EXPECT_EQ(run(e, "layer.setProps", {{"layer", 987654}, {"name", "x"}}).error().text(),
            "no such layer LayerId(987654)");
  // One comparison after the five refusals is enough, as a rename by any of them would have
  // replaced the document.
  EXPECT_EQ(slot_of(e).document, before);
  EXPECT_TRUE(slot_of(e).history.undo.empty());
}

TEST(LayerSetPropsTest, RegionHint) {
  doc::Document d = document_with({"A"});
  const doc::LayerId a = d.layers[0].id;
  Engine e = engine_with(std::move(d));
  ASSERT_TRUE(run(e, "layer.setProps", {{"name", "x"}}));
  // An assertion and not an expectation, because the next line dereferences the optional.
  ASSERT_TRUE(slot_of(e).dirty_region);
  EXPECT_EQ(*slot_of(e).dirty_region, (geom::Rect{0, 0, 256, 256}));  // the layer's one tile
  ASSERT_TRUE(run(e, "layer.setProps", {{"layer", a}, {"clipped", false}}));
  // The region of the rename must not linger: a request with "clipped" leaves none, even when the
  // value given is false.
  EXPECT_FALSE(slot_of(e).dirty_region);
}

// The second call changes nothing, since the layer is clipped already, but it is still recorded.
// That makes two steps for two calls.
TEST(LayerClippingTest, AlwaysAStep) {
  Engine e = engine_with(document_with({"A", "B"}));
  ASSERT_TRUE(run(e, "layer.createClippingMask"));
  ASSERT_TRUE(run(e, "layer.createClippingMask"));
  EXPECT_TRUE(doc_of(e).layers[1].clipped);
  EXPECT_EQ(slot_of(e).history.undo.size(), 2u);
  EXPECT_EQ(slot_of(e).history.current_label, "Create Clipping Mask");
  ASSERT_TRUE(run(e, "layer.releaseClippingMask"));
  EXPECT_FALSE(doc_of(e).layers[1].clipped);
  EXPECT_EQ(slot_of(e).history.current_label, "Release Clipping Mask");
}

// ---------------------------------------------------------------- arrange and reorder

TEST(LayerArrangeTest, LimitsAndSteps) {
  Engine e = engine_with(document_with({"1", "2", "3", "4", "5"}));
  // The list is written lowest first, so "5" is the topmost layer and "1" the lowest.
  const doc::LayerId top = layer_id(doc_of(e), "5"), bottom = layer_id(doc_of(e), "1");
  const std::string stuck = "layer can't move further";
  EXPECT_EQ(run(e, "layer.arrange.bringForward", {{"layer", top}}).error().text(), stuck);
  EXPECT_EQ(run(e, "layer.arrange.bringToFront", {{"layer", top}}).error().text(), stuck);
  EXPECT_EQ(run(e, "layer.arrange.sendBackward", {{"layer", bottom}}).error().text(), stuck);
  // An id that no layer has gets the same text as a layer at the limit, unlike in delete and
  // duplicate, which name the id.
  EXPECT_EQ(run(e, "layer.arrange.bringForward", {{"layer", 987654}}).error().text(), stuck);
  // A refused move leaves no step behind, so the counts below start from zero.
  EXPECT_TRUE(slot_of(e).history.undo.empty());

  ASSERT_TRUE(run(e, "layer.arrange.bringToFront", {{"layer", bottom}}));
  // The one move to the front passes four layers: "1" goes from the first place to the last.
  EXPECT_EQ(names(doc_of(e).layers), (std::vector<std::string>{"2", "3", "4", "5", "1"}));
  EXPECT_EQ(slot_of(e).history.undo.size(), 1u);
  EXPECT_EQ(slot_of(e).history.current_label, "Arrange");
  ASSERT_TRUE(run(e, "layer.arrange.sendBackward", {{"layer", bottom}}));
  // One step down swaps "1" with its neighbour "5" and leaves the others.
  EXPECT_EQ(names(doc_of(e).layers), (std::vector<std::string>{"2", "3", "4", "1", "5"}));

  // The same coalesce key folds both moves into one step.
  ASSERT_TRUE(run(e, "layer.arrange.sendBackward", {{"layer", bottom}, {"coalesce", "drag"}}));
  ASSERT_TRUE(run(e, "layer.arrange.sendBackward", {{"layer", bottom}, {"coalesce", "drag"}}));
  // Two more places down: 2 3 4 1 5 becomes 2 3 1 4 5 and then 2 1 3 4 5. Folding the steps must
  // not drop a move.
  EXPECT_EQ(names(doc_of(e).layers), (std::vector<std::string>{"2", "1", "3", "4", "5"}));
  // One for bringing to front, one for the first move back, and one for the pair with the same
  // key.
  EXPECT_EQ(slot_of(e).history.undo.size(), 3u);
}

// The limits are those of the group's own list. "b" can go below "a", but not on to "Under", which
// lies outside the group, so a second request is refused although there are layers further down.
TEST(LayerArrangeTest, StaysInsideItsGroup) {
  doc::Document d = document_with({"Under"});
  d.layers.push_back(group_of("G", {testing::pixel_layer("a"), testing::pixel_layer("b")}));
  const doc::LayerId b = d.layers[1].group()->children[1].id;
  Engine e = engine_with(std::move(d));
  ASSERT_TRUE(run(e, "layer.arrange.sendToBack", {{"layer", b}}));
  EXPECT_EQ(names(doc_of(e).layers[1].group()->children), (std::vector<std::string>{"b", "a"}));
  EXPECT_EQ(run(e, "layer.arrange.sendToBack", {{"layer", b}}).error().text(), "layer can't move further");
}

TEST(LayerMoveToTest, Positions) {
  doc::Document d = document_with({"A"});
  d.layers.push_back(group_of("G", {testing::pixel_layer("B")}));
  d.layers.push_back(group_of("Empty", {}));
  // The ids are collected once and stay valid through the three moves, while the places of the
  // layers change from step to step.
  const doc::LayerId a = d.layers[0].id, g = d.layers[1].id, b = d.layers[1].group()->children[0].id,
                     empty = d.layers[2].id;
  Engine e = engine_with(std::move(d));

  // "B" is inside "G", so the target's list is the one that takes the layer: "A" leaves the root
  // and becomes the group's lowest child.
  ASSERT_TRUE(run(e, "layer.moveTo", {{"layer", a}, {"target", b}, {"position", "below"}}));
  EXPECT_EQ(names(doc_of(e).layers), (std::vector<std::string>{"G", "Empty"}));
  EXPECT_EQ(names(doc_of(e).layers[0].group()->children), (std::vector<std::string>{"A", "B"}));
  // "Empty" was active as the topmost layer, so this shows that the moved layer becomes the active
  // one.
  EXPECT_EQ(slot_of(e).active_layer_id, a);
  EXPECT_EQ(slot_of(e).history.current_label, "Reorder Layers");

  ASSERT_TRUE(run(e, "layer.moveTo", {{"layer", a}, {"target", empty}, {"position", "into"}}));
  // "Empty" is now at index 1, because "A" no longer stands below the two groups.
  EXPECT_EQ(names(doc_of(e).layers[1].group()->children), (std::vector<std::string>{"A"}));

  // "Below" is not a position word: above.
  ASSERT_TRUE(run(e, "layer.moveTo", {{"layer", a}, {"target", g}, {"position", "Below"}}));
  // The word is matched with its case, and one that isn't known falls back to above and is no
  // error. "A" leaves "Empty" and lands directly over "G".
  EXPECT_EQ(names(doc_of(e).layers), (std::vector<std::string>{"G", "A", "Empty"}));
}

TEST(LayerMoveToTest, Errors) {
  doc::Document d = document_with({"A"});
  d.layers.push_back(group_of("G", {group_of("Inner", {})}));
  const doc::LayerId a = d.layers[0].id, g = d.layers[1].id, inner = d.layers[1].group()->children[0].id;
  Engine e = engine_with(std::move(d));
  // Kept for one comparison after the refusals below, so that none of them may have moved a layer
  // halfway.
  const DocumentPtr before = slot_of(e).document;
  const std::string missing = "invalid parameters for `layer.moveTo`: missing `target`";
  // The null entry stands for a request without "target". A float, a text and a negative number
  // get the same answer, as there is no default target to fall back on.
  for (const json& target : {json(), json(5.0), json("3"), json(-1)}) {
    json p{{"layer", a}};
    if (!target.is_null()) p["target"] = target;
    EXPECT_EQ(run(e, "layer.moveTo", p).error().text(), missing) << p.dump();
  }
  // "Inner" is a child of "G". Allowing this would put the group inside its own subtree and cut
  // both off from the document.
  EXPECT_EQ(run(e, "layer.moveTo", {{"layer", g}, {"target", inner}, {"position", "into"}}).error().text(),
            "can't move a group into itself");
  // The target exists but is a pixel layer, which has no list of children to take anything.
  EXPECT_EQ(run(e, "layer.moveTo", {{"layer", inner}, {"target", a}, {"position", "into"}}).error().text(),
            "target is not a group");
  // The same text is given whether it is the target or the moved layer that doesn't exist.
  EXPECT_EQ(run(e, "layer.moveTo", {{"layer", a}, {"target", 987654}}).error().text(),
            "no such layer LayerId(987654)");
  EXPECT_EQ(run(e, "layer.moveTo", {{"layer", 987654}, {"target", a}}).error().text(),
            "no such layer LayerId(987654)");
  EXPECT_EQ(slot_of(e).document, before);

  // Moving a layer onto itself is done before any document is needed.
  Engine none = commands::new_full_engine();
  // Equal ids succeed with a null result before anything is looked up, so neither a document nor a
  // layer with id 5 has to exist.
  auto r = run_layer_move_to(none, {{"layer", 5}, {"target", 5}});
  ASSERT_TRUE(r);
  EXPECT_TRUE(result_value(r).is_null());
}

// ---------------------------------------------------------------- masks

TEST(LayerMaskTest, AddAndDelete) {
  // The two masks differ in their default pixel: 255 shows the whole layer and 0 hides it. Adding
  // a mask where there is one already replaces it without an error.
  Engine e = engine_with(document_with({"A"}));
  ASSERT_TRUE(run(e, "layer.layerMask.revealAll"));
  ASSERT_TRUE(doc_of(e).layers[0].mask);
  EXPECT_EQ(doc_of(e).layers[0].mask->surface.default_pixel, std::vector<uint8_t>{255});
  ASSERT_TRUE(run(e, "layer.layerMask.hideAll"));
  const doc::Mask& m = *doc_of(e).layers[0].mask;
  EXPECT_EQ(m.surface.default_pixel, std::vector<uint8_t>{0});
  // Without tiles the default pixel stands for the whole area, so the mask is not tied to the size
  // of the canvas.
  EXPECT_TRUE(m.surface.tiles.empty());
  EXPECT_TRUE(m.enabled && m.linked);
  EXPECT_EQ(slot_of(e).history.current_label, "Add Layer Mask");
  ASSERT_TRUE(run(e, "layer.layerMask.delete"));
  EXPECT_FALSE(doc_of(e).layers[0].mask);
  ASSERT_TRUE(run(e, "layer.layerMask.delete"));  // none to delete: still a step
  // Reveal, hide and two deletes give four steps, the last of which had no mask to remove.
  EXPECT_EQ(slot_of(e).history.undo.size(), 4u);
  EXPECT_EQ(slot_of(e).history.current_label, "Delete Layer Mask");
  EXPECT_EQ(run(e, "layer.layerMask.hideAll", {{"layer", 987654}}).error().text(),
            "no such layer LayerId(987654)");
}

TEST(LayerMaskTest, RevealSelectionCopiesIt) {
  // Without a selection the command is refused before a mask is made, and the history stays empty.
  Engine plain = engine_with(document_with({"A"}));
  EXPECT_EQ(run_layer_mask_reveal_selection(plain, json::object()).error().text(), "no selection");
  EXPECT_TRUE(slot_of(plain).history.undo.empty());

  doc::Document d = document_with({"A"});
  // A selection here has one grayscale sample per pixel and no alpha, which is why the span below
  // has length 1.
  raster::Surface sel = raster::new_surface({raster::ColorMode::Grayscale, raster::SampleType::U8, false});
  // A value between the extremes shows that partly selected pixels keep their strength in the mask
  // and are not rounded to shown or hidden.
  const float half = 0.5f;
  raster::write_pixel(sel, 3, 4, std::span<const float>(&half, 1));
  d.selection = sel;
  Engine e = engine_with(std::move(d));
  ASSERT_TRUE(run(e, "layer.layerMask.revealSelection"));
  // The whole surfaces are compared, so the format must match as well as the one pixel written.
  EXPECT_EQ(doc_of(e).layers[0].mask->surface, sel);
}

TEST(LayerMaskTest, BackgroundPromotion) {
  // Adding a mask turns a background into an ordinary layer: it is renamed "Layer 0" and loses its
  // locks. This needs the lowest place and the position lock. The transparency lock is on in the
  // three cases, and the duplicate test varies that one.
  struct Case {
    bool lowest;
    bool locked;
    const char* name_after;
  };
  for (const Case c :
       {Case{true, true, "Layer 0"}, Case{false, true, "Background"}, Case{true, false, "Background"}}) {
    doc::Document d = document_with({});
    if (!c.lowest) d.layers.push_back(testing::pixel_layer("Under"));
    doc::Layer bg = background_layer();
    bg.locks.position = c.locked;
    d.layers.push_back(std::move(bg));
    Engine e = engine_with(std::move(d));
    ASSERT_TRUE(run(e, "layer.layerMask.revealAll"));
    const doc::Layer& l = doc_of(e).layers.back();
    EXPECT_EQ(l.name, c.name_after);
    // The locks are checked for the promoted layer alone, since the other two keep theirs.
    if (c.lowest && c.locked) {
      EXPECT_FALSE(l.locks.transparency || l.locks.position);
    }
  }
}

// ---------------------------------------------------------------- merge down and flatten

doc::Layer solid_layer(std::string name, geom::Rect rect, std::array<float, 4> rgba) {
  // The layer is 8 bits per channel with alpha. Colours of 0 and 1 are stored exactly, which lets
  // some tests compare pixels for equality. The rectangle's right and bottom edges lie outside it:
  // {0, 0, 10, 10} fills x and y from 0 to 9.
  raster::Surface s = raster::new_surface(testing::rgba8());
  (void)raster::fill_region(s, rect, rgba);
  return doc::new_layer(std::move(name), std::move(s));
}

// A mask just added to the active layer is the edit target, as a click on its thumbnail makes it: the
// next fill goes into the mask and leaves the layer's pixels as they were. A mask added to another
// layer leaves the target alone.
TEST(LayerMaskTest, ANewMaskOfTheActiveLayerIsTheEditTarget) {
  // The start value of -1 lies outside the range of a mask, so a read that stored nothing could
  // not pass for a result. The caller makes sure first that there is a mask.
  const auto mask_at = [](const Engine& e, int32_t x, int32_t y) {
    float v = -1;
    raster::sample_pixel(doc_of(e).layers.back().mask->surface, x, y, std::span<float>(&v, 1));
    return v;
  };
  // One document serves the five commands: it has a selection for those that need one, and a top
  // layer that is partly transparent for the one that reads transparency.
  for (const char* id : {"layer.layerMask.revealAll", "layer.layerMask.hideAll", "layer.layerMask.revealSelection",
                         "layer.layerMask.hideSelection", "layer.layerMask.fromTransparency"}) {
    // Adds the command's id to a failure message, as the checks are the same for the five of them.
    SCOPED_TRACE(id);
    doc::Document d = doc::new_document("D", 16, 16, raster::ColorMode::Rgb, raster::SampleType::U8);
    d.layers.push_back(solid_layer("Under", {0, 0, 16, 16}, {0, 1, 0, 1}));
    d.layers.push_back(solid_layer("Red", {0, 0, 8, 16}, {1, 0, 0, 1}));
    // The selection covers the whole canvas, so it doesn't keep the later fill from either of the
    // points that are read.
    raster::Surface sel = raster::new_surface({raster::ColorMode::Grayscale, raster::SampleType::U8, false});
    (void)raster::fill_region(sel, {0, 0, 16, 16}, std::array<float, 1>{1});
    d.selection = sel;
    Engine e = engine_with(std::move(d));
    // "Red" has to be active and its mask not yet the target. Otherwise the check after the
    // command would prove nothing.
    ASSERT_EQ(slot_of(e).active_layer_id, doc_of(e).layers.back().id);
    ASSERT_FALSE(active_layer_mask_target(slot_of(e)));
    ASSERT_TRUE(run(e, id));
    ASSERT_TRUE(doc_of(e).layers.back().mask);
    EXPECT_TRUE(active_layer_mask_target(slot_of(e)));
    // A copy and not a reference, so that it still holds the old pixels after the fill.
    const raster::Surface pixels = std::get<raster::Surface>(doc_of(e).layers.back().content);
    ASSERT_TRUE(run(e, "edit.fill", {{"contents", "color"}, {"color", "#808080"}}));
    EXPECT_EQ(std::get<raster::Surface>(doc_of(e).layers.back().content), pixels)
        << "the layer's pixels are untouched";
    // x = 12 lies outside the red area, which ends at 8, and x = 2 inside it. Both must read 128 /
    // 255, about 0.502, so the fill replaced whatever the command had put in the mask there.
    EXPECT_NEAR(mask_at(e, 12, 3), 128.0f / 255, 0.01) << "the fill went into the mask";
    EXPECT_NEAR(mask_at(e, 2, 3), 128.0f / 255, 0.01);
  }
  // The other half of the rule: "B" is active and the mask goes to "A", so painting must stay with
  // the pixels of "B".
  Engine e = engine_with(document_with({"A", "B"}));
  const doc::LayerId lower = doc_of(e).layers[0].id;
  ASSERT_NE(slot_of(e).active_layer_id, lower);
  ASSERT_TRUE(run(e, "layer.layerMask.revealAll", {{"layer", lower}}));
  EXPECT_FALSE(active_layer_mask_target(slot_of(e)));
}

TEST(LayerMergeDownTest, BlendsIntoLowerAndKeepsItsIdentity) {
  doc::Document d = doc::new_document("D", 64, 64, raster::ColorMode::Rgb, raster::SampleType::U8);
  d.layers.push_back(solid_layer("Low", {0, 0, 64, 64}, {1, 0, 0, 1}));
  // Screen says how the layer meets what lies below it. It is kept for the merged layer and plays
  // no part in how "Up" is laid over "Low".
  d.layers.back().blend = color::BlendMode::Screen;
  d.layers.back().opacity = 0.8f;
  d.layers.push_back(solid_layer("Up", {0, 0, 64, 64}, {0, 0, 1, 1}));
  d.layers.back().opacity = 0.5f;
  const doc::LayerId low = d.layers[0].id;
  Engine e = engine_with(std::move(d));
  ASSERT_TRUE(run(e, "layer.mergeDown"));
  const doc::Document& out = doc_of(e);
  ASSERT_EQ(out.layers.size(), 1u);
  const doc::Layer& m = out.layers[0];
  EXPECT_EQ(m.id, low);
  EXPECT_EQ(m.name, "Low");
  EXPECT_EQ(m.blend, color::BlendMode::Screen);
  // The opacity of 0.8 is now in the pixels' alpha. Were it kept on the layer too, it would count
  // twice.
  EXPECT_EQ(m.opacity, 1.0f);
  const auto px = pixel_at(m, 10, 10);
  // Alpha is 0.5 + 0.8 * (1 - 0.5) = 0.9. Red contributes 0.8 * 0.5 = 0.4 and blue 0.5, and
  // dividing by the alpha gives about 0.44 and 0.56.
  EXPECT_NEAR(px[0], 0.4f / 0.9f, 0.01f);  // red at 0.8 under blue at 0.5
  EXPECT_NEAR(px[2], 0.5f / 0.9f, 0.01f);
  EXPECT_NEAR(px[3], 0.9f, 0.01f);
  EXPECT_EQ(slot_of(e).active_layer_id, low);
  EXPECT_EQ(slot_of(e).history.current_label, "Merge Down");
}

TEST(LayerMergeDownTest, HiddenClippedAndBounds) {
  doc::Document d = doc::new_document("D", 600, 600, raster::ColorMode::Rgb, raster::SampleType::U8);
  d.layers.push_back(solid_layer("Low", {0, 0, 10, 10}, {1, 0, 0, 1}));
  // The lowest layer is marked as clipped though it has no base below it. The merge must still use
  // its pixels and clear the flag.
  d.layers.back().clipped = true;
  d.layers.push_back(solid_layer("Up", {50, 50, 60, 60}, {0, 1, 0, 1}));
  Engine e = engine_with(std::move(d));
  ASSERT_TRUE(run(e, "layer.mergeDown"));
  const doc::Layer& m = doc_of(e).layers[0];
  EXPECT_FALSE(m.clipped);
  // The merged surface has to reach over both layers: 0 to 10 from "Low" and 50 to 60 from "Up"
  // give 0 to 60. The gap between them stays transparent, as the pixel at 30, 30 shows.
  EXPECT_EQ(raster::surface_content_bounds(std::get<raster::Surface>(m.content)), (geom::Rect{0, 0, 60, 60}));
  EXPECT_EQ(pixel_at(m, 55, 55)[1], 1.0f);
  EXPECT_EQ(pixel_at(m, 30, 30)[3], 0.0f);

  // A hidden upper layer contributes nothing but goes; a clipped one shows only over its base.
  doc::Document d2 = doc::new_document("D", 64, 64, raster::ColorMode::Rgb, raster::SampleType::U8);
  d2.layers.push_back(solid_layer("Low", {0, 0, 8, 8}, {1, 0, 0, 1}));
  d2.layers.push_back(solid_layer("Clip", {0, 0, 64, 64}, {0, 0, 1, 1}));
  // "Clip" is clipped to "Low", so of its 64 by 64 pixels just the 8 by 8 over the base may reach
  // the result.
  d2.layers.back().clipped = true;
  d2.layers.push_back(solid_layer("Hidden", {0, 0, 64, 64}, {0, 1, 0, 1}));
  d2.layers.back().visible = false;
  const doc::LayerId clip = d2.layers[1].id, hidden = d2.layers[2].id;
  Engine e2 = engine_with(std::move(d2));
  // The layer is given because "Hidden" is the topmost and would be merged otherwise.
  ASSERT_TRUE(run(e2, "layer.mergeDown", {{"layer", clip}}));
  EXPECT_EQ(names(doc_of(e2).layers), (std::vector<std::string>{"Low", "Hidden"}));
  // Opaque blue covers the red of the base completely, so the values are exact.
  EXPECT_EQ(pixel_at(doc_of(e2).layers[0], 4, 4), (std::array<float, 4>{0, 0, 1, 1}));
  EXPECT_EQ(pixel_at(doc_of(e2).layers[0], 20, 20)[3], 0.0f);  // the clipped layer showed nowhere else
  ASSERT_TRUE(run(e2, "layer.mergeDown", {{"layer", hidden}}));
  ASSERT_EQ(doc_of(e2).layers.size(), 1u);
  const doc::Layer& m2 = doc_of(e2).layers[0];
  // The same pixels as before the second merge: the green of the hidden layer left no trace,
  // although the layer itself is gone.
  EXPECT_EQ(pixel_at(m2, 4, 4), (std::array<float, 4>{0, 0, 1, 1}));
  EXPECT_EQ(pixel_at(m2, 20, 20)[3], 0.0f);
}

TEST(LayerMergeDownTest, ErrorsAndIndexed) {
  doc::Document d = document_with({"Under"});
  d.layers.push_back(group_of("G", {testing::pixel_layer("a")}));
  const doc::LayerId a = d.layers[1].group()->children[0].id;
  Engine e = engine_with(std::move(d));
  // "a" is the lowest in its group. "Under" lies below the group in the root list, but a merge
  // doesn't reach out of the group.
  EXPECT_EQ(run(e, "layer.mergeDown", {{"layer", a}}).error().text(), "no layer below to merge into");
  EXPECT_EQ(run(e, "layer.mergeDown", {{"layer", 987654}}).error().text(), "no such layer LayerId(987654)");
  EXPECT_TRUE(slot_of(e).history.undo.empty());

  // Content at the far edge of the coordinate plane: refused before anything is composited.
  doc::Document far = doc::new_document("F", 64, 64, raster::ColorMode::Rgb, raster::SampleType::U8);
  far.layers.push_back(solid_layer("Low", {0, 0, 8, 8}, {1, 0, 0, 1}));
  // The merged surface would have to span both layers, from 0 to INT32_MAX - 290. That is over two
  // thousand million pixels wide and 8 high, so the size must be worked out before memory is taken
  // for it.
  far.layers.push_back(solid_layer("Up", {INT32_MAX - 300, 0, INT32_MAX - 290, 8}, {0, 0, 1, 1}));
  far.layers.back().opacity = 0.5f;
  Engine ef = engine_with(std::move(far));
  const DocumentPtr before = slot_of(ef).document;
  const std::string refused = run(ef, "layer.mergeDown").error().text();
  // The start of the text is compared, without the amount that follows it.
  EXPECT_TRUE(refused.starts_with("Merge Down needs about ")) << refused;
  EXPECT_EQ(slot_of(ef).document, before);

  // Layers of an indexed document hold RGB with alpha, as the test for new layers shows. The merge
  // must keep that format and not reduce the result to the document's mode.
  doc::Document ix = doc::new_document("I", 32, 32, raster::ColorMode::Indexed, raster::SampleType::U8);
  ix.layers.push_back(solid_layer("Low", {0, 0, 4, 4}, {1, 1, 1, 1}));
  ix.layers.push_back(solid_layer("Up", {0, 0, 2, 2}, {0, 0, 0, 1}));
  Engine ei = engine_with(std::move(ix));
  ASSERT_TRUE(run(ei, "layer.mergeDown"));
  const auto& s = std::get<raster::Surface>(doc_of(ei).layers[0].content);
  EXPECT_EQ(s.format, (raster::PixelFormat{raster::ColorMode::Rgb, raster::SampleType::U8, true}));
}

TEST(LayerFlattenTest, WhiteBackgroundWithTransparencyLock) {
  // A document without layers can be flattened too: the result is a white layer over the whole
  // canvas.
  Engine e = engine_with(doc::new_document("D", 40, 30, raster::ColorMode::Rgb, raster::SampleType::U8));
  ASSERT_TRUE(run(e, "layer.flattenImage"));
  const doc::Document& d = doc_of(e);
  ASSERT_EQ(d.layers.size(), 1u);
  const doc::Layer& bg = d.layers[0];
  EXPECT_EQ(bg.name, "Background");
  EXPECT_TRUE(bg.locks.transparency);
  // The position is left unlocked, unlike in background_layer().
  EXPECT_FALSE(bg.locks.position || bg.locks.pixels || bg.locks.all);
  // The last pixel of the 40 by 30 canvas, so the fill reaches the far corner.
  EXPECT_EQ(pixel_at(bg, 39, 29), (std::array<float, 4>{1, 1, 1, 1}));
  EXPECT_EQ(slot_of(e).active_layer_id, bg.id);
  EXPECT_EQ(slot_of(e).history.current_label, "Flatten Image");

  doc::Document two = doc::new_document("D", 40, 30, raster::ColorMode::Rgb, raster::SampleType::U8);
  two.layers.push_back(solid_layer("Red", {0, 0, 20, 30}, {1, 0, 0, 1}));
  // "Hidden" covers the canvas. Did it count, both pixels read below would be blue.
  two.layers.push_back(solid_layer("Hidden", {0, 0, 40, 30}, {0, 0, 1, 1}));
  two.layers.back().visible = false;
  Engine e2 = engine_with(std::move(two));
  ASSERT_TRUE(run(e2, "layer.flattenImage"));
  ASSERT_EQ(doc_of(e2).layers.size(), 1u);
  EXPECT_EQ(pixel_at(doc_of(e2).layers[0], 5, 5), (std::array<float, 4>{1, 0, 0, 1}));
  // "Red" ends at x = 20, so here the white shows where no visible layer has a pixel.
  EXPECT_EQ(pixel_at(doc_of(e2).layers[0], 30, 5), (std::array<float, 4>{1, 1, 1, 1}));
}

}  // namespace
}  // namespace qv::commands::layer_commands_test

namespace qv::commands::layer_commands_test {
namespace {

using namespace engine;

TEST(LayerMergeDownTest, PatternFillMergesAsTheCanvasShowsIt) {
  // The upper layer paints with a pattern of the document: the merged pixels must be the composite.
  doc::Document d = doc::new_document("P", 32, 32, raster::ColorMode::Rgb, raster::SampleType::U8);
  d.resolution_dpi = 300;
  // A checkerboard of 2 by 2: red where x and y are both even or both odd, blue elsewhere.
  // Neighbouring pixels differ, so a pattern shifted by one pixel would be noticed.
  doc::Pattern pattern;
  pattern.id = "checks";
  pattern.name = "Checks";
  pattern.width = 2;
  pattern.height = 2;
  pattern.surface = raster::new_surface(testing::rgba8());
  const float red[4] = {1, 0, 0, 1}, blue[4] = {0, 0, 1, 1};
  raster::write_pixel(pattern.surface, 0, 0, red);
  raster::write_pixel(pattern.surface, 1, 1, red);
  raster::write_pixel(pattern.surface, 1, 0, blue);
  raster::write_pixel(pattern.surface, 0, 1, blue);
  // The fill holds no pixels of its own. It names the pattern by id, so the merge must look it up
  // in the document's list, and the id given to the fill below has to match this one.
  d.patterns.push_back(pattern);
  raster::Surface white = raster::new_surface(testing::rgba8());
  const float w[4] = {1, 1, 1, 1};
  (void)raster::fill_region(white, {0, 0, 32, 32}, w);
  d.layers.push_back(doc::new_layer("Low", std::move(white)));
  vector::Fill::Pattern fill;
  fill.id = "checks";
  fill.name = "Checks";
  d.layers.push_back(doc::new_layer("Pattern Fill 1", vector::Fill(fill)));
  // Less than full opacity makes the white below count: a red cell becomes about (1, 0.25, 0.25).
  d.layers.back().opacity = 0.75f;
  // Composited before the document is moved into the engine, while both layers still exist. This
  // is the picture that the merge has to reproduce.
  const compose::RgbaBuffer shown = compose::composite_region(d, {0, 0, 32, 32});

  Engine e = engine_with(std::move(d));
  ASSERT_TRUE(run(e, "layer.mergeDown"));
  const doc::Layer& m = doc_of(e).layers[0];
  // The points cover the four cells of the tile and, with 6 and 7, repeats of it further out.
  for (int32_t y : {0, 1, 7}) {
    for (int32_t x : {0, 1, 6}) {
      const auto got = pixel_at(m, x, y);
      // The buffer holds rows of 32 pixels with four floats each: x = 6, y = 1 starts at (32 + 6)
      // * 4 = 152.
      const float* want = shown.pixels.data() + (size_t(y) * 32 + x) * 4;
      // The merged layer has 8 bits per channel and the composite holds floats, so a difference of
      // one step, 1 / 255, is allowed.
      for (int c = 0; c < 4; ++c) EXPECT_NEAR(got[c], want[c], 1.0f / 255) << x << "," << y;
    }
  }
  EXPECT_NE(pixel_at(m, 0, 0), pixel_at(m, 1, 0));  // the pattern is there, not a flat colour
}

}  // namespace
}  // namespace qv::commands::layer_commands_test
