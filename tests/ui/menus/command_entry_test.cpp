// The interface's command entry and the per-document view state kept beside the engine's slots.

#include "ui/menus/command_entry.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "i18n/i18n.hpp"
#include "support/engine_fixture.hpp"
#include "support/wait.hpp"
#include "ui/canvas/gestures/retouch_ui.hpp"
#include "ui/canvas/view/frame.hpp"
#include "ui/editor_fixture.hpp"
#include "ui/shell/file_open.hpp"

namespace qv::ui::command_entry_test {
namespace {

using namespace engine::testing;

// Builds a state over the full command set, with one engine slot for each document in the order
// given. Background jobs are off so that commands finish within the call; a test that wants jobs
// switches them on itself.
std::unique_ptr<AppState> state_with(std::vector<doc::Document> docs) {
  engine::Engine e = commands::new_full_engine();
  for (doc::Document& d : docs) engine::add_document(e, std::move(d));
  auto s = new_app_state(std::move(e), PlatformServices{});
  s->background_jobs = false;
  return s;
}

// An error with an empty text is how a reader says that there is no image. A text in it would mean
// that the read failed and would be shown as an error.
ClipboardRead no_image() {
  return base::unexpected(std::string());
}

// Frames until the paste waiting for the clipboard is done, up to a minute.
void finish_paste(AppState& s) {
  // The bound keeps a reader that hangs from hanging the test. Running out of time is not reported
  // here, so callers check pending_paste or the status line afterwards.
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  while (finish_pending_paste(s) && std::chrono::steady_clock::now() < give_up) std::this_thread::yield();
}

// Runs a paste as the frame loop does: the command answers at once, the frames that follow finish it.
UiCommandOutcome paste_over_frames(AppState& s, std::string_view id = "edit.paste") {
  // The outcome returned is the command's immediate answer, which says that the paste is pending.
  // How it ended has to be read from the state once the frames are done.
  UiCommandOutcome r = run_ui_command(s, id, nlohmann::json::object());
  finish_paste(s);
  return r;
}

std::vector<uint8_t> gradient_rgba(uint32_t w, uint32_t h) {
  // The first factor is a size_t so that the product is computed in that type and not in 32 bits.
  std::vector<uint8_t> b(size_t{4} * w * h);
  // The cast wraps modulo 256: byte 0 is 3, byte 1 is 10, byte 36 is 255 and byte 37 is 6.
  // Neighbouring bytes differ, so a shifted or swapped channel shows up in a comparison.
  for (size_t i = 0; i < b.size(); ++i) b[i] = uint8_t(i * 7 + 3);
  return b;
}

TEST(CommandEntry, PasteWithoutAnyImageSaysSoWithoutCallingTheEngine) {
  auto s = state_with({document_with({"a"})});
  s->services.clipboard_get_image = no_image;
  const uint64_t revision = s->engine.slots[0].revision;
  UiCommandOutcome r = paste_over_frames(*s);
  ASSERT_TRUE(r);
  // The answer is the same as for a paste that will succeed, since the clipboard has not been read
  // when the command returns.
  EXPECT_EQ(*r, (nlohmann::json{{"pasting", true}, {"pending", true}}));
  EXPECT_FALSE(s->pending_paste);
  EXPECT_EQ(s->ui.status_message, "Nothing to paste: the clipboard holds no image");
  // An empty clipboard is a plain message and not an error.
  EXPECT_FALSE(s->ui.status_error);
  // The engine's paste was not reached, so it leaves no trace in last_command or in the revision
  // below.
  EXPECT_EQ(s->last_command, "");
  EXPECT_EQ(s->engine.slots[0].revision, revision);
  // The status line speaks the interface language.
  i18n::set_language(*i18n::language_from_code("ru"));
  (void)paste_over_frames(*s);
  // The language is shared by the whole process, so English returns before the check. The status
  // text was already made in Russian and stays as it is.
  i18n::set_language(i18n::english());
  EXPECT_EQ(s->ui.status_message, "Нечего вставить: в буфере обмена нет изображения");
}

// The clipboard is read off the interface thread: the paste answers while the reader still waits, the
// status says so, and the answer, when it comes, is pasted as one step; a failed read, or a reader
// that outlives the paste's bound, shows its text and changes nothing.
TEST(CommandEntry, APasteWaitsForTheClipboardOverFramesAndCommitsOnce) {
  enum class Ends { Image, Failure, Never };
  for (Ends ends : {Ends::Image, Ends::Failure, Ends::Never}) {
    SCOPED_TRACE(int(ends));
    auto s = state_with({document_with({"a"})});
    // The gate holds the reader back until the test opens it, so the frames in between surely run
    // while the clipboard is unanswered.
    auto gate = std::make_shared<std::promise<void>>();
    std::shared_future<void> opened = gate->get_future().share();
    // Both captures are copies: the reader runs on another thread and may outlast this pass of the
    // loop. The copied shared_future keeps the state it waits on alive.
    s->services.clipboard_get_image = [opened, ends]() -> ClipboardRead {
      // This reader outlives the paste. Its wait is bounded, so the thread ends even if a failed
      // ASSERT leaves the loop before the gate is opened.
      if (ends == Ends::Never) {
        (void)opened.wait_for(std::chrono::seconds(30));
        return no_image();
      }
      opened.wait();
      if (ends == Ends::Failure)
        return base::unexpected(std::string("The clipboard's image could not be read"));
      return std::make_pair(std::array<uint32_t, 2>{3, 2}, gradient_rgba(3, 2));
    };
    const uint64_t revision = s->engine.slots[0].revision;
    const size_t layers = doc_of(s->engine).layers.size();
    UiCommandOutcome r = run_ui_command(*s, "edit.paste", nlohmann::json::object());
    ASSERT_TRUE(r);
    EXPECT_EQ(*r, (nlohmann::json{{"pasting", true}, {"pending", true}}));
    EXPECT_EQ(s->ui.status_message, "Pasting…");
    // The gate is still shut, so each of these frames must report that the paste is waiting.
    for (int frame = 0; frame < 5; ++frame) EXPECT_TRUE(finish_pending_paste(*s));
    EXPECT_EQ(s->engine.slots[0].revision, revision) << "nothing changes before the answer";
    // The gate stays shut for Never, and its deadline is moved into the past so that the next
    // frame gives up at once. The other two cases get their answer now.
    if (ends == Ends::Never)
      s->pending_paste->deadline_ms = 0;  // the bound has passed
    else
      gate->set_value();
    finish_paste(*s);
    // finish_paste also returns when its minute is over, so this makes sure that the paste really
    // ended.
    ASSERT_FALSE(s->pending_paste);
    if (ends == Ends::Image) {
      EXPECT_EQ(s->ui.status_message, "Paste done");
      EXPECT_EQ(s->last_command, "edit.paste");
      EXPECT_EQ(doc_of(s->engine).layers.size(), layers + 1);
      // A single undo has to bring back the old layer count. Had the paste made two steps, the
      // layer could still be there.
      ASSERT_TRUE(run_ui_command(*s, "edit.undo", nlohmann::json::object()));
      EXPECT_EQ(doc_of(s->engine).layers.size(), layers) << "the paste is one step";
    } else {
      EXPECT_EQ(s->ui.status_message, ends == Ends::Never
                                          ? "The clipboard did not answer in time: nothing was pasted"
                                          : "The clipboard's image could not be read");
      EXPECT_TRUE(s->ui.status_error);
      EXPECT_EQ(s->engine.slots[0].revision, revision);
      EXPECT_EQ(s->last_command, "");
    }
    // Opened after the checks, so that the abandoned reader can finish now and need not sit out
    // its wait.
    if (ends == Ends::Never) gate->set_value();
  }
}

// The image on the system clipboard is recognised as our own only when every byte matches: an image
// from another program that differs in a single byte replaces the engine's clipboard at (0, 0).
TEST(CommandEntry, OnlyTheIdenticalImageCountsAsTheProgramsOwn) {
  auto s = state_with({});
  const uint32_t w = 40, h = 30;
  std::vector<uint8_t> own = gradient_rgba(w, h);
  // The rectangle is 40 wide and 30 high like the picture, but away from the origin, so a
  // replacement at (0, 0) can be seen.
  const geom::Rect copied_from{10, 20, 50, 50};
  // The surface is left blank on purpose. Recognition goes by the fingerprint of the bytes
  // offered, so these pixels need not match the picture.
  s->engine.clipboard = engine::Clipboard{copied_from, raster::new_surface({raster::ColorMode::Rgb, raster::SampleType::U8, true})};
  s->clipboard_fingerprint = clipboard_fingerprint(w, h, own);
  ClipboardPicture offered = std::make_pair(std::array<uint32_t, 2>{w, h}, own);

  import_system_clipboard(*s, offered);
  EXPECT_EQ(s->engine.clipboard->rect, copied_from);
  EXPECT_FALSE(s->clipboard_external);

  // Bytes 1 and 998 lie between the samples a sparse fingerprint would take.
  for (size_t at : {size_t{1}, size_t{998}}) {
    // The import before this replaced the clipboard, so the rectangle and the fingerprint are put
    // back and each byte is tried from the same start.
    s->engine.clipboard->rect = copied_from;
    s->clipboard_fingerprint = clipboard_fingerprint(w, h, own);
    offered.second = own;
    // Flipping one bit makes sure that the byte changes, whatever its value was.
    offered.second[at] ^= 0x40;
    import_system_clipboard(*s, offered);
    EXPECT_EQ(s->engine.clipboard->rect, (geom::Rect{0, 0, int32_t(w), int32_t(h)})) << at;
    EXPECT_TRUE(s->clipboard_external);
    // The pixels are read back to show that the altered picture itself was taken over, not just
    // its size.
    auto px = raster::read_region_raw(s->engine.clipboard->surface, {0, 0, int32_t(w), int32_t(h)});
    ASSERT_TRUE(px);
    EXPECT_EQ(*px, offered.second);
  }
}

TEST(CommandEntry, MalformedOrEmptySystemImagesAreIgnored) {
  auto s = state_with({});
  // A 4 by 4 picture needs 64 bytes and the first row has 63. The other two have a side of zero
  // and the matching count of no bytes, so a check of the length alone would let them through.
  for (auto [w, h, n] : {std::tuple{4u, 4u, size_t{63}}, std::tuple{0u, 4u, size_t{0}}, std::tuple{4u, 0u, size_t{0}}}) {
    import_system_clipboard(*s, std::make_pair(std::array<uint32_t, 2>{w, h}, std::vector<uint8_t>(n, 9)));
    EXPECT_FALSE(s->engine.clipboard);
  }
}

TEST(CommandEntry, CopyExportsThePixelsAndAPasteKeepsTheirPlace) {
  auto s = state_with({document_with({"a"})});
  // Plays the system clipboard: the copy writes it and the paste reads it back, so the picture
  // makes the whole round trip.
  std::optional<ClipboardPicture> system;
  s->services.clipboard_set_image = [&](uint32_t w, uint32_t h, std::span<const uint8_t> px) -> std::optional<std::string> {
    system = std::make_pair(std::array<uint32_t, 2>{w, h}, std::vector<uint8_t>(px.begin(), px.end()));
    return std::nullopt;
  };
  s->services.clipboard_get_image = [&]() -> ClipboardRead {
    if (!system) return no_image();
    return *system;
  };
  s->engine.slots[0].active_layer_id = layer_id(doc_of(s->engine), "a");
  ASSERT_TRUE(run_ui_command(*s, "select.all", nlohmann::json::object()));
  ASSERT_TRUE(run_ui_command(*s, "edit.copy", nlohmann::json::object()));
  ASSERT_TRUE(system);
  ASSERT_TRUE(s->engine.clipboard);
  // Kept by value, because the paste below may replace the engine's clipboard and its rectangle.
  const geom::Rect rect = s->engine.clipboard->rect;
  EXPECT_EQ(system->first, (std::array<uint32_t, 2>{uint32_t(rect.width()), uint32_t(rect.height())}));
  EXPECT_EQ(system->second.size(), size_t(4 * rect.area()));
  EXPECT_FALSE(s->clipboard_external);
  ASSERT_TRUE(paste_over_frames(*s));
  // The paste read the same bytes back and knew them as the program's own. Taken for a foreign
  // image, they would have moved the rectangle to (0, 0).
  EXPECT_EQ(s->engine.clipboard->rect, rect);
  EXPECT_EQ(s->last_command, "edit.paste");
}

// An error shows until the next success; a finished command says what it did, one that changed nothing
// leaves a plain message as it was.
TEST(CommandEntry, AnErrorShowsUntilTheNextSuccessAndAFinishedCommandSaysWhatItDid) {
  auto s = state_with({document_with({"a"})});
  UiCommandOutcome bad = run_ui_command(*s, "no.such.command", nlohmann::json::object());
  ASSERT_FALSE(bad);
  // The line shows the same text that the caller gets as the error.
  EXPECT_EQ(s->ui.status_message, bad.error());
  EXPECT_TRUE(s->ui.status_error);
  EXPECT_EQ(s->last_command, "no.such.command");
  ASSERT_TRUE(run_ui_command(*s, "layer.new.layer", nlohmann::json::object()));
  EXPECT_EQ(s->ui.status_message, "New Layer done");
  EXPECT_FALSE(s->ui.status_error);
  s->ui.status_message = "Opened a.png";
  // The inspection succeeds without changing the document, so it has nothing to announce and the
  // message set above survives.
  ASSERT_TRUE(run_ui_command(*s, "document.inspect", nlohmann::json::object()));
  EXPECT_EQ(s->ui.status_message, "Opened a.png");
  ASSERT_FALSE(run_ui_command(*s, "no.such.command", nlohmann::json::object()));
  ASSERT_TRUE(run_ui_command(*s, "document.inspect", nlohmann::json::object()));
  // The same inspection after an error empties the line: a success ends the error, but there is
  // nothing to say in its place.
  EXPECT_EQ(s->ui.status_message, "");
  EXPECT_FALSE(s->ui.status_error);
}

// A selection that finds nothing on a flat picture makes no step, and its words reach the status line,
// whether the menu ran it at once or as a job, or a tool's stroke did; before, the line said nothing.
TEST(CommandEntry, ASelectionThatFindsNothingSaysSoOnTheLine) {
  struct Row {
    const char* id;
    bool job;
    const char* said;
  };
  // Select Subject is run both ways so that the foreground and the job path must give the same
  // words. The select.quick row is not run as a command; it marks the tool stroke below.
  const Row rows[] = {{"select.subject", false, "No subject was found"},
                      {"select.subject", true, "No subject was found"},
                      {"select.focusArea", true, "No area in focus was found"},
                      {"select.sky", true, "No sky was detected"},
                      {"select.quick", false, "Nothing is selected to subtract from"}};
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.id) + (row.job ? " as a job" : ""));
    // One even grey covers the whole picture, so there is no edge or contrast for a selection to
    // find.
    auto s = testing::painted_editor(64, 64, {0, 0, 64, 64}, {0.5f, 0.5f, 0.5f, 1});
    s->background_jobs = row.job;
    s->ui.status_message = "Opened a.png";
    if (std::string_view(row.id) == "select.quick") {
      // An Alt-stroke of Quick Selection with nothing selected to take from.
      const std::array<StrokePoint, 2> stroke{StrokePoint{10, 10}, StrokePoint{30, 30}};
      ASSERT_TRUE(run_retouch_stroke(*s, Tool::QuickSelection, stroke, {.alt = true}));
    } else {
      ASSERT_TRUE(run_ui_command(*s, row.id, nlohmann::json::object()));
    }
    if (row.job) {
      // Without this check a command that ignored background_jobs would pass the row without
      // touching the job path.
      ASSERT_FALSE(s->engine.jobs.running_jobs.empty()) << "ran in the foreground";
      // A finished job takes effect when it is polled, so the wait polls between its checks;
      // merely sleeping would leave the job listed as running.
      ASSERT_TRUE(test::wait_until([&] { return s->engine.jobs.running_jobs.empty(); },
                                   [&] { (void)poll_jobs(*s); }));
    }
    EXPECT_EQ(s->ui.status_message, row.said);
    EXPECT_FALSE(s->ui.status_error);
    // Finding nothing must leave no undo step and no empty selection behind.
    EXPECT_TRUE(s->engine.slots[0].history.undo.empty());
    EXPECT_FALSE(s->engine.slots[0].document->selection);
  }
  // The next stroke selects: the words of the one before no longer say what happened, and go.
  auto s = testing::painted_editor(64, 64, {0, 0, 64, 64}, {0.5f, 0.5f, 0.5f, 1});
  const std::array<StrokePoint, 2> stroke{StrokePoint{10, 10}, StrokePoint{30, 30}};
  ASSERT_TRUE(run_retouch_stroke(*s, Tool::QuickSelection, stroke, {.alt = true}));
  ASSERT_EQ(s->ui.status_message, "Nothing is selected to subtract from");
  // The same stroke without Alt adds instead of subtracting, so it does select and the earlier
  // words are cleared.
  ASSERT_TRUE(run_retouch_stroke(*s, Tool::QuickSelection, stroke, {}));
  EXPECT_TRUE(s->engine.slots[0].document->selection);
  EXPECT_EQ(s->ui.status_message, "");
}

