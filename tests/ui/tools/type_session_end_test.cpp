// Ending the type tool's edit over the full engine: a commit names a text layer it made after its first
// line (the rename joining the edit's undo step) or deletes it when it was left blank, an edit of an
// existing layer just ends; a cancel undoes the edit only while its step is still the latest. The
// options row's buttons that do these while an edit runs.
#include <gtest/gtest.h>

#include "doc/tree.hpp"
#include "engine/engine.hpp"
#include "ui/editor_fixture.hpp"
#include "ui/headless_frames.hpp"
#include "ui/menus/command_entry.hpp"
#include "ui/tools/type_options.hpp"

namespace qv::ui::type_session_end_test {
namespace {

using nlohmann::json;
using testing::BareFrames;

std::unique_ptr<AppState> editor() { return testing::painted_editor(64, 64, {0, 0, 2, 2}); }

// A text layer made as the type tool makes one, with the edit's key; the edit opened on it.
uint64_t begin_created(AppState& s, const std::string& text, const std::string& key) {
  auto r = run_ui_command(s, "type.create", {{"text", text}, {"x", 4}, {"y", 30}, {"coalesce", key}});
  EXPECT_TRUE(r) << (r ? "" : r.error());
  const uint64_t layer = *engine::active_slot(s.engine)->active_layer_id;
  s.text_edit = ActiveTextEdit{layer, 0, 0, key, true};
  return layer;
}

const doc::Layer* layer_of(const AppState& s, uint64_t id) {
  return doc::find_layer(*engine::active_slot(s.engine)->document, id);
}

TEST(TypeSessionEnd, CommitNamesOrDeletesWhatTheEditMade) {
  const struct {
    std::string text;
    std::optional<std::string> name;  // none: the layer is gone
  } cases[] = {
      {"  \n  Hello there  \nsecond", "Hello there"},
      {"A line much longer than forty characters, cut there", "A line much longer than forty characters"},
      {"\xc3\xa9t\xc3\xa9 \xe2\x80\x94 caf\xc3\xa9", "\xc3\xa9t\xc3\xa9 \xe2\x80\x94 caf\xc3\xa9"},
      {" \n\t\xe2\x80\x83", std::nullopt},  // white space only, an em space among it
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto s = editor();
    const uint64_t layer = begin_created(*s, c.text, "type-7");
    const size_t steps = s->engine.slots[0].history.undo.size();
    end_type_edit(*s);
    EXPECT_FALSE(s->text_edit);
    const doc::Layer* l = layer_of(*s, layer);
    if (!c.name) {
      EXPECT_EQ(l, nullptr);
      EXPECT_EQ(s->engine.slots[0].history.undo.size(), steps + 1) << "the deletion is a step of its own";
      continue;
    }
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(l->name, *c.name);
    EXPECT_EQ(s->engine.slots[0].history.undo.size(), steps) << "the name joins the edit's step";
  }
  // An edit of an existing layer, and no edit at all, send nothing.
  auto s = editor();
  const uint64_t layer = begin_created(*s, "Kept", "type-8");
  s->text_edit->created = false;
  const size_t logged = s->engine.command_log.size();
  end_type_edit(*s);
  end_type_edit(*s);
  EXPECT_EQ(s->engine.command_log.size(), logged);
  EXPECT_NE(layer_of(*s, layer), nullptr);
}

TEST(TypeSessionEnd, CancelUndoesOnlyWhileTheEditIsTheLatestStep) {
  auto s = editor();
  const uint64_t made = begin_created(*s, "Gone", "type-1");
  cancel_type_edit(*s);
  EXPECT_FALSE(s->text_edit);
  EXPECT_EQ(layer_of(*s, made), nullptr) << "one undo takes the new layer back";

  const uint64_t kept = begin_created(*s, "Stays", "type-2");
  ASSERT_TRUE(run_ui_command(*s, "layer.setProps", {{"layer", kept}, {"opacity", 0.5}}));
  cancel_type_edit(*s);
  const doc::Layer* l = layer_of(*s, kept);
  ASSERT_NE(l, nullptr) << "a later step of another kind is not undone";
  EXPECT_FLOAT_EQ(l->opacity, 0.5f);
  const size_t logged = s->engine.command_log.size();
  cancel_type_edit(*s);  // no edit
  EXPECT_EQ(s->engine.command_log.size(), logged);
}

TEST(TypeSessionEnd, TheRowsButtonsShowWhileAnEditRunsAndEndIt) {
  auto s = editor();
  s->ui.active_tool = static_cast<uint8_t>(Tool::Type);
  BareFrames bare(ImVec2(1600, 40), ImVec2(2000, 200));
  const auto body = [&] { type_options_bar(*s); };
  bare.frame(-100, -100, false, body);
  EXPECT_FALSE(noted_widget_rects().contains("qv-type-commit"));
  const uint64_t layer = begin_created(*s, "Named", "type-3");
  bare.frame(-100, -100, false, body);
  const RectF commit = BareFrames::rect("qv-type-commit"), cancel = BareFrames::rect("qv-type-cancel");
  ASSERT_GT(commit.x1, commit.x0);
  EXPECT_GE(commit.x0, cancel.x1) << "Cancel sits left of Commit";
  EXPECT_GT(commit.x1, 1600 - 60) << "at the row's right end";
  bare.click(BareFrames::middle(commit), body);
  EXPECT_FALSE(s->text_edit);
  ASSERT_NE(layer_of(*s, layer), nullptr);
  EXPECT_EQ(layer_of(*s, layer)->name, "Named");

  const uint64_t other = begin_created(*s, "Dropped", "type-4");
  bare.frame(-100, -100, false, body);
  bare.click(BareFrames::middle(BareFrames::rect("qv-type-cancel")), body);
  EXPECT_FALSE(s->text_edit);
  EXPECT_EQ(layer_of(*s, other), nullptr);
}

}  // namespace
}  // namespace qv::ui::type_session_end_test
