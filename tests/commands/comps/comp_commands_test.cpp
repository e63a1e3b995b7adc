// The layer comp commands: creating, recording again, deleting, duplicating, renaming and setting
// options of comps, the Last Document State restore, the warnings of deleted layers, the list, and
// the group's catalogue rows.
#include <gtest/gtest.h>

#include <stdexcept>

#include "commands/comps/layer_comps.hpp"
#include "commands/comps/registrar.hpp"
#include "doc/layer_comp.hpp"
#include "edit/layers/edits.hpp"
#include "engine/engine.hpp"
#include "support/engine_fixture.hpp"

namespace qv::commands::comp_commands_test {
namespace {

using namespace engine;
using namespace engine::testing;
using nlohmann::json;

// Non-const access to a layer by name, used to change the arrangement without running a command.
// The document must be open and the name must exist, because neither the active index nor the
// found pointer is checked. With a non-const engine this overload is picked even for plain reads,
// so those also go through make_document_mut.
doc::Layer& layer(Engine& e, const std::string& name) {
  DocumentSlot& slot = e.slots[*e.active_document];
  return *doc::find_layer(make_document_mut(slot), layer_id(*slot.document, name));
}
// Read-only twin of the overload above, picked when the caller holds a const Engine, as top_left
// does.
const doc::Layer& layer(const Engine& e, const std::string& name) {
  return *doc::find_layer(doc_of(e), layer_id(doc_of(e), name));
}
// Gives the corner in the same pair form that a recorded CompState position is compared with, so
// live and recorded positions can be checked alike.
std::pair<int32_t, int32_t> top_left(const Engine& e, const std::string& name) {
  const geom::Rect r = doc::comp_position_rect(layer(e, name));
  return {r.x0, r.y0};
}
// The reference points into the current document, so read it before a later command or
// change_document replaces that document; take a copy to compare across steps. An unknown id
// throws, which fails the test instead of handing back a dangling reference.
const doc::LayerComp& comp(const Engine& e, uint32_t id) {
  for (const doc::LayerComp& c : doc_of(e).layer_comps)
    if (c.id == id) return c;
  throw std::runtime_error("no comp " + std::to_string(id));
}
// Keeps the stored order and does not sort, so tests can check where a comp was inserted as well
// as whether it exists.
std::vector<uint32_t> comp_ids(const Engine& e) {
  std::vector<uint32_t> ids;
  for (const doc::LayerComp& c : doc_of(e).layer_comps) ids.push_back(c.id);
  return ids;
}
// Length of the undo list. Comparing it before and after a command shows whether the command
// recorded a step.
size_t steps(const Engine& e) {
  return slot_of(e).history.undo.size();
}
// Runs a command that is expected to succeed and returns its result. A failure is reported with
// the command id and error text but does not stop the test: the caller gets a null json, so its
// own comparison fails too instead of reading a missing result.
json ok(Engine& e, std::string_view id, json params = json::object()) {
  CommandResult r = run(e, id, std::move(params));
  EXPECT_TRUE(r) << id << ": " << (r ? "" : r.error().text());
  return r ? result_value(r) : json();
}

// Changes the current document outside any command (the arrangement a user reaches by hand).
template <typename Change>
void change_document(Engine& e, Change change) {
  // Copies the document, changes the copy and swaps it into the slot. A DocumentPtr saved earlier
  // therefore still shows the old content, and no undo step is added here, so the step counts in
  // the tests reflect commands alone.
  DocumentSlot& slot = e.slots[*e.active_document];
  doc::Document d = *slot.document;
  change(d);
  slot.document = std::make_shared<const doc::Document>(std::move(d));
}

// Starts from the full engine with one document holding the named layers, so every command can be
// run by its id.
Engine engine_with(std::vector<std::string> layers) {
  Engine e = commands::new_full_engine();
  add_document(e, document_with(std::move(layers)));
  return e;
}

TEST(LayerCompCommandsTest, NewNamesNumbersAndRecords) {
  Engine e = engine_with({"A", "B"});
  EXPECT_EQ(ok(e, "layerComp.new"), (json{{"comp", 1}}));
  // This reference is read only until the next command runs; the checks on comp 2 look the comp up
  // afresh.
  const doc::LayerComp& first = comp(e, 1);
  EXPECT_EQ(first.name, "Layer Comp 1");
  EXPECT_EQ(first.comment, "");
  EXPECT_TRUE(first.apply_visibility && first.apply_position && first.apply_appearance);
  // Nothing has moved since the recording, so capturing the document again must give the same
  // states.
  EXPECT_EQ(first.states, doc::capture_layer_states(doc_of(e)));
  // Creating a comp also makes it the last applied one. Later tests rely on this when they leave
  // out "comp", and reset it when they need a document with no applied comp.
  EXPECT_EQ(doc_of(e).last_applied_comp, 1u);
  EXPECT_EQ(slot_of(e).history.current_label, "New Layer Comp");

  EXPECT_EQ(ok(e, "layerComp.new"), (json{{"comp", 2}}));
  EXPECT_EQ(comp(e, 2).name, "Layer Comp 2");
  // Frees the name "Layer Comp 1" while id 1 stays in use, so the next default name and the next
  // id must come apart: the third comp gets id 3 but the name "Layer Comp 1".
  ok(e, "layerComp.rename", {{"comp", 1}, {"name", "Hero"}});
  // A part that is not a boolean is refused, not read as its default.
  EXPECT_EQ(run(e, "layerComp.new", {{"visibility", "no"}}).error().text(),
            "invalid parameters for `layerComp.new`: `visibility` must be true or false");
  // The refused call added no comp.
  EXPECT_EQ(doc_of(e).layer_comps.size(), 2u);
  ok(e, "layerComp.new", {{"position", false}, {"comment", "c"}});
  const doc::LayerComp& third = comp(e, 3);
  EXPECT_EQ(third.name, "Layer Comp 1");  // the name came free
  EXPECT_TRUE(third.apply_visibility);
  EXPECT_FALSE(third.apply_position);
  EXPECT_EQ(third.comment, "c");
  // An empty name that is given explicitly is kept; the numbered default is for a missing name.
  ok(e, "layerComp.new", {{"name", ""}});
  EXPECT_EQ(comp(e, 4).name, "");
  // Four successful creations and one rename make five steps; the refused call adds none.
  EXPECT_EQ(steps(e), 5u);
  // Creating comps takes no Last Document State snapshot, although it sets the last applied comp.
  EXPECT_FALSE(doc_of(e).last_document_state);

  // Undo takes the comp away with its step.
  ASSERT_TRUE(undo(e));
  EXPECT_EQ(comp_ids(e), (std::vector<uint32_t>{1, 2, 3}));
  // The last applied comp is part of the document, so undo brings back 3 along with the shorter
  // list.
  EXPECT_EQ(doc_of(e).last_applied_comp, 3u);
}

// The next id is one above the highest in use, not the lowest gap: {4, 2} gives 5. When the
// highest is UINT32_MAX there is nothing above it, so the lowest free id from 1 is taken:
// {UINT32_MAX, 1, 2} gives 3. Zero is not handed out.
TEST(LayerCompCommandsTest, NewIdsSkipZeroAndTakenIds) {
  struct Case {
    std::vector<uint32_t> ids;
    uint32_t next;
  };
  const Case cases[] = {
      {{}, 1}, {{4, 2}, 5}, {{UINT32_MAX}, 1}, {{UINT32_MAX, 1, 2}, 3}, {{UINT32_MAX - 1}, UINT32_MAX},
  };
  for (const Case& c : cases) {
    std::vector<doc::LayerComp> comps;
    for (uint32_t id : c.ids) comps.push_back(doc::LayerComp{id, "c"});
    EXPECT_EQ(new_layer_comp_id(comps), c.next) << c.ids.size();
  }
}

TEST(LayerCompCommandsTest, UpdateRecordsTheChosenAspect) {
  Engine e = engine_with({"A", "B"});
  ok(e, "layerComp.new");  // 1: A at (0, 0), both visible, opacity 1
  // A layer added after the comp, then a changed arrangement.
  change_document(e, [](doc::Document& d) { d.layers.push_back(pixel_layer("C")); });
  // From here the live arrangement differs from the recording in every aspect, so each updated
  // aspect can be told from one that was kept: A moves from (0, 0) to (256, 0) and its opacity
  // goes from 1 to 0.5.
  edit::translate_layer(layer(e, "A"), 256, 0);
  layer(e, "A").opacity = 0.5f;
  layer(e, "B").visible = false;
  layer(e, "C").visible = false;
  const doc::LayerId a = layer_id(doc_of(e), "A"), c = layer_id(doc_of(e), "C");

  // One value of "what" and the outcome for comp 1: the position and opacity it must then hold for
  // A, and which aspects the first state of the new layer C must contain.
  struct Case {
    json what;
    const char* label;
    std::optional<std::pair<int32_t, int32_t>> a_position;
    float a_opacity;
    bool c_has_position, c_has_appearance;
  };
  const Case cases[] = {
      {"visibility", "Update Layer Comp Visibility", std::pair{0, 0}, 1.0f, false, false},
      {"position", "Update Layer Comp Position", std::pair{256, 0}, 1.0f, true, false},
      {"appearance", "Update Layer Comp Appearance", std::pair{0, 0}, 0.5f, false, true},
      {"all", "Update Layer Comp", std::pair{256, 0}, 0.5f, true, true},
      {5, "Update Layer Comp", std::pair{256, 0}, 0.5f, true, true},  // not a string: all
  };
  // An update merges into the old states, so every case has to begin with the first recording.
  // Without this, the "appearance" case would find A at (256, 0), left there by the "position"
  // case, instead of (0, 0).
  const DocumentPtr start = slot_of(e).document;
  for (const Case& k : cases) {
    // Puts back the document alone; the undo list keeps growing over the cases, which is why no
    // step count is checked here.
    e.slots[*e.active_document].document = start;
    // No "comp" is given, so the update goes to the last applied comp, which is 1 since its
    // creation.
    EXPECT_EQ(ok(e, "layerComp.update", {{"what", k.what}}), (json{{"updated", {1}}})) << k.what;
    EXPECT_EQ(slot_of(e).history.current_label, k.label);
    const doc::LayerComp& one = comp(e, 1);
    // The comp began with two states, for A and B; the update adds one for C. The assertion also
    // guards the indexing below.
    ASSERT_EQ(one.states.size(), 3u);  // one per layer that exists now, in capture order
    EXPECT_EQ(one.states[0].layer, a);
    EXPECT_EQ(one.states[0].position, k.a_position) << k.what;
    EXPECT_EQ(one.states[0].appearance->opacity, k.a_opacity) << k.what;
    const doc::CompState& added = one.states[2];
    EXPECT_EQ(added.layer, c);
    // The two single-aspect updates other than visibility leave C's visibility unset. The value 5
    // equals neither string, so it is expected to record visibility, like "all".
    EXPECT_EQ(added.visible.has_value(), k.what != "position" && k.what != "appearance") << k.what;
    EXPECT_EQ(added.position.has_value(), k.c_has_position) << k.what;
    EXPECT_EQ(added.appearance.has_value(), k.c_has_appearance) << k.what;
    EXPECT_EQ(doc_of(e).last_applied_comp, 1u);
  }

  // A visibility-only state of the added layer restores only its visibility.
  e.slots[*e.active_document].document = start;
  // Leaves C with a state that holds visible = false and nothing else, while A keeps its full
  // first recording.
  ok(e, "layerComp.update", {{"what", "visibility"}});
  layer(e, "C").visible = true;
  layer(e, "C").opacity = 0.25f;
  ok(e, "layerComp.apply", {{"comp", 1}});
  EXPECT_FALSE(layer(e, "C").visible);
  // The comp's appearance flag is on, yet C keeps the 0.25 set by hand: an aspect missing from a
  // state is left alone, not reset to a default.
  EXPECT_EQ(layer(e, "C").opacity, 0.25f);
  EXPECT_EQ(top_left(e, "A"), (std::pair{0, 0}));  // position kept from the first recording

  // The match is case-sensitive, and an unknown string is an error, whereas a value that is not a
  // string counts as "all".
  CommandResult r = run(e, "layerComp.update", {{"what", "Position"}});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(),
            CommandError::invalid_params("layerComp.update",
                                         "unknown \"what\" `Position` (all|visibility|position|appearance)"));
}

TEST(LayerCompCommandsTest, UpdateEveryCompAndDropStatesOfDeletedLayers) {
  Engine e = engine_with({"A", "B"});
  for (int i = 0; i < 3; ++i) ok(e, "layerComp.new");
  // All three comps recorded A and B, so each of them now holds a state for a layer that no longer
  // exists.
  change_document(e, [](doc::Document& d) { doc::remove_layer(d, layer_id(d, "B")); });

  EXPECT_EQ(ok(e, "layerComp.update", {{"comp", "*"}, {"what", "visibility"}}),
            (json{{"updated", {1, 2, 3}}}));
  for (uint32_t id : {1u, 2u, 3u}) {
    // The update follows the layers that exist now, so B's state goes away even though only
    // visibility was asked for.
    ASSERT_EQ(comp(e, id).states.size(), 1u);
    EXPECT_TRUE(comp(e, id).states[0].position);  // kept from the old state
  }
  EXPECT_EQ(ok(e, "layerComp.update", {{"comp", 2}}), (json{{"updated", {2}}}));
  // Three creations and two updates. The "*" update changed three comps in a single step.
  EXPECT_EQ(steps(e), 5u);
}

TEST(LayerCompCommandsTest, DeleteDuplicateRenameComment) {
  Engine e = engine_with({"A"});
  ok(e, "layerComp.new", {{"name", "Hero"}, {"comment", "note"}, {"appearance", false}});
  ok(e, "layerComp.new", {{"name", "Side"}});
  // Creating the comps left "Side" as the last applied one. Clearing that makes the next apply
  // start from the document's own arrangement, which is when a snapshot is expected.
  change_document(e, [](doc::Document& d) { d.last_applied_comp.reset(); });
  ok(e, "layerComp.apply", {{"comp", "Hero"}});  // takes the snapshot

  // The new id is 3, one above the highest, although the copy is stored between comps 1 and 2.
  EXPECT_EQ(ok(e, "layerComp.duplicate", {{"comp", "Hero"}}), (json{{"comp", 3}}));
  EXPECT_EQ(comp_ids(e), (std::vector<uint32_t>{1, 3, 2}));  // right after its source
  // A copy by value, so its id and name can be set back to the source's. The whole-struct
  // comparison then proves that flags, comment and states were all duplicated, without touching
  // the document.
  doc::LayerComp copy = comp(e, 3);
  EXPECT_EQ(copy.name, "Hero copy");
  copy.id = 1;
  copy.name = "Hero";
  EXPECT_EQ(copy, comp(e, 1));
  // Unlike creating, duplicating does not move the last applied comp to the new one.
  EXPECT_EQ(doc_of(e).last_applied_comp, 1u);
  EXPECT_EQ(slot_of(e).history.current_label, "Duplicate Layer Comp");

  EXPECT_EQ(ok(e, "layerComp.rename", {{"comp", 3}, {"name", "Villain"}}), (json{{"comp", 3}}));
  EXPECT_EQ(comp(e, 3).name, "Villain");
  EXPECT_EQ(slot_of(e).history.current_label, "Rename Layer Comp");
  // An empty comment is accepted, while an empty name is refused by the rename.
  EXPECT_EQ(ok(e, "layerComp.setComment", {{"comp", 3}, {"comment", ""}}), (json{{"comp", 3}}));
  EXPECT_EQ(comp(e, 3).comment, "");
  EXPECT_EQ(slot_of(e).history.current_label, "Layer Comp Options");

  // Copied out because the delete replaces the document; the copy is what the later comparison
  // needs.
  const std::optional<doc::LayerComp> snapshot = doc_of(e).last_document_state;
  ASSERT_TRUE(snapshot);
  EXPECT_EQ(ok(e, "layerComp.delete"), (json{{"deleted", 1}}));  // the last applied one by default
  EXPECT_EQ(comp_ids(e), (std::vector<uint32_t>{3, 2}));
  EXPECT_FALSE(doc_of(e).last_applied_comp);
  EXPECT_EQ(doc_of(e).last_document_state, snapshot);  // stays
  EXPECT_EQ(slot_of(e).history.current_label, "Delete Layer Comp");
  // With no applied comp left, previous takes the last comp and next the first.
  EXPECT_EQ(ok(e, "layerComp.previous")["comp"], 2);
  ok(e, "layerComp.delete");
  EXPECT_EQ(ok(e, "layerComp.next")["comp"], 3);
}

TEST(LayerCompCommandsTest, ParameterErrorsChangeNothing) {
  Engine e = engine_with({"A"});
  ok(e, "layerComp.new");
  // Compared as a pointer below, so even swapping in an equal copy of the document would fail.
  // Holding it also keeps the old document alive, so its address cannot be reused by a new one.
  const DocumentPtr before = slot_of(e).document;
  const uint64_t revision = slot_of(e).revision;
  struct Case {
    const char* id;
    json params;
    const char* message;
  };
  // Names are matched case-sensitively, so "layer comp 1" does not find "Layer Comp 1". The id
  // 4294967297 is 2^32 + 1: cut down to 32 bits it would become 1 and delete the existing comp, so
  // it must be reported in full as unknown.
  const Case cases[] = {
      // "name" and "comment" are read before "comp", so a bad "comp" is not what is reported.
      {"layerComp.rename", {{"comp", "nope"}}, "missing \"name\""},
      {"layerComp.rename", {{"name", ""}}, "missing \"name\""},
      {"layerComp.rename", {{"name", 5}}, "missing \"name\""},
      {"layerComp.setComment", {{"comp", -3}}, "missing \"comment\""},
      {"layerComp.setComment", {{"comment", nullptr}}, "missing \"comment\""},
      {"layerComp.setOptions", json::object(),
       "give \"visibility\", \"position\", \"appearance\", \"name\" or \"comment\""},
      {"layerComp.setOptions", {{"visibility", "yes"}, {"name", 1}}, "`visibility` must be true or false"},
      {"layerComp.setOptions", {{"comp", 9}, {"name", "x"}}, "no layer comp with id 9"},
      {"layerComp.delete", {{"comp", "layer comp 1"}}, "no layer comp named \"layer comp 1\""},
      {"layerComp.duplicate", {{"comp", 2.0}}, "\"comp\" must be a comp id or name"},
      {"layerComp.update", {{"comp", json::array()}}, "\"comp\" must be a comp id or name"},
      {"layerComp.delete", json::parse(R"({"comp": 4294967297})"), "no layer comp with id 4294967297"},
  };
  for (const Case& c : cases) {
    CommandResult r = run(e, c.id, c.params);
    ASSERT_FALSE(r) << c.id << " " << c.params.dump();
    EXPECT_EQ(r.error(), CommandError::invalid_params(c.id, c.message)) << c.params.dump();
    EXPECT_EQ(slot_of(e).document, before);
    EXPECT_EQ(slot_of(e).revision, revision);
    // The one step is the creation at the top; no refused command may add another.
    EXPECT_EQ(steps(e), 1u);
  }
}

TEST(LayerCompCommandsTest, SetOptions) {
  Engine e = engine_with({"A"});
  ok(e, "layerComp.new", {{"name", "Hero"}, {"comment", "keep"}});
  // Taken by value, since each setOptions puts a new document in the slot.
  const doc::LayerComp before = comp(e, 1);

  // A "comment" of another type asks for the step but changes nothing.
  EXPECT_EQ(ok(e, "layerComp.setOptions", {{"comment", 7}}), (json{{"comp", 1}}));
  EXPECT_EQ(comp(e, 1), before);
  EXPECT_EQ(steps(e), 2u);
  EXPECT_EQ(slot_of(e).history.current_label, "Layer Comp Options");

  ok(e, "layerComp.setOptions",
     {{"visibility", false}, {"appearance", false}, {"name", ""}, {"comment", "new"}});
  const doc::LayerComp& after = comp(e, 1);
  EXPECT_FALSE(after.apply_visibility);
  // A flag left out of the call keeps its old value.
  EXPECT_TRUE(after.apply_position);
  EXPECT_FALSE(after.apply_appearance);
  EXPECT_EQ(after.name, "");  // allowed here, unlike the rename
  EXPECT_EQ(after.comment, "new");
  // Switching aspects off does not drop or re-record the stored states.
  EXPECT_EQ(after.states, before.states);
}

TEST(LayerCompCommandsTest, RestoreLastDocumentState) {
  Engine e = engine_with({"A", "B"});
  // Going through run meets the availability check first, so the error carries the reason given
  // there.
  EXPECT_EQ(
      run(e, "layerComp.restoreLastDocumentState").error().text(),
      "command `layerComp.restoreLastDocumentState` is not available right now: no comp has been applied "
      "over the document state");
  // Calling the handler directly skips that availability check and reaches the handler's own test
  // for a missing snapshot, which has a different message.
  EXPECT_EQ(layer_comp_restore_last_document_state(e, json::object()).error(),
            CommandError::failed("no Last Document State"));

  // A comp that restores only visibility; the document then moves on with other changes.
  ok(e, "layerComp.new", {{"position", false}, {"appearance", false}});
  // The arrangement the snapshot must hold: B hidden, A at (0, 256) with opacity 0.3. The comp
  // itself recorded B visible, A at (0, 0) and opacity 1.
  layer(e, "B").visible = false;
  edit::translate_layer(layer(e, "A"), 0, 256);
  layer(e, "A").opacity = 0.3f;
  // Forgets that comp 1 is applied since its creation, so that applying it takes the snapshot.
  change_document(e, [](doc::Document& d) { d.last_applied_comp.reset(); });

  ok(e, "layerComp.apply", {{"comp", 1}});
  EXPECT_TRUE(layer(e, "B").visible);
  // The comp's position flag is off, so A stays where it was moved and does not return to the
  // recorded (0, 0).
  EXPECT_EQ(top_left(e, "A"), (std::pair{0, 256}));

  // The snapshot's flags are all on and the restore forces every aspect anyway.
  layer(e, "A").opacity = 1.0f;
  // Moves A back to (0, 0), away from the snapshot, so the restore has a position to bring back as
  // well as the opacity and B's visibility.
  edit::translate_layer(layer(e, "A"), 0, -256);
  EXPECT_EQ(ok(e, "layerComp.restoreLastDocumentState"), json(nullptr));
  EXPECT_FALSE(layer(e, "B").visible);
  EXPECT_EQ(top_left(e, "A"), (std::pair{0, 256}));
  EXPECT_EQ(layer(e, "A").opacity, 0.3f);
  // After the restore no comp counts as applied, but the snapshot itself stays in the document.
  EXPECT_FALSE(doc_of(e).last_applied_comp);
  EXPECT_TRUE(doc_of(e).last_document_state);
  EXPECT_EQ(slot_of(e).history.current_label, "Restore Last Document State");
}

TEST(LayerCompCommandsTest, WarningsAndClearing) {
  Engine e = engine_with({"A", "B", "C"});
  ok(e, "layerComp.new", {{"name", "One"}});
  ok(e, "layerComp.new", {{"name", "Two"}});
  change_document(e, [](doc::Document& d) { d.last_applied_comp.reset(); });
  ok(e, "layerComp.apply", {{"comp", 1}});
  // Baseline for the checks that a clear with nothing to remove, and a refused call, record no
  // step.
  const size_t before = steps(e);
  // Nothing missing: "clear" makes no step.
  EXPECT_EQ(ok(e, "layerComp.updateWarnings", {{"clear", true}}),
            (json{{"warnings", json::array()}, {"count", 0}}));
  EXPECT_EQ(steps(e), before);

  // The ids are taken before the layers go, because a lookup by name would no longer find them.
  const doc::LayerId a = layer_id(doc_of(e), "A"), c = layer_id(doc_of(e), "C");
  change_document(e, [&](doc::Document& d) {
    doc::remove_layer(d, c);
    doc::remove_layer(d, a);
    // States are kept in capture order A, B, C, so the first one belongs to A.
    d.layer_comps[1].states.erase(d.layer_comps[1].states.begin());  // comp 2 no longer records A
  });

  // Missing layers come in the order of the comp's states, not of removal: C was removed first,
  // but comp 1 lists A before C.
  const json expected{{"warnings",
                       {{{"comp", 1}, {"name", "One"}, {"missingLayers", {a, c}}},
                        {{"comp", 2}, {"name", "Two"}, {"missingLayers", {c}}}}},
                      {"count", 2}};
  const CommandResult refused = run(e, "layerComp.updateWarnings", {{"clear", "yes"}});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text(),
            "invalid parameters for `layerComp.updateWarnings`: `clear` must be true or false");
  EXPECT_EQ(steps(e), before);
  EXPECT_EQ(ok(e, "layerComp.updateWarnings", {{"clear", true}}), expected);  // found before clearing
  EXPECT_EQ(steps(e), before + 1);
  EXPECT_EQ(slot_of(e).history.current_label, "Clear Layer Comp Warnings");
  // Clearing removes the states of missing layers and keeps the rest, so both comps end with B
  // alone.
  for (const doc::LayerComp& k : doc_of(e).layer_comps) {
    ASSERT_EQ(k.states.size(), 1u);
    EXPECT_EQ(k.states[0].layer, layer_id(doc_of(e), "B"));
  }
  EXPECT_EQ(doc_of(e).last_document_state->states.size(), 3u);  // never cleaned
  // The snapshot still records the removed A and C, yet the count is 0: warnings look at the comps
  // and not at the snapshot.
  EXPECT_EQ(ok(e, "layerComp.updateWarnings")["count"], 0);
}