TEST(CommandEntry, TheAutomationPolicyRefusesBeforeAnythingHappens) {
  auto s = state_with({document_with({"a"})});
  // This flag marks the frame as driven by automation, which brings the policy check below into
  // play.
  s->injected_input_frame = true;
  s->services.automation_check_method = [](std::string_view id, const nlohmann::json&) -> std::optional<std::string> {
    if (id == "layer.new.layer") return "refused by policy";
    return std::nullopt;
  };
  const size_t layers = doc_of(s->engine).layers.size();
  UiCommandOutcome r = run_ui_command(*s, "layer.new.layer", nlohmann::json::object());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "refused by policy");
  // A refusal goes back to the caller alone. An ordinary failure, such as an unknown command,
  // would have set both the status line and last_command.
  EXPECT_EQ(s->ui.status_message, "");
  EXPECT_EQ(s->last_command, "");
  EXPECT_EQ(doc_of(s->engine).layers.size(), layers);
}

// Automation frames run with script events off and end with them on again, unless the command itself
// switched them off.
TEST(CommandEntry, ScriptEventsPauseForOneAutomationCommand) {
  auto s = state_with({document_with({"a"})});
  s->injected_input_frame = true;
  s->engine.preferences.script_events.enabled = true;
  bool seen_off = false;
  s->services.automation_check_method = [&](std::string_view, const nlohmann::json&) -> std::optional<std::string> {
    return std::nullopt;
  };
  // This hook runs during the command, as part of its document sync, so it sees the preference
  // while it is paused. After the call it would be too late, since it is on again by then.
  s->after_document_sync = [&](AppState& st, bool) { seen_off = !st.engine.preferences.script_events.enabled; };
  const uint64_t before = s->engine.prefs_revision;
  ASSERT_TRUE(run_ui_command(*s, "layer.new.layer", nlohmann::json::object()));
  EXPECT_TRUE(seen_off);
  EXPECT_TRUE(s->engine.preferences.script_events.enabled);
  // Switching off and on again each count as a change of the preferences, hence at least two
  // revisions.
  EXPECT_GE(s->engine.prefs_revision, before + 2);

  s->services.clipboard_get_image = no_image;
  // A paste ends in a later frame than the one it began in, and the preference must be on after
  // that as well.
  ASSERT_TRUE(paste_over_frames(*s));
  EXPECT_TRUE(s->engine.preferences.script_events.enabled);

  // Here the command itself switches events off. Putting the earlier value back regardless would
  // undo the user's setting.
  ASSERT_TRUE(run_ui_command(*s, "prefs.set", {{"path", "scriptEvents.enabled"}, {"value", false}}));
  EXPECT_FALSE(s->engine.preferences.script_events.enabled);
}

