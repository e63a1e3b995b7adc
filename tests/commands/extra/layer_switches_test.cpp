// The extra edit and layer table (availability, the rows left to another group) and its layer switches
// and tree edits: visibility, mask flags, ungrouping, deleting hidden or empty layers, with their undo
// steps and the Background-layer rules.
#include <gtest/gtest.h>

#include "commands/extra/extra_commands.hpp"
#include "commands/extra/registrar.hpp"
#include "doc/tree.hpp"
#include "engine/history.hpp"
#include "edit/params/content_fill_params.hpp"
#include "edit/selection/selection.hpp"
#include "commands/extra/extra_fixture.hpp"
#include "support/engine_fixture.hpp"

namespace qv::commands::layer_switches_test {
namespace {

using namespace extra_testing;
using testing::document_with;
using testing::layer_id;

// Lists names from bottom to top, the order in which layers are stored; children of groups are not
// visited.
std::vector<std::string> names(const std::vector<doc::Layer>& list) {
  std::vector<std::string> out;
  for (const auto& l : list) out.push_back(l.name);
  return out;
}

// The children keep the order given, so the last one is the top-most in the group.
doc::Layer group_of(std::string name, std::vector<doc::Layer> children) {
  doc::GroupContent g;
  g.children = std::move(children);
  return doc::new_layer(std::move(name), std::move(g));
}

// Works on its own copy and touches just these two locks; the others keep their values.
doc::Layer with_locks(doc::Layer l, bool transparency, bool position) {
  l.locks.transparency = transparency;
  l.locks.position = position;
  return l;
}

// An empty result means the command is available, so a test that expects a message also fails when
// nothing stands in the way.
std::string unavailable(Engine& e, std::string_view id) {
  return command_unavailable_reason(e, id).value_or("");
}

TEST(ExtraTableTest, EveryRowHasItsHandlerInOrder) {
  const std::vector<engine::CommandSpec> rows = extra_command_specs();
  std::vector<std::string> ids;
  for (const auto& r : rows) ids.push_back(r.id);
  // The first and last ids and the count pin the table's ends and size, so adding, removing or
  // reordering rows there has to be reflected here.
  EXPECT_EQ(ids.front(), "edit.stroke");
  EXPECT_EQ(ids.back(), "filter.render.differenceClouds");
  EXPECT_EQ(ids.size(), 31u);
  for (const char* id : {"layer.new.layerFromBackground", "layer.layerStyle.copyLayerStyle",
                         "layer.layerStyle.pasteLayerStyle"})
    EXPECT_NE(std::find(ids.begin(), ids.end(), id), ids.end()) << id;
  for (const auto& r : rows) EXPECT_TRUE(r.changes_document) << r.id;
  // Returns a copy of the row. The search result is dereferenced unchecked, so the id asked for
  // must exist in the table.
  const auto row = [&](std::string_view id) {
    return *std::find_if(rows.begin(), rows.end(), [&](const auto& r) { return r.id == id; });
  };
  EXPECT_EQ(row("edit.pasteSpecial.pasteInto").shortcut, std::optional<std::string>("Cmd+Alt+Shift+V"));
  EXPECT_EQ(row("layer.hideLayers").shortcut, std::optional<std::string>("Cmd+,"));
  EXPECT_TRUE(row("layer.showLayers").menu.empty());
  // The parameters are described by a plain string and compared letter by letter, the default
  // value included.
  EXPECT_EQ(row("filter.render.clouds").params, R"({"seed":u32=0})");
  EXPECT_EQ(row("edit.transform.rotate90Cw").menu, (std::vector<std::string>{"Edit", "Transform"}));
}

TEST(ExtraTableTest, AvailabilityMessagesInTheirOrder) {
  Engine none = commands::new_full_engine();
  for (const char* id : {"layer.layerMask.enabled", "edit.pasteSpecial.pasteOutside", "layer.ungroupLayers"})
    EXPECT_EQ(unavailable(none, id), "no document open") << id;
  // The requirement functions are also called directly, which tests each rule apart from the
  // commands that use it.
  EXPECT_EQ(require_reselectable(none), std::optional<std::string>("no document open"));

  doc::Document d = document_with({"A"});
  Engine e = engine_with(std::move(d));
  EXPECT_EQ(unavailable(e, "layer.layerMask.linked"), "the active layer has no layer mask");
  // There is no selection either, yet the clipboard is what gets reported: it is checked first.
  EXPECT_EQ(unavailable(e, "edit.pasteSpecial.pasteInto"), "the clipboard is empty");
  EXPECT_EQ(unavailable(e, "layer.ungroupLayers"), "the active layer is not a group or in one");
  EXPECT_EQ(require_reselectable(e), std::optional<std::string>("there is no selection to restore"));
  EXPECT_EQ(require_background_layer(e), std::optional<std::string>("the document has no Background layer"));
  EXPECT_EQ(require_copied_layer_style(e), std::optional<std::string>("no layer style has been copied"));
  // This rule words the missing document differently from the "no document open" of the commands
  // above.
  EXPECT_EQ(require_layer_selection(none), std::optional<std::string>("no document"));
  EXPECT_EQ(require_layer_selection(e), std::nullopt);
  // With neither an active nor a selected layer the rule refuses. The next step restores only the
  // selected one, which shows that either of the two is enough.
  slot_of(e).active_layer_id.reset();
  slot_of(e).selected_layers.clear();
  EXPECT_EQ(require_layer_selection(e), std::optional<std::string>("select a layer"));
  slot_of(e).selected_layers = {layer_id(doc_of(e), "A")};
  EXPECT_EQ(require_layer_selection(e), std::nullopt);
  slot_of(e).active_layer_id = layer_id(doc_of(e), "A");
  // A default-constructed clipboard entry already counts as filled, so the check moves on to its
  // next condition, the missing selection.
  e.clipboard.emplace();
  EXPECT_EQ(unavailable(e, "edit.pasteSpecial.pasteOutside"), "Paste Into needs a selection");
}

TEST(BackgroundLayerTest, OnlyTheExactBottomLayerCounts) {
  // The first row meets every condition. Each row after it breaks exactly one: the letter case of
  // the name, the position lock, the transparency lock, or the place at the bottom.
  struct Case {
    const char* name;
    bool transparency, position;
    bool bottom;
    bool background;
  } cases[] = {{"Background", true, true, true, true},   {"background", true, true, true, false},
               {"Background", true, false, true, false}, {"Background", false, true, true, false},
               {"Background", true, true, false, false}};
  for (const Case& c : cases) {
    doc::Document d = document_with({});
    doc::Layer l = with_locks(testing::pixel_layer(c.name), c.transparency, c.position);
    const doc::LayerId id = l.id;
    // The first layer in the list is the bottom one, so a layer pushed before l puts l above it,
    // and one pushed after leaves l at the bottom.
    if (!c.bottom) d.layers.push_back(testing::pixel_layer("Below"));
    d.layers.push_back(std::move(l));
    if (c.bottom) d.layers.push_back(testing::pixel_layer("Above"));
    EXPECT_EQ(doc::is_background_layer(d), c.background) << c.name << c.transparency << c.position << c.bottom;
    // Called for every row: promotion has to do nothing to a layer that isn't the Background,
    // which the checks on name and position lock confirm.
    doc::promote_background_layer(d.layers, id);
    const doc::Layer& after = *doc::find_layer(d, id);
    EXPECT_EQ(after.name, c.background ? "Layer 0" : c.name);
    EXPECT_EQ(after.locks.position, c.background ? false : c.position);
  }
  // A group named Background is not one.
  doc::Document g = document_with({});
  // Name, locks and place are all right here, so only the group content can be what rules it out.
  g.layers.push_back(with_locks(group_of("Background", {}), true, true));
  EXPECT_FALSE(doc::is_background_layer(g));
}

TEST(ReselectSourceTest, TheNewestUndoStateWithASelectionWins) {
  Engine e = engine_with(document_with({"A"}));
  ASSERT_TRUE(run(e, "select.rect", {{"x", 0}, {"y", 0}, {"width", 10}, {"height", 10}}));
  // Replacing the first selection leaves two candidates in the history, an older and a newer one,
  // for the search to choose between.
  ASSERT_TRUE(run(e, "select.rect", {{"x", 20}, {"y", 20}, {"width", 30}, {"height", 20}}));
  EXPECT_FALSE(edit::last_selection_in_history(e)) << "a selection exists now";
  // Deselecting pushes the state with the second selection onto the undo list, where the search
  // can then find it.
  ASSERT_TRUE(run(e, "select.deselect"));
  auto found = edit::last_selection_in_history(e);
  ASSERT_TRUE(found);
  // x 20 with width 30 ends at 50 and y 20 with height 20 ends at 40, so this is the second
  // selection and not the one at the origin.
  EXPECT_EQ(raster::surface_content_bounds(*found), (geom::Rect{20, 20, 50, 40}));
  EXPECT_EQ(require_reselectable(e), std::nullopt);
}

TEST(VisibilityTest, SelectedLayersHideTogetherUnlessOneIsNamed) {
  Engine e = engine_with(document_with({"A", "B", "C"}));
  const doc::Document& d0 = doc_of(e);
  // Ids stay valid across commands, while references into the document don't, so the ids are
  // collected first.
  const doc::LayerId a = layer_id(d0, "A"), b = layer_id(d0, "B"), c = layer_id(d0, "C");
  slot_of(e).active_layer_id = c;
  slot_of(e).selected_layers = {a, b, c};
  const size_t steps = slot_of(e).history.undo.size();
  // Without a layer parameter all selected layers are hidden, and together they make one undo
  // step.
  ASSERT_TRUE(run(e, "layer.hideLayers"));
  for (const doc::Layer& l : doc_of(e).layers) EXPECT_FALSE(l.visible) << l.name;
  EXPECT_EQ(slot_of(e).history.current_label, "Hide Layers");
  EXPECT_EQ(slot_of(e).history.undo.size(), steps + 1);

  // Naming a layer overrides the selection: only B is shown, although all three are still
  // selected, and the label turns to the singular.
  ASSERT_TRUE(run(e, "layer.showLayers", {{"layer", b}}));
  EXPECT_EQ(slot_of(e).history.current_label, "Show Layer");
  EXPECT_TRUE(doc::find_layer(doc_of(e), b)->visible);
  EXPECT_FALSE(doc::find_layer(doc_of(e), a)->visible);
  // Showing a visible layer still records a step.
  ASSERT_TRUE(run(e, "layer.showLayers", {{"layer", b}}));
  // One step for hiding and two for showing, the second of which changed nothing visible.
  EXPECT_EQ(slot_of(e).history.undo.size(), steps + 3);
  EXPECT_EQ(run(e, "layer.hideLayers", {{"layer", 999}}).error().text(), CommandError::no_such_layer(999).text());
}

TEST(MaskFlagTest, BooleansSetAndEverythingElseToggles) {
  doc::Document d = document_with({"A"});
  d.layers[0].mask = doc::new_white_mask();
  const doc::LayerId a = d.layers[0].id;
  Engine e = engine_with(std::move(d));
  // Returns the result on success and the error text otherwise, so one comparison checks both and
  // a failure prints its reason.
  const auto flag = [&](const char* id, json params) {
    CommandResult r = run(e, id, std::move(params));
    return r ? result_value(r) : json(r.error().text());
  };
  // Without a value the flag toggles. A new mask is enabled, so the first call gives false and the
  // second gives true again.
  EXPECT_EQ(flag("layer.layerMask.enabled", json::object()), (json{{"enabled", false}}));
  EXPECT_EQ(flag("layer.layerMask.enabled", json::object()), (json{{"enabled", true}}));
  // The number 0 is not a JSON boolean, so it counts as no value: the flag goes from true to false
  // by toggling, not because 0 means false.
  EXPECT_EQ(flag("layer.layerMask.enabled", {{"enabled", 0}}), (json{{"enabled", false}}));
  // A real boolean is set as given, so asking for false while the flag is already false leaves it
  // there instead of toggling it to true.
  EXPECT_EQ(flag("layer.layerMask.enabled", {{"enabled", false}}), (json{{"enabled", false}}));
  EXPECT_EQ(slot_of(e).history.current_label, "Enable/Disable Layer Mask");
  // A string toggles as well, whatever it says: the mask starts linked and ends unlinked.
  EXPECT_EQ(flag("layer.layerMask.linked", {{"linked", "no"}}), (json{{"linked", false}}));
  EXPECT_EQ(slot_of(e).history.current_label, "Link/Unlink Layer Mask");
  EXPECT_FALSE(doc::find_layer(doc_of(e), a)->mask->linked);

  Engine plain = engine_with(document_with({"A", "B"}));
  const doc::LayerId b = layer_id(doc_of(plain), "B");
  const uint64_t revision = slot_of(plain).revision;
  // Availability looks at the active layer before the parameters are read, so the refusal speaks
  // of the active layer even though B is named.
  EXPECT_EQ(run(plain, "layer.layerMask.linked", {{"layer", b}, {"linked", true}}).error().text(),
            "command `layer.layerMask.linked` is not available right now: the active layer has no layer mask");
  // Calling the handler directly skips the availability check and reaches its own test of the
  // named layer, which has a different message.
  EXPECT_EQ(set_layer_mask_flag(plain, {{"layer", b}}, "linked").error().text(), "the layer has no layer mask");
  EXPECT_EQ(slot_of(plain).revision, revision);
}

TEST(UngroupTest, GroupsDissolveInPlaceAndLayersStepOut) {
  // Top level: X, G(A, B), Y; G holds an inner group H(C, D).
  doc::Document d = document_with({"X"});
  // H is built first and then moved into G, where it becomes the top-most child.
  doc::Layer inner = group_of("H", {testing::pixel_layer("C"), testing::pixel_layer("D")});
  d.layers.push_back(group_of("G", {testing::pixel_layer("A"), testing::pixel_layer("B"), std::move(inner)}));
  d.layers.push_back(testing::pixel_layer("Y"));
  Engine e = engine_with(std::move(d));
  const doc::LayerId c = layer_id(doc_of(e), "C");
  slot_of(e).active_layer_id = c;
  // C is not a group, so it leaves its parent instead: it moves out of H into G, directly above H.
  // D stays inside H.
  ASSERT_TRUE(run(e, "layer.ungroupLayers"));
  const doc::Layer& g = *doc::find_layer(doc_of(e), layer_id(doc_of(e), "G"));
  EXPECT_EQ(names(g.group()->children), (std::vector<std::string>{"A", "B", "H", "C"}));
  EXPECT_EQ(slot_of(e).active_layer_id, c);

  // G dissolves in place: its children take its position between X and Y in their old order, and H
  // remains a group. The id is read from g before the command replaces the document.
  ASSERT_TRUE(run(e, "layer.ungroupLayers", {{"layer", g.id}}));
  EXPECT_EQ(names(doc_of(e).layers), (std::vector<std::string>{"X", "A", "B", "H", "C", "Y"}));
  EXPECT_EQ(slot_of(e).active_layer_id, c) << "the top-most former child";
  EXPECT_EQ(slot_of(e).history.current_label, "Ungroup Layers");

  // An empty group goes, and the top-most layer becomes active.
  doc::Document d2 = document_with({"X"});
  // An empty group has no former child to activate, so the choice falls to the top-most layer of
  // the document.
  d2.layers.push_back(group_of("Empty", {}));
  d2.layers.push_back(testing::pixel_layer("Top"));
  Engine e2 = engine_with(std::move(d2));
  slot_of(e2).active_layer_id = layer_id(doc_of(e2), "Empty");
  ASSERT_TRUE(run(e2, "layer.ungroupLayers"));
  EXPECT_EQ(names(doc_of(e2).layers), (std::vector<std::string>{"X", "Top"}));
  EXPECT_EQ(slot_of(e2).active_layer_id, layer_id(doc_of(e2), "Top"));

  // X is neither a group nor inside one. The direct call gets past the availability check, so the
  // message is the handler's own.
  EXPECT_EQ(ungroup_layers(e2, {{"layer", layer_id(doc_of(e2), "X")}}).error().text(),
            "the active layer is not a group");
}

TEST(DeleteLayersTest, HiddenAndEmptyLayersGoWithWhatTheyHold) {
  doc::Document d = document_with({"Keep"});
  doc::Layer hidden = group_of("Hidden", {testing::pixel_layer("Inside")});
  // Only the group itself is hidden; the layer inside keeps its own visible flag and still goes
  // with it.
  hidden.visible = false;
  d.layers.push_back(std::move(hidden));
  Engine e = engine_with(std::move(d));
  CommandResult r = run(e, "layer.delete.hiddenLayers");
  ASSERT_TRUE(r) << r.error().text();
  // The count covers what was removed from the list, so a group counts once and its child isn't
  // added.
  EXPECT_EQ(result_value(r), (json{{"deleted", 1}}));
  EXPECT_EQ(names(doc_of(e).layers), (std::vector<std::string>{"Keep"}));
  EXPECT_EQ(slot_of(e).active_layer_id, layer_id(doc_of(e), "Keep"));

  // Everything hidden: refused, nothing changes.
  slot_of(e).document = std::make_shared<const doc::Document>([&] {
    // The document is replaced directly, without a command, so neither the revision nor the
    // history moves before the refusal is tested.
    doc::Document copy = doc_of(e);
    copy.layers[0].visible = false;
    return copy;
  }());
  // Taken after the swap above, so a change in it could only come from the refused command.
  const uint64_t revision = slot_of(e).revision;
  EXPECT_EQ(run(e, "layer.delete.hiddenLayers").error().text(), "a document must keep at least one layer");
  EXPECT_EQ(slot_of(e).revision, revision);

  // Empty: a transparent layer goes, unless it has a mask or an effect; a group of empty layers goes whole.
  doc::Document m = document_with({"Pixels"});
  m.layers.push_back(doc::new_layer("Clear", raster::new_surface(testing::rgba8())));
  doc::Layer masked = doc::new_layer("Masked", raster::new_surface(testing::rgba8()));
  // The layer has no pixels, but the mask alone is enough to keep it.
  masked.mask = doc::new_white_mask();
  m.layers.push_back(std::move(masked));
  doc::Layer shadowed = doc::new_layer("Shadowed", raster::new_surface(testing::rgba8()));
  // One default effect is enough to keep an otherwise transparent layer.
  shadowed.effects.items.emplace_back();
  m.layers.push_back(std::move(shadowed));
  // Emptiness is judged through every level: Hollow holds a transparent layer and a group with no
  // children, so nothing in it is worth keeping.
  m.layers.push_back(group_of("Hollow", {doc::new_layer("Clear 2", raster::new_surface(testing::rgba8())),
                                         group_of("Nothing", {})}));
  Engine em = engine_with(std::move(m));
  r = run(em, "file.scripts.deleteAllEmptyLayers");
  ASSERT_TRUE(r) << r.error().text();
  // The two are "Clear" and "Hollow"; what Hollow holds is not counted separately.
  EXPECT_EQ(result_value(r), (json{{"deleted", 2}}));
  EXPECT_EQ(names(doc_of(em).layers), (std::vector<std::string>{"Pixels", "Masked", "Shadowed"}));
  // Nothing left to delete: still a step.
  const size_t steps = slot_of(em).history.undo.size();
  r = run(em, "file.scripts.deleteAllEmptyLayers");
  EXPECT_EQ(result_value(r), (json{{"deleted", 0}}));
  EXPECT_EQ(slot_of(em).history.undo.size(), steps + 1);
  EXPECT_EQ(slot_of(em).history.current_label, "Delete All Empty Layers");
}

TEST(AllEffectsTest, OnlyLayersWithEffectsSwitchAtEveryDepth) {
  doc::Document d = document_with({"Plain"});
  doc::Layer styled = testing::pixel_layer("Styled");
  // Adding an entry is what makes a layer count as having effects; the entry's own settings don't
  // matter here.
  styled.effects.items.emplace_back();
  doc::Layer inner = testing::pixel_layer("Inner");
  inner.effects.items.emplace_back();
  d.layers.push_back(std::move(styled));
  d.layers.push_back(group_of("Group", {std::move(inner)}));  // the group itself has none
  Engine e = engine_with(std::move(d));
  // Reads the current document at every call, in the order Plain, Styled, Group, Inner, so it can
  // be used again after each command.
  const auto switches = [&] {
    const doc::Document& now = doc_of(e);
    return std::vector<bool>{now.layers[0].effects.enabled, now.layers[1].effects.enabled,
                             now.layers[2].effects.enabled, now.layers[2].group()->children[0].effects.enabled};
  };
  const size_t steps = slot_of(e).history.undo.size();
  CommandResult r = run(e, "layer.layerStyle.hideAllEffects");
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(result_value(r), json(nullptr));
  // Plain and Group have no effects and keep their switch on, while Inner is reached inside the
  // group although the group itself is skipped.
  EXPECT_EQ(switches(), (std::vector<bool>{true, false, true, false}));
  EXPECT_EQ(slot_of(e).history.current_label, "Hide All Effects");
  ASSERT_TRUE(run(e, "layer.layerStyle.showAllEffects"));
  EXPECT_EQ(switches(), (std::vector<bool>{true, true, true, true}));
  // Each command makes one step, however many layers it switches.
  EXPECT_EQ(slot_of(e).history.undo.size(), steps + 2);
}

TEST(AllEffectsTest, ColorAdaptationWords) {
  // Words match by exact letter case. "High" is not "high", so it gets the default 0.35 instead of
  // 0.65, and unknown spellings are treated the same way.
  const std::pair<const char*, float> cases[] = {{"none", 0.0f},     {"high", 0.65f},  {"veryHigh", 0.9f},
                                                 {"default", 0.35f}, {"", 0.35f},      {"High", 0.35f},
                                                 {"HIGH", 0.35f},    {"very High", 0.35f}, {"veryhigh", 0.35f}};
  for (const auto& [word, strength] : cases) EXPECT_EQ(edit::color_adaptation_strength(word), strength) << word;
}

TEST(LayerFromBackgroundTest, PromotesOnlyAFullBackground) {
  doc::Document d = document_with({"Background", "Top"});
  d.layers[0].locks.transparency = true;
  d.layers[0].locks.position = true;
  // This lock plays no part in what makes a Background, so it shows whether promotion releases
  // more than it should.
  d.layers[0].locks.pixels = true;
  d.layers[0].opacity = 0.75f;
  // The engine gets a copy, so d still holds the unpromoted Background for the second half of the
  // test.
  Engine e = engine_with(d);
  const doc::LayerId bg = d.layers[0].id;
  // The other layer is active, so the command has to find the Background by itself instead of
  // using the active layer.
  slot_of(e).active_layer_id = d.layers[1].id;
  auto r = run(e, "layer.new.layerFromBackground");
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(result_value(r), (json{{"layer", bg}}));
  const doc::Layer& l = doc_of(e).layers[0];
  EXPECT_EQ(l.name, "Layer 0");
  EXPECT_FALSE(l.locks.transparency);
  EXPECT_FALSE(l.locks.position);
  EXPECT_TRUE(l.locks.pixels) << "the other locks stay";
  EXPECT_EQ(l.opacity, 0.75f);
  // The promoted layer becomes the active one and keeps its id.
  EXPECT_EQ(slot_of(e).active_layer_id, bg);
  EXPECT_EQ(slot_of(e).history.current_label, "Layer From Background");
  // The first run removed the name and the locks that mark a Background, so a second run finds
  // none.
  auto again = run(e, "layer.new.layerFromBackground");
  ASSERT_FALSE(again);
  EXPECT_NE(again.error().text().find("the document has no Background layer"), std::string::npos);

  // Without its position lock the bottom layer is not the Background.
  d.layers[0].locks.position = false;
  Engine loose = engine_with(d);
  auto refused = run(loose, "layer.new.layerFromBackground");
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().text().find("the document has no Background layer"), std::string::npos);
  // The refusal leaves the name as it was.
  EXPECT_EQ(doc_of(loose).layers[0].name, "Background");
}

}  // namespace
}  // namespace qv::commands::layer_switches_test