TEST(LayerCompCommandsTest, List) {
  Engine e = engine_with({"A", "B"});
  EXPECT_EQ(ok(e, "layerComp.list"),
            (json{{"comps", json::array()}, {"lastApplied", nullptr}, {"hasLastDocumentState", false}}));
  ok(e, "layerComp.new", {{"name", "One"}, {"comment", "c"}, {"position", false}});
  ok(e, "layerComp.new", {{"name", "Two"}});
  change_document(e, [](doc::Document& d) { d.last_applied_comp.reset(); });
  ok(e, "layerComp.apply", {{"comp", 1}});
  // Separates the two counts in the rows below: "layers" stays 2, since it counts recorded states,
  // while "missingLayers" becomes 1 for B.
  change_document(e, [](doc::Document& d) { doc::remove_layer(d, layer_id(d, "B")); });
  const size_t before = steps(e);
  EXPECT_EQ(ok(e, "layerComp.list"), (json{{"comps",
                                            {{{"id", 1},
                                              {"name", "One"},
                                              {"comment", "c"},
                                              {"visibility", true},
                                              {"position", false},
                                              {"appearance", true},
                                              {"layers", 2},
                                              {"missingLayers", 1}},
                                             {{"id", 2},
                                              {"name", "Two"},
                                              {"comment", ""},
                                              {"visibility", true},
                                              {"position", true},
                                              {"appearance", true},
                                              {"layers", 2},
                                              {"missingLayers", 1}}}},
                                           {"lastApplied", 1},
                                           {"hasLastDocumentState", true}}));
  // Listing must not add an undo step.
  EXPECT_EQ(steps(e), before);
}