TEST(CommandEntry, SelectSubjectGoesToTheSegmenterWhenItTakesIt) {
  auto s = state_with({document_with({"a"})});
  int taken = 0;
  // Counts the calls and accepts each one, since the count is above zero after the increment.
  s->start_ai_subject_selection = [&](AppState&, const nlohmann::json&) { return ++taken > 0; };
  UiCommandOutcome r = run_ui_command(*s, "select.subject", nlohmann::json::object());
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, (nlohmann::json{{"ai", true}}));
  EXPECT_EQ(taken, 1);
  // A frame driven through the control port gets the same: the window behaves as it does for a hand.
  s->injected_input_frame = true;
  (void)run_ui_command(*s, "select.subject", nlohmann::json::object());
  EXPECT_EQ(taken, 2);
  // When the segmenter declines, the engine's own Select Subject runs.
  s->start_ai_subject_selection = [](AppState&, const nlohmann::json&) { return false; };
  // The command has to succeed although the segmenter declined, and last_command shows that it
  // went the ordinary way.
  ASSERT_TRUE(run_ui_command(*s, "select.subject", nlohmann::json::object()));
  EXPECT_EQ(s->last_command, "select.subject");
}

TEST(CommandEntry, UndoDuringATransformCancelsItAndUndoesOnlyWhenNothingMoved) {
  auto s = state_with({document_with({"a"})});
  ASSERT_TRUE(run_ui_command(*s, "layer.new.layer", nlohmann::json::object()));
  const size_t layers = doc_of(s->engine).layers.size();

  s->transform_edit = new_transform_session(1, 1, {0, 0, 10, 10});
  // One corner is moved to a point that is no corner of the starting rectangle, so the session
  // counts as changed.
  s->transform_edit->quad[2] = {12, 11};
  UiCommandOutcome moved = run_ui_command(*s, "edit.undo", nlohmann::json::object());
  ASSERT_TRUE(moved);
  // The undo was spent on dropping the transform, so the document keeps the layer added above.
  EXPECT_EQ(*moved, nlohmann::json(true));
  EXPECT_FALSE(s->transform_edit);
  EXPECT_EQ(doc_of(s->engine).layers.size(), layers);

  // A fresh session with its quad untouched. There is nothing in it to take back, so the same
  // command closes it and goes on to undo the new layer.
  s->transform_edit = new_transform_session(2, 1, {0, 0, 10, 10});
  ASSERT_TRUE(run_ui_command(*s, "edit.undo", nlohmann::json::object()));
  EXPECT_FALSE(s->transform_edit);
  EXPECT_EQ(doc_of(s->engine).layers.size(), layers - 1);
}

