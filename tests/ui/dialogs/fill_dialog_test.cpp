// The Fill dialog: its starting map with the remembered choices that still pass their checks, the rows
// (the contents row changes the row under it in the same frame, the colour text read in either case),
// the parameters OK sends and the choices it remembers.
#include <gtest/gtest.h>

#include "commands/catalogue.hpp"
#include "engine/engine.hpp"
#include "support/doc_fixture.hpp"
#include "ui/canvas/view/frame.hpp"
#include "ui/dialogs/fill/fill_dialog.hpp"
#include "ui/dialogs/stack.hpp"
#include "ui/headless_frames.hpp"
#include "ui/shell/router.hpp"

namespace qv::ui::fill_dialog_test {
namespace {

using nlohmann::json;

// Each call builds a separate engine, so patterns, preferences and documents that one test or case
// changes never reach another.
std::unique_ptr<AppState> new_state() {
  auto s = new_app_state(engine::new_engine(commands::full_catalogue()), PlatformServices{});
  s->background_jobs = false;
  return s;
}

// Only the id and name are set, because the dialog's pattern choice is tested by these two alone.
doc::Pattern pattern(std::string id, std::string name) {
  doc::Pattern p;
  p.id = std::move(id);
  p.name = std::move(name);
  return p;
}

TEST(FillDialog, FirstUseDefaults) {
  auto s = new_state();
  // Each channel is bounded to 0..1 and then scaled to a byte: 1.0 gives ff, 0.5 gives 127.5,
  // which rounds up to 80, and -3.0 gives 00.
  s->engine.foreground_color = {1.0f, 0.5f, -3.0f, 1.0f};
  const json f = fill_dialog_fields(*s);
  EXPECT_EQ(f["__fill"], true);
  EXPECT_EQ(f["__command"], "edit.fill");
  EXPECT_EQ(f["contents"], "foreground");
  EXPECT_EQ(f["color"], "#ff8000");
  EXPECT_EQ(f["mode"], "normal");
  EXPECT_EQ(f["opacity"], 100.0);
  EXPECT_EQ(f["preserveTransparency"], false);
  // A new engine has the built-in patterns: the first is the first use's pattern.
  ASSERT_FALSE(s->engine.patterns.empty());
  EXPECT_EQ(f["pattern"], s->engine.patterns.front().id);
  // With no patterns the key is left out altogether, not stored as null or as an empty id.
  s->engine.patterns.clear();
  EXPECT_FALSE(fill_dialog_fields(*s).contains("pattern")) << "no pattern presets";
  EXPECT_EQ(fill_mode_choices().size(), 27u);
  EXPECT_EQ(fill_mode_choices().front().first, "normal");
  EXPECT_EQ(fill_mode_choices()[10].first, "linearDodge");
  EXPECT_EQ(fill_mode_choices()[10].second, "Linear Dodge (Add)");
  EXPECT_EQ(fill_mode_choices().back().first, "luminosity");
}

// Each case remembers a single key in a fresh state, so a rejected value can only be replaced by
// that key's own first-use default.
TEST(FillDialog, RestoresOnlyRememberedChoicesThatStillHold) {
  struct Case {
    const char* key;
    json remembered, expected;
  };
  // A value that fails its check gives way to the default and is not pulled into range: opacity -1
  // becomes 100, not 0. Colours need six hex digits and keep their letter case. A pattern may be
  // remembered by name, so "Second" resolves to the id p2, while the unknown "gone" falls back to
  // the first pattern. The number 1 is not accepted as a boolean.
  const Case cases[] = {
      {"mode", "passThrough", "normal"},  {"mode", "no such mode", "normal"},  {"mode", "multiply", "multiply"},
      {"color", "#12345", "#000000"},     {"color", "#12345g", "#000000"},    {"color", "#aBc0De", "#aBc0De"},
      {"opacity", 100.0, 100.0},          {"opacity", 100.5, 100.0},          {"opacity", -1, 100.0},
      {"opacity", 37, 37},                {"contents", "history", "history"}, {"contents", "plaid", "foreground"},
      {"pattern", "gone", "p1"},          {"pattern", "Second", "p2"},        {"preserveTransparency", 1, false},
      {"colorAdaptation", false, false},
  };
  for (const Case& c : cases) {
    auto s = new_state();
    s->engine.patterns = {pattern("p1", "First"), pattern("p2", "Second")};
    s->engine.preferences.dialogs["edit.fill"] = base::JsonValue(json{{c.key, c.remembered}});
    EXPECT_EQ(fill_dialog_fields(*s)[c.key], c.expected) << c.key << " " << c.remembered;
  }
}

TEST(FillDialog, ColourTextReadsInEitherCase) {
  // The first character is skipped whatever it is, then each pair of digits is one byte, and a
  // pair that is incomplete or not hex reads as 0. So "#abc" gives ab = 171, then a lone c and a
  // missing pair, both 0. In the last case the two bytes of one UTF-8 letter take the red pair;
  // its literal is split because a hex escape would otherwise swallow the zeros after it.
  const std::pair<const char*, std::array<uint8_t, 3>> cases[] = {
      {"#FF8000", {255, 128, 0}}, {"#ff8000", {255, 128, 0}}, {"#abc", {171, 0, 0}},
      {"x1e90ff", {30, 144, 255}}, {"#zz10", {0, 16, 0}},      {"", {0, 0, 0}},
      {"#\xc3\xa9" "0000", {0, 0, 0}},
  };
  for (const auto& [text, rgb] : cases) EXPECT_EQ(fill_color_bytes(text), rgb) << text;
}

TEST(FillDialog, ParametersCarryOnlyWhatTheContentsUses) {
  struct Case {
    json fields, params;
  };
  // Keys missing from the fields stay missing from the parameters; only contents is always sent. A
  // contents value that is not a string becomes foreground, but an unknown string such as "plaid"
  // passes through unchanged. Color, pattern and colorAdaptation go only with the contents that
  // uses them, and the "__" keys are never sent.
  const Case cases[] = {
      {{{"__fill", true}}, {{"contents", "foreground"}}},
      {{{"contents", 5}, {"opacity", 40.0}}, {{"contents", "foreground"}, {"opacity", 40.0}}},
      {{{"contents", "history"}, {"color", "#ff0000"}, {"pattern", "p1"}, {"colorAdaptation", true}, {"mode", "screen"},
        {"opacity", 50.0}, {"preserveTransparency", true}},
       {{"contents", "history"}, {"mode", "screen"}, {"opacity", 50.0}, {"preserveTransparency", true}}},
      {{{"contents", "color"}, {"color", "#1e90ff"}, {"pattern", "p1"}}, {{"contents", "color"}, {"color", "#1e90ff"}}},
      {{{"contents", "pattern"}, {"color", "#1e90ff"}, {"pattern", "p1"}}, {{"contents", "pattern"}, {"pattern", "p1"}}},
      {{{"contents", "contentAware"}, {"colorAdaptation", false}}, {{"contents", "contentAware"}, {"colorAdaptation", false}}},
      {{{"contents", "plaid"}}, {{"contents", "plaid"}}},
  };
  for (const Case& c : cases) EXPECT_EQ(fill_params_from_fields(c.fields), c.params) << c.fields;
}

TEST(FillDialog, ContentsRowChangesTheRowBelowInTheSameFrame) {
  auto s = new_state();
  testing::BareFrames bare(ImVec2(500, 500));
  json fields = {{"__fill", true}, {"contents", "black"}};
  // The fields are captured by reference, so each frame draws over what the frame before it wrote.
  const auto body = [&] { fill_dialog(*s, fields); };
  bare.frame(0, 0, false, body);
  // A widget that the last frame did not draw has an empty rectangle, so x1 is 0.
  EXPECT_EQ(testing::BareFrames::rect("qv-fill-color").x1, 0) << "black has no row of its own";
  const ImVec2 box = testing::BareFrames::middle(testing::BareFrames::rect("qv-fill-contents"));
  bare.click(box, body);
  // One more frame with the button up draws the opened list, whose entries have no rectangles to
  // click until then.
  bare.frame(box, false, body);
  const RectF color_entry = testing::BareFrames::rect("qv-choice.fill-contents.2");
  ASSERT_GT(color_entry.x1, color_entry.x0) << "the list is open";
  bare.click(testing::BareFrames::middle(color_entry), body);
  EXPECT_EQ(fields["contents"], "color");
  // No frame is drawn between the click and this check, so the contents must be read again after
  // its row has handled the pick; a value read earlier would show the Color row one frame late.
  EXPECT_GT(testing::BareFrames::rect("qv-fill-color").x1, 0) << "the Color row in the frame of the pick";
  EXPECT_FALSE(fields.contains("color")) << "a row writes only what the user changes";

  // No patterns: the pattern row says so and writes nothing.
  s->engine.patterns.clear();
  fields["contents"] = "pattern";
  // This id matches no pattern, so a row that fell back to a default would overwrite it here.
  fields["pattern"] = "kept";
  bare.frame(0, 0, false, body);
  EXPECT_EQ(fields["pattern"], "kept");
  EXPECT_EQ(testing::BareFrames::rect("qv-fill-pattern").x1, 0);
}

TEST(FillDialog, OutOfRangeValuesAreShownBoundedAndNotWritten) {
  auto s = new_state();
  testing::BareFrames bare(ImVec2(500, 500));
  // The values are a number too large for a float, one below the range, values of the wrong type
  // and a colour that is not valid UTF-8. Drawing has to cope with each of them.
  for (json fields : {json{{"opacity", 1e300}}, json{{"opacity", -5}}, json{{"opacity", "half"}, {"mode", 3}},
                      json{{"contents", "color"}, {"color", "\xff\xfe"}}}) {
    // The copy is taken before the frame because the dialog edits the map in place.
    const json before = fields;
    bare.frame(0, 0, false, [&] { fill_dialog(*s, fields); });
    EXPECT_EQ(fields, before);
  }
}

TEST(FillDialog, MenuOpensTheDialogAndOkRemembersAndFills) {
  auto s = new_state();
  EXPECT_FALSE(run_menu_command(*s, "edit.fill", json::object())) << "no document: the command's own refusal";
  EXPECT_TRUE(s->dialogs.empty());
  engine::add_document(s->engine, doc::testing::document_with({"a"}));
  sync_document_views(*s);
  // Null parameters ask for the dialog, while an object, as in the first and last calls of this
  // test, runs the command directly.
  const MenuAnswer opened = run_menu_command(*s, "edit.fill", nullptr);
  ASSERT_TRUE(opened) << opened.error();
  const uint64_t id = (*opened)["dialog"].get<uint64_t>();
  ASSERT_EQ(s->dialogs.size(), 1u);
  // This reference points into the open dialog, which OK removes from the stack, so it must not be
  // used after the submit below.
  json& f = s->dialogs.back().fields;
  f["contents"] = "color";
  f["color"] = "#1e90ff";
  f["mode"] = "multiply";
  // Taken before OK, so that the difference of one shows all the choices being stored as a single
  // preferences change.
  const uint64_t prefs = s->engine.prefs_revision;
  const auto done = submit_dialog(*s, id);
  ASSERT_TRUE(done) << done.error();
  EXPECT_TRUE(s->dialogs.empty());
  EXPECT_EQ(s->engine.prefs_revision, prefs + 1);
  const json& memo = s->engine.preferences.dialogs.at("edit.fill").get();
  EXPECT_EQ(memo["contents"], "color");
  EXPECT_EQ(memo["color"], "#1e90ff");
  // The marker keys belong to the open dialog and are not remembered with the choices.
  EXPECT_FALSE(memo.contains("__fill"));
  const engine::DocumentSlot& slot = s->engine.slots.at(*s->engine.active_document);
  EXPECT_EQ(slot.history.undo.size(), 1u) << "OK fills once";
  // The next dialog starts from what was remembered.
  const json next = fill_dialog_fields(*s);
  EXPECT_EQ(next["contents"], "color");
  EXPECT_EQ(next["mode"], "multiply");
  // Parameters run at once, without a dialog.
  ASSERT_TRUE(run_menu_command(*s, "edit.fill", {{"contents", "white"}}));
  EXPECT_TRUE(s->dialogs.empty());
}

}  // namespace
}  // namespace qv::ui::fill_dialog_test