TEST(LayerCompCommandsTest, CatalogueRows) {
  const std::vector<CommandSpec> rows = layer_comp_command_specs();
  const std::pair<const char*, const char*> expected[] = {
      {"layerComp.new", "New Layer Comp…"},
      {"layerComp.update", "Update Layer Comp"},
      {"layerComp.apply", "Apply Layer Comp"},
      {"layerComp.previous", "Apply Previous Layer Comp"},
      {"layerComp.next", "Apply Next Layer Comp"},
      {"layerComp.delete", "Delete Layer Comp"},
      {"layerComp.duplicate", "Duplicate Layer Comp"},
      {"layerComp.rename", "Rename Layer Comp"},
      {"layerComp.setComment", "Layer Comp Comment"},
      {"layerComp.setOptions", "Layer Comp Options…"},
      {"layerComp.restoreLastDocumentState", "Restore Last Document State"},
      {"layerComp.updateWarnings", "Layer Comp Warnings"},
      {"layerComp.list", "List Layer Comps"},
      {"file.export.layerCompsToFiles", "Layer Comps to Files…"},
  };
  // Rows are compared by index, so their order is part of the contract, and unequal lengths must
  // stop the test before the loop reads past the table.
  ASSERT_EQ(rows.size(), std::size(expected));
  for (size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(rows[i].id, expected[i].first);
    EXPECT_EQ(rows[i].label, expected[i].second);
    EXPECT_FALSE(rows[i].shortcut);
    // Listing is the one row marked as leaving the document unchanged; updateWarnings counts as
    // changing it because it can clear states.
    EXPECT_EQ(rows[i].changes_document, rows[i].id != "layerComp.list") << rows[i].id;
    // The export row alone has a menu place; the others must leave it empty.
    EXPECT_EQ(rows[i].menu.empty(), rows[i].id != "file.export.layerCompsToFiles") << rows[i].id;
    // Each row must also be found in the full catalogue, which proves that the group is registered
    // there.
    EXPECT_NE(find_command_spec(*commands::full_catalogue(), rows[i].id), nullptr) << rows[i].id;
  }

  // Availability: a document for new, warnings and list; comps for the rest.
  Engine e = commands::new_full_engine();
  for (const CommandSpec& s : rows) EXPECT_EQ(s.available(e), "no document open") << s.id;
  add_document(e, document_with({"A"}));
  for (const CommandSpec& s : rows) {
    const std::string_view id = s.id;
    // An empty Availability means the command can run; a string gives the reason it cannot. The
    // restore depends on the snapshot and not on the list, so it has its own reason even when
    // there are no comps.
    const Availability want =
        id == "layerComp.new" || id == "layerComp.updateWarnings" || id == "layerComp.list" ? Availability()
        : id == "layerComp.restoreLastDocumentState"
            ? Availability("no comp has been applied over the document state")
            : Availability("the document has no layer comps");
    EXPECT_EQ(s.available(e), want) << s.id;
  }
  // Handlers reached without a document.
  Engine none = commands::new_full_engine();
  // Called directly, the handlers get no help from the availability check and must report the
  // missing document themselves. The list also requires them to share one signature.
  for (auto handler : {layer_comp_new, layer_comp_update, layer_comp_delete, layer_comp_list,
                       layer_comp_update_warnings, layer_comp_restore_last_document_state})
    EXPECT_EQ(handler(none, json::object()).error().kind, CommandError::Kind::NoActiveDocument);
}

}  // namespace
}  // namespace qv::commands::comp_commands_test