TEST(CommandEntry, DocumentCommandsCommitARunningTransformFirst) {
  auto s = state_with({document_with({"a"})});
  std::vector<std::string> commits;
  // Stands in for the real commit. It has to drop the session itself, as the last check expects it
  // to be gone.
  s->commit_transform = [&](AppState& st) {
    commits.push_back(st.last_command);
    st.transform_edit.reset();
  };
  // View and window commands leave the document alone, and an unknown id does nothing, so none of
  // them may end the transform. A new session is set for each id so that one failure does not
  // spoil the next.
  for (std::string_view id : {"view.zoomIn", "window.toggle.layers", "no.such.command"}) {
    s->transform_edit = new_transform_session(1, 1, {0, 0, 4, 4});
    (void)run_ui_command(*s, id, nlohmann::json::object());
    EXPECT_TRUE(s->transform_edit) << id;
  }
  EXPECT_TRUE(commits.empty());
  (void)run_ui_command(*s, "layer.new.layer", nlohmann::json::object());
  // The one commit comes from the layer command, and it came once.
  EXPECT_EQ(commits.size(), 1u);
  EXPECT_FALSE(s->transform_edit);
}

// Views belong to documents, not to positions: closing the first of three documents leaves the other
// two with their own zoom and centre.
TEST(ViewSync, ViewsStayWithTheirDocuments) {
  auto s = state_with({document_with({"a"}), document_with({"b"})});
  sync_document_views(*s);
  ASSERT_EQ(s->views.size(), 2u);
  // A new document's view starts with a pending fit, which later frames have to carry out.
  EXPECT_TRUE(s->views[0].fit_pending && s->views[1].fit_pending);
  // The two zooms differ and the pending fit is off, so each view can be recognised after the list
  // changes, and a view that was made anew would show.
  s->views[0] = CanvasView{2.0f, {1, 1}, {8, 8}, false};
  s->views[1] = CanvasView{3.0f, {2, 2}, {8, 8}, false};

  engine::add_document(s->engine, document_with({"c"}));
  sync_document_views(*s);
  ASSERT_EQ(s->views.size(), 3u);
  EXPECT_EQ(s->views[0].zoom, 2.0f);
  EXPECT_EQ(s->views[1].zoom, 3.0f);
  EXPECT_TRUE(s->views[2].fit_pending);
  s->views[2].zoom = 4.0f;
  s->views[2].fit_pending = false;

  // Closing the first document shifts the others down: the view with zoom 3 moves from place 1 to
  // 0 and the one with zoom 4 from 2 to 1.
  s->engine.active_document = 0;
  ASSERT_TRUE(run_ui_command(*s, "file.close", nlohmann::json::object()));
  ASSERT_EQ(s->engine.slots.size(), 2u);
  ASSERT_EQ(s->views.size(), 2u);
  EXPECT_EQ(s->views[0].zoom, 3.0f);
  EXPECT_EQ(s->views[1].zoom, 4.0f);
  // A pending fit here would mean that a view had been replaced and its zoom was about to be lost.
  EXPECT_FALSE(s->views[0].fit_pending || s->views[1].fit_pending);
}

