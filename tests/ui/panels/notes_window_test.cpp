// The Notes window drawn in a toolkit context without a window: its stepping, its delete request and
// its edits compared frame by frame, and its host over an engine whose catalogue has stand-in note
// commands (the note commands are not in the full catalogue yet), so an edit reaching the document, one
// undo step per note and a failure in the status line can be seen.
#include "ui/panels/notes/notes_window.hpp"

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>

#include "engine/commit.hpp"
#include "engine/dispatch.hpp"
#include "ui/editor_fixture.hpp"
#include "ui/headless_frames.hpp"
#include "ui/toolkit/drawn_texts.hpp"
#include "support/engine_fixture.hpp"
#include "ui/state/app_state.hpp"

namespace qv::ui::notes_window_test {
namespace {

using engine::testing::stand_in_command;

using nlohmann::json;
using testing::BareFrames;

std::vector<doc::Note> notes_by(std::initializer_list<const char*> authors) {
  std::vector<doc::Note> notes;
  for (const char* a : authors) {
    doc::Note n;
    n.author = a;
    n.text = std::string("text of ") + a;
    notes.push_back(n);
  }
  return notes;
}

TEST(NotesWindow, TheSelectionIsCorrectedAndFollowsADeletion) {
  struct Case {
    std::optional<size_t> stored;
    size_t count;
    std::optional<size_t> want;
  };
  for (const Case c : {Case{std::nullopt, 0, std::nullopt}, Case{std::nullopt, 3, 0}, Case{2, 3, 2},
                       Case{3, 3, 0}, Case{5, 0, std::nullopt}, Case{0, 1, 0}})
    EXPECT_EQ(corrected_note_selection(c.stored, c.count), c.want) << c.count;
  // Deleting note 2 of 3 selects the note that took its place; the last of 3 the new last; the only one
  // leaves none.
  EXPECT_EQ(selection_after_note_delete(1, 3), 1u);
  EXPECT_EQ(selection_after_note_delete(2, 3), 1u);
  EXPECT_EQ(selection_after_note_delete(0, 1), std::nullopt);
}

TEST(NotesWindow, SteppingWrapsAndIsOffBelowTwoNotesAndTheTrashNeedsASelection) {
  BareFrames f(ImVec2(300, 400));
  std::vector<doc::Note> notes = notes_by({"ann", "bob", "cy"});
  NotesWindowIo io;
  io.selected = 0;
  const auto body = [&] { notes_window_body(io, notes); };
  f.frame(0, 0, false, body);
  f.click(BareFrames::middle(BareFrames::rect("qv-note-previous")), body);
  EXPECT_EQ(io.selected, 2u);
  f.click(BareFrames::middle(BareFrames::rect("qv-note-next")), body);
  EXPECT_EQ(io.selected, 0u);
  f.click(BareFrames::middle(BareFrames::rect("qv-note-delete")), body);
  EXPECT_TRUE(io.delete_requested);

  // One note: neither arrow moves; no notes: nothing is selected and the trash asks for nothing.
  notes = notes_by({"ann"});
  io = NotesWindowIo{};
  io.selected = 0;
  f.frame(0, 0, false, body);
  f.click(BareFrames::middle(BareFrames::rect("qv-note-next")), body);
  EXPECT_EQ(io.selected, 0u);
  notes.clear();
  io = NotesWindowIo{};
  f.frame(0, 0, false, body);
  const RectF trash = BareFrames::rect("qv-note-delete");
  ASSERT_GT(trash.x1, trash.x0);
  f.click(BareFrames::middle(trash), body);
  f.click(BareFrames::middle(BareFrames::rect("qv-note-previous")), body);
  EXPECT_FALSE(io.delete_requested);
  EXPECT_EQ(io.selected, std::nullopt);
  EXPECT_EQ(BareFrames::rect("qv-note-text"), RectF{});  // no editor without a note
}

// The "{index} of {count}" label is redrawn from the selection and the count every frame: "10 of 12"
// is wider than "1 of 12", and a list that shrinks to none says "0 of 0" again.
TEST(NotesWindow, ThePositionLabelFollowsTheSelectionAndTheCount) {
  BareFrames f(ImVec2(300, 400));
  std::vector<doc::Note> notes = notes_by({"a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "l"});
  NotesWindowIo io;
  const auto body = [&] { notes_window_body(io, notes); };
  const auto label_width = [&] {
    f.frame(0, 0, false, body);
    const RectF r = BareFrames::rect("qv-note-position");
    return r.x1 - r.x0;
  };
  const float none = label_width();  // "0 of 0": nothing selected
  io.selected = 0;
  const float first = label_width();
  io.selected = 9;
  const float tenth = label_width();
  EXPECT_GT(first, none);
  EXPECT_GT(tenth, first);
  io.selected = 0;
  EXPECT_FLOAT_EQ(label_width(), first);
  notes.clear();
  io = NotesWindowIo{};
  EXPECT_FLOAT_EQ(label_width(), none);
}

// Types `text` into the note's field, one character a frame, and gathers the edits the frames asked for.
std::vector<json> type_into_note(BareFrames& f, NotesWindowIo& io, const std::function<void()>& body,
                                 std::string_view text) {
  f.click(BareFrames::middle(BareFrames::rect("qv-note-text")), body);
  std::vector<json> edits;
  for (char c : text) {
    ImGui::GetIO().AddInputCharacter(static_cast<unsigned>(c));
    f.frame(BareFrames::middle(BareFrames::rect("qv-note-text")), false, body);
    if (io.pending_edit) edits.push_back(*std::exchange(io.pending_edit, std::nullopt));
  }
  return edits;
}

// A click with the Note tool places a note and selects it while the field still holds the last note's
// edit: the edit stays that note's, and the new note keeps its own (empty) text, whether the press
// that ends the edit comes in the frame the selection changes or later.
TEST(NotesWindow, AnEditInProgressStaysWithItsNoteWhenANewNoteIsSelected) {
  for (const bool press_with_the_switch : {true, false}) {
    BareFrames f(ImVec2(300, 400));
    std::vector<doc::Note> notes = notes_by({"ann"});
    NotesWindowIo io;
    io.selected = 0;
    const auto body = [&] { notes_window_body(io, notes); };
    f.frame(0, 0, false, body);
    const std::vector<json> edits = type_into_note(f, io, body, "hi");
    ASSERT_FALSE(edits.empty());
    EXPECT_EQ(edits.back()["index"], 0);
    notes[0].text = edits.back()["text"].get<std::string>();  // as the host runs it
    // The canvas, past the window, adds a note and selects it.
    doc::Note placed;
    placed.author = "bob";
    notes.push_back(placed);
    io.selected = 1;
    std::vector<json> after;
    for (const bool down : {press_with_the_switch, true, false, false}) {
      f.frame(ImVec2(600, 500), down, body);
      if (io.pending_edit) after.push_back(*std::exchange(io.pending_edit, std::nullopt));
    }
    EXPECT_TRUE(after.empty()) << "an edit of the new note: " << json(after).dump();
  }
}

TEST(NotesWindow, ALongAuthorIsCutToTheWindowsWidth) {
  BareFrames f(ImVec2(600, 400));
  std::vector<doc::Note> notes = notes_by({""});
  notes[0].author = std::string(10000, 'a');
  notes[0].text = std::string(10000, 't');
  NotesWindowIo io;
  io.selected = 0;
  float widest = 0;
  f.frame(0, 0, false, [&] {
    const float left = ImGui::GetCursorScreenPos().x;
    notes_window_body(io, notes);
    widest = ImGui::GetCurrentWindow()->DC.CursorMaxPos.x - left;
  });
  EXPECT_LE(widest, kNotesWindowWidth + 1);
  const RectF trash = BareFrames::rect("qv-note-delete");
  EXPECT_LE(trash.x1, 8 + kNotesWindowWidth + 1);
}

TEST(NotesWindow, EachTypedCharacterAsksForOneEditUnderTheNotesCoalesceKey) {
  BareFrames f(ImVec2(300, 400));
  const std::vector<doc::Note> notes = notes_by({"", "bob"});
  NotesWindowIo io;
  io.selected = 1;
  const auto body = [&] { notes_window_body(io, notes); };
  f.frame(0, 0, false, body);
  const std::vector<json> edits = type_into_note(f, io, body, "hello");
  ASSERT_EQ(edits.size(), 5u);
  for (const json& e : edits) {
    EXPECT_EQ(e["index"], 1);
    EXPECT_EQ(e["coalesce"], "note-1");
  }
  EXPECT_EQ(edits.back()["text"].get<std::string>().find("hello") != std::string::npos, true) << edits.back();

  // Without "notes.set" the field is read-only: typing asks for nothing.
  io.can_edit = false;
  f.frame(0, 0, false, body);
  EXPECT_TRUE(type_into_note(f, io, body, "xy").empty());
}

// Stand-ins for the note commands, as their family will define them: "notes.set" changes the note's
// text, "notes.delete" removes it; an index without a note fails with the family's text.
engine::CommandResult set_note(engine::Engine& e, const json& p) {
  return engine::commit_edit(e, [&](doc::Document& d) -> engine::EditOutcome {
    const size_t i = p.value("index", size_t{0});
    if (i >= d.notes.size())
      return engine::edit_failure(engine::CommandError::failed(
          "no note " + std::to_string(i) + " (the document has " + std::to_string(d.notes.size()) + ")"));
    d.notes[i].text = p.value("text", std::string());
    return engine::edit_result("Edit Note");
  });
}
engine::CommandResult delete_note(engine::Engine& e, const json& p) {
  return engine::commit_edit(e, [&](doc::Document& d) -> engine::EditOutcome {
    const size_t i = p.value("index", size_t{0});
    if (i >= d.notes.size())
      return engine::edit_failure(engine::CommandError::failed("no note " + std::to_string(i)));
    d.notes.erase(d.notes.begin() + static_cast<std::ptrdiff_t>(i));
    return engine::edit_result("Delete Note");
  });
}

engine::CommandResult refuse_note(engine::Engine&, const json&) {
  return engine::command_error(engine::CommandError::failed("the note is locked"));
}

enum class NoteCommands { None, Working, Refusing };

std::unique_ptr<AppState> state_with_notes(std::vector<doc::Note> notes,
                                           NoteCommands commands = NoteCommands::Working) {
  std::vector<engine::CommandSpec> specs;
  if (commands != NoteCommands::None) {
    const bool work = commands == NoteCommands::Working;
    specs.push_back(stand_in_command("notes.set", work ? set_note : refuse_note, true));
    specs.push_back(stand_in_command("notes.delete", work ? delete_note : refuse_note, true));
  }
  auto s = new_app_state(engine::new_engine(engine::make_catalogue(std::move(specs))), PlatformServices{});
  s->background_jobs = false;
  doc::Document d = doc::new_document("n", 16, 16, raster::ColorMode::Rgb, raster::SampleType::U8);
  d.notes = std::move(notes);
  engine::add_document(s->engine, std::move(d));
  return s;
}

const std::vector<doc::Note>& document_notes(const AppState& s) {
  return s.engine.slots[0].document->notes;
}

TEST(NotesWindow, TheHostRunsTheEditsAsOneUndoStepPerNoteAndDeletesKeepASelection) {
  auto s = state_with_notes(notes_by({"ann", "bob", "cy"}));
  s->ui.selected_note = 7;  // beyond the notes: the host starts at the first
  BareFrames f(ImVec2(300, 400));
  const auto body = [&] { (void)notes_window(*s); };
  f.frame(0, 0, false, body);
  EXPECT_EQ(s->ui.selected_note, 0u);
  const size_t steps = s->engine.slots[0].history.undo.size();
  f.click(BareFrames::middle(BareFrames::rect("qv-note-text")), body);
  for (char c : std::string("12345")) {
    ImGui::GetIO().AddInputCharacter(static_cast<unsigned>(c));
    f.frame(BareFrames::middle(BareFrames::rect("qv-note-text")), false, body);
  }
  EXPECT_NE(document_notes(*s)[0].text.find("12345"), std::string::npos) << document_notes(*s)[0].text;
  EXPECT_EQ(s->engine.slots[0].history.undo.size(), steps + 1);

  // Deleting the second of three selects the note that took its place.
  f.frame(0, 0, false, body);
  f.click(BareFrames::middle(BareFrames::rect("qv-note-next")), body);
  ASSERT_EQ(s->ui.selected_note, 1u);
  f.click(BareFrames::middle(BareFrames::rect("qv-note-delete")), body);
  ASSERT_EQ(document_notes(*s).size(), 2u);
  EXPECT_EQ(document_notes(*s)[1].author, "cy");
  EXPECT_EQ(s->ui.selected_note, 1u);
}

TEST(NotesWindow, WithoutTheNoteCommandsNothingChangesAndAFailureIsShown) {
  auto s = state_with_notes(notes_by({"ann"}), NoteCommands::None);
  BareFrames f(ImVec2(300, 400));
  auto body = [&] { (void)notes_window(*s); };
  f.frame(0, 0, false, body);
  f.click(BareFrames::middle(BareFrames::rect("qv-note-delete")), body);
  EXPECT_EQ(document_notes(*s).size(), 1u);
  EXPECT_EQ(s->ui.selected_note, 0u);

  // A refused edit or delete leaves the document and the selection, and says why in the status line.
  s = state_with_notes(notes_by({"ann", "bob"}), NoteCommands::Refusing);
  f.frame(0, 0, false, body);
  f.click(BareFrames::middle(BareFrames::rect("qv-note-text")), body);
  ImGui::GetIO().AddInputCharacter('z');
  f.frame(BareFrames::middle(BareFrames::rect("qv-note-text")), false, body);
  EXPECT_EQ(document_notes(*s)[0].text, "text of ann");
  EXPECT_EQ(s->ui.status_message, "the note is locked");
  EXPECT_TRUE(s->ui.status_error);
  s->ui.status_message.clear();
  f.frame(0, 0, false, body);
  f.click(BareFrames::middle(BareFrames::rect("qv-note-delete")), body);
  EXPECT_EQ(document_notes(*s).size(), 2u);
  EXPECT_EQ(s->ui.selected_note, 0u);
  EXPECT_EQ(s->ui.status_message, "the note is locked");
}

// Over a document without notes the trash is greyed and says the Delete Note row's reason (the full
// catalogue's note commands).
TEST(NotesWindow, WithoutNotesTheTrashSaysWhy) {
  auto s = testing::painted_editor(16, 16, {0, 0, 2, 2});
  BareFrames f(ImVec2(300, 400));
  const auto body = [&] { (void)notes_window(*s); };
  f.frame(0, 0, false, body);
  const ImVec2 at = BareFrames::middle(BareFrames::rect("qv-note-delete"));
  f.frame(at, false, body);
  record_drawn_texts(true);
  f.frame(at, false, body);
  const std::vector<std::string> texts = last_frame_texts();
  record_drawn_texts(false);
  EXPECT_NE(std::find(texts.begin(), texts.end(), "the document has no notes"), texts.end())
      << ::testing::PrintToString(texts);
}

}  // namespace
}  // namespace qv::ui::notes_window_test