TEST(ViewSync, AnIdleFrameSeesNoChangeAndAnEditDoes) {
  auto s = state_with({document_with({"a"})});
  std::vector<bool> changed;
  s->after_document_sync = [&](AppState&, bool c) { changed.push_back(c); };
  sync_document_views(*s);
  sync_document_views(*s);
  ASSERT_TRUE(run_ui_command(*s, "layer.new.layer", nlohmann::json::object()));  // syncs itself
  // The first sync sees the document for the first time and reports a change, the second finds
  // nothing new, and the third is the one that the command made.
  EXPECT_EQ(changed, (std::vector<bool>{true, false, true}));
}

TEST(ViewSync, TheVectorMaskTargetNeedsALayerWithAVectorMask) {
  doc::Document d = document_with({"plain", "masked"});
  // The second layer gets a vector mask and the first does not, so changing the active layer is
  // enough to test the flag.
  d.layers[1].vector_mask.emplace();
  auto s = state_with({std::move(d)});
  engine::DocumentSlot& slot = s->engine.slots[0];
  s->vector_mask_target = true;
  slot.active_layer_id = layer_id(*slot.document, "masked");
  sync_document_views(*s);
  EXPECT_TRUE(s->vector_mask_target);
  slot.active_layer_id = layer_id(*slot.document, "plain");
  sync_document_views(*s);
  EXPECT_FALSE(s->vector_mask_target);
  // Set again because the sync above cleared it; otherwise the case without an active layer would
  // pass without testing anything.
  s->vector_mask_target = true;
  slot.active_layer_id.reset();
  sync_document_views(*s);
  EXPECT_FALSE(s->vector_mask_target);

  // Without an active document the flag keeps its value.
  s->vector_mask_target = true;
  s->engine.active_document.reset();
  sync_document_views(*s);
  EXPECT_TRUE(s->vector_mask_target);
}

}  // namespace
}  // namespace qv::ui::command_entry_test

namespace qv::ui::command_entry_test {
namespace {

// Starts a job whose work yields 7 or fails, and whose closing function ignores that output and
// answers 42. A reply of 42 therefore comes from the closing function and not from the work
// itself. The flag is captured by value because the work may run after this call has returned.
engine::CommandResult start_quick_job(engine::Engine& e, bool fail) {
  return engine::start_job(
      e, engine::JobStart{"Quick", true,
                          [fail](engine::JobProgress&) -> engine::JobMessage {
                            if (fail) return base::unexpected(engine::CommandError::failed("the job failed"));
                            return engine::JobOutput::make(7);
                          },
                          [](engine::Engine&, engine::JobOutput) -> engine::CommandResult { return nlohmann::json(42); },
                          nlohmann::json()});
}

// Jobs finish in the frame: their result answers the control request waiting for them, a failure
// shows in the status line.
TEST(JobPolling, FinishedJobsAnswerTheirWaitersAndFailuresShow) {
  for (bool fail : {false, true}) {
    auto s = state_with({document_with({"a"})});
    engine::CommandResult started = start_quick_job(s->engine, fail);
    ASSERT_TRUE(started);
    // The command's immediate answer carries the number of the job, and the waiter below is
    // registered under it.
    const uint64_t id = result_json(started)["job"].get<uint64_t>();
    // Starting the job leaves it in pending_job, so the test queues it by hand. A moved-from
    // optional still holds a value, hence the reset that follows.
    engine::queue_job(s->engine, std::move(*s->engine.jobs.pending_job));
    s->engine.jobs.pending_job.reset();
    std::vector<nlohmann::json> replies;
    // The waiter is added before the first frame runs, so the job cannot finish without it.
    s->job_waits.emplace_back(id, [&](nlohmann::json j) { replies.push_back(std::move(j)); return true; });
    (void)test::wait_until([&] { return !replies.empty(); }, [&] {
      FrameRequests r;
      // A whole frame's logic is run, not the polling alone, so this also shows that the frame
      // loop answers the waiters.
      logic_pass(*s, FrameInput{}, r);
    });
    // Exactly one reply: a waiter that stayed in the list could be answered again in a later
    // frame.
    ASSERT_EQ(replies.size(), 1u) << fail;
    EXPECT_TRUE(s->job_waits.empty());
    if (fail) {
      // A failed job still answers its waiter, with ok set to false and the same text that goes to
      // the status line.
      EXPECT_EQ(replies[0], (nlohmann::json{{"error", "the job failed"}, {"ok", false}}));
      EXPECT_EQ(s->ui.status_message, "the job failed");
      EXPECT_TRUE(s->ui.status_error);
    } else {
      EXPECT_EQ(replies[0], (nlohmann::json{{"ok", true}, {"result", 42}}));
      EXPECT_FALSE(s->ui.status_error);
    }
  }
}

}  // namespace
}  // namespace qv::ui::command_entry_test
