// A Save As made in the window while an action records is one of its steps: played on another document
// the save writes beside that document under its own name, it asks before it replaces a file there, and
// the same action run by the Batch form writes into Batch's output folder.
#include <gtest/gtest.h>
#include <imgui.h>

#include <filesystem>
#include <fstream>

#include "doc/tree.hpp"
#include "raster/surface.hpp"
#include "support/image_files.hpp"
#include "support/temp_dir.hpp"
#include "ui/client_roots.hpp"
#include "ui/dialogs/stack.hpp"
#include "ui/editor_fixture.hpp"
#include "ui/headless_frames.hpp"
#include "ui/menus/command_entry.hpp"
#include "ui/menus/key_input.hpp"
#include "ui/panels/actions/actions_list.hpp"
#include "ui/shell/menu_items.hpp"
#include "ui/shell/router.hpp"

namespace qv::ui::recorded_save_playback_test {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

std::vector<char> bytes_of(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// The document a saved file holds; an empty one when it does not open.
doc::Document reopen(const std::string& path) {
  std::optional<doc::Document> d = test::open_saved_document(path);
  EXPECT_TRUE(d) << path;
  return d ? std::move(*d) : doc::Document{};
}

// Clicks the button the last frame drew for the top dialog: "ok" or "cancel".
void click_dialog_button(testing::HeadlessFrames& h, const char* which) {
  AppState& s = *h.state;
  ASSERT_FALSE(s.dialogs.empty());
  const std::string id = "dialog." + std::to_string(s.dialogs.back().id) + "." + which;
  for (int i = 0; i < 3 && !s.widget_rects.contains(id); ++i) h.frame();
  ASSERT_TRUE(s.widget_rects.contains(id)) << id;
  h.click(s.widget_rects.at(id));
  h.frame();
}

// A second document of its own file in `folder`, active.
void open_second(AppState& s, const std::string& path) {
  doc::Document other = test::picture(200, 100, {0.2f, 0.8f, 0.4f, 1}, "cat.png");
  const doc::LayerId layer = other.layers[0].id;
  const size_t at = engine::add_document(s.engine, std::move(other), path);
  s.engine.active_document = at;
  s.engine.slots[at].active_layer_id = layer;
  s.engine.slots[at].selected_layers = {layer};
  sync_document_views(s);
}

TEST(RecordedSave, AWindowSaveAsPlaysBesideTheOtherDocumentAndAsksBeforeReplacing) {
  test::TempDir dir;
  fs::create_directories(dir.path / "shoot");
  fs::create_directories(dir.path / "pets");
  testing::HeadlessFrames h(testing::painted_editor(120, 90, {0, 0, 60, 45}), 1280, 800);
  AppState& s = *h.state;
  s.engine.slots[0].path = dir / "shoot/first.png";

  // Record: Image Size, Unsharp Mask, then Save As JPEG in the window's own Save browser.
  s.actions.push_back({"Half, sharpen, JPEG", {}});
  s.action_recording = ActionRecording{0, s.engine.command_log.size()};
  ASSERT_TRUE(run_ui_command(s, "image.imageSize", {{"width", 60}, {"height", 45}, {"resample", "bicubic"}}));
  ASSERT_TRUE(run_ui_command(s, "filter.sharpen.unsharpMask", {{"amount", 80}, {"radius", 1.0}, {"threshold", 0}}));
  ASSERT_TRUE(activate_menu_command(s, "file.saveAs", json::object()));
  ASSERT_TRUE(s.file_dialog);
  s.file_dialog->folder = (dir.path / "shoot").string();
  s.file_dialog->name = "first.jpg";
  for (int i = 0; i < 3; ++i) h.frame();
  h.press_return();
  for (int i = 0; i < 3; ++i) h.frame();
  ASSERT_FALSE(s.file_dialog) << s.ui.status_message;
  const std::string first = dir / "shoot/first.jpg";
  ASSERT_TRUE(fs::is_regular_file(first)) << s.ui.status_message;
  stop_action_recording(s);
  ASSERT_EQ(s.actions[0].steps.size(), 3u);
  EXPECT_EQ(s.actions[0].steps[2].first, "file.saveAs");
  EXPECT_EQ(s.actions[0].steps[2].second["path"], first);
  const std::vector<char> first_bytes = bytes_of(first);

  // Played on another document: its own name, beside its own file, at the recorded size.
  open_second(s, dir / "pets/cat.png");
  play_action(s, 0);
  for (int i = 0; i < 3 && s.action_playback; ++i) h.frame();
  EXPECT_EQ(s.ui.status_message, "Played 3 steps");
  const std::string cat = dir / "pets/cat.jpg";
  ASSERT_TRUE(fs::is_regular_file(cat));
  EXPECT_EQ(reopen(cat).width, 60u);
  EXPECT_EQ(s.engine.slots[1].path, cat);
  EXPECT_FALSE(s.engine.slots[1].modified());
  EXPECT_EQ(bytes_of(first), first_bytes) << "the recorded document's file is left alone";
  EXPECT_EQ(s.ui.recent_files.front(), cat) << "the window's save did what follows a save";

  // Played again, cat.jpg is there: the playback asks, writes nothing while it waits, and Cancel stops it.
  const std::vector<char> cat_bytes = bytes_of(cat);
  const size_t log = s.engine.command_log.size();
  play_action(s, 0);
  ASSERT_TRUE(s.action_playback);
  ASSERT_FALSE(s.dialogs.empty());
  EXPECT_TRUE(is_playback_replace_question(s.dialogs.back().fields));
  EXPECT_EQ(s.dialogs.back().fields["__replace"], json::array({cat}));
  for (int i = 0; i < 3; ++i) h.frame();
  EXPECT_TRUE(s.action_playback) << "still waiting for the answer";
  EXPECT_EQ(bytes_of(cat), cat_bytes);
  click_dialog_button(h, "cancel");
  h.frame();
  EXPECT_FALSE(s.action_playback);
  EXPECT_EQ(s.ui.status_message, "Playback stopped at step 3 (file.saveAs): cancelled");
  EXPECT_EQ(bytes_of(cat), cat_bytes);
  EXPECT_EQ(s.engine.command_log.size(), log + 2) << "the steps before the save ran";

  // Replace writes it and the playback ends.
  play_action(s, 0);
  ASSERT_TRUE(s.action_playback);
  click_dialog_button(h, "ok");
  for (int i = 0; i < 3 && s.action_playback; ++i) h.frame();
  EXPECT_FALSE(s.action_playback);
  EXPECT_EQ(s.ui.status_message, "Played 3 steps");
  ASSERT_FALSE(s.engine.command_log.empty());
  EXPECT_EQ(s.engine.command_log.back().id, "file.saveAs");
  EXPECT_EQ(s.engine.command_log.back().params["path"], cat);
  EXPECT_EQ(s.engine.command_log.back().params["overwrite"], true);
  EXPECT_EQ(reopen(cat).height, 45u);

  // The same action run by the Batch form over a folder: each result is in Batch's output folder, under
  // the input's name, in the recorded format, and nothing is written beside the inputs.
  test::TempDir in, out;
  (void)test::write_picture(in / "dog.png", 80, 40, {1, 0, 0, 1});
  (void)test::write_picture(in / "owl.png", 40, 40, {0, 0, 1, 1});
  s.selected_action = 0;
  MenuAnswer form = activate_menu_command(s, "file.automate.batch", json::object());
  ASSERT_TRUE(form) << form.error();
  ASSERT_FALSE(s.dialogs.empty());
  json& fields = s.dialogs.back().fields;
  fields["input"] = in.path.string();
  fields["output"] = out.path.string();
  for (int i = 0; i < 2; ++i) h.frame();
  EXPECT_TRUE(s.widget_rects.contains("qv-batch-format-by-action")) << "the format is the action's saves'";
  click_dialog_button(h, "ok");
  for (int i = 0; i < 200 && !fs::exists(out / "owl.jpg"); ++i) h.frame();
  for (int i = 0; i < 3; ++i) h.frame();
  EXPECT_EQ(reopen(out / "dog.jpg").width, 60u);
  EXPECT_EQ(reopen(out / "owl.jpg").height, 45u);
  EXPECT_FALSE(fs::exists(out / "dog.png"));
  EXPECT_FALSE(fs::exists(in / "dog.jpg"));
  EXPECT_EQ(s.ui.status_message, "Batch wrote 2 files to " + out.path.string()) << s.ui.status_message;
}

// A playback a control client's gesture started is the client's in every frame: the save after a step
// that ran as a job is judged as the client's own gesture would be (here refused), not run as the
// window's because the frame that runs it brought no injected events.
TEST(RecordedSave, AClientsPlaybackJudgesTheStepsAfterAJob) {
  test::TempDir dir;
  auto editor = testing::painted_editor(120, 90, {0, 0, 60, 45});
  editor->background_jobs = true;
  testing::HeadlessFrames h(std::move(editor), 1280, 800);
  AppState& s = *h.state;
  std::vector<std::string> judged;
  s.services.automation_check_method = [&](std::string_view id, const json&) -> std::optional<std::string> {
    judged.emplace_back(id);
    if (id.starts_with("file.")) return std::string("refused: file access goes through the automation roots");
    return std::nullopt;
  };
  s.actions.push_back({"Half, copy", {{"image.imageSize", {{"width", 60}, {"height", 45}}},
                                      {"file.saveACopy", {{"path", dir / "copy.png"}}}}});
  s.injected_input_frame = true;  // as in the frame of the client's click on Play
  play_action(s, 0);
  s.injected_input_frame = false;
  ASSERT_TRUE(s.action_playback) << s.ui.status_message << " (waiting for Image Size's job)";
  for (int i = 0; i < 600 && s.action_playback; ++i) h.frame();
  EXPECT_FALSE(s.action_playback);
  EXPECT_EQ(s.ui.status_message,
            "Step 2 (file.saveACopy) failed: refused: file access goes through the automation roots");
  EXPECT_FALSE(fs::exists(dir / "copy.png"));
  EXPECT_EQ(judged, (std::vector<std::string>{"image.imageSize", "file.saveACopy"}));
}

// A playback a control client started saves as the client would: the recorded Save As names its file
// after the played document, beside that document's own file when it lies beneath the write root, and
// writes it there (asking before it replaces it, as for the person at the window); a document whose file
// lies elsewhere is not saved beside it, and nothing is written outside the write root. The save runs in
// a later frame than the click on Play, after the job of the step before it.
TEST(RecordedSave, AClientsPlaybackSavesBeneathTheWriteRootOnly) {
  test::TempDir dir;
  for (const char* d : {"in", "out/pets", "away", "shoot"}) fs::create_directories(dir.path / d);
  const testing::ClientRoots roots(dir / "in", dir / "out");
  const std::string out = fs::canonical(dir.path / "out").string();
  auto editor = testing::painted_editor(120, 90, {0, 0, 60, 45});
  editor->background_jobs = true;
  testing::HeadlessFrames h(std::move(editor), 1280, 800);
  AppState& s = *h.state;
  roots.install(s.services);
  // Recorded by the person at the window, in a folder of theirs.
  s.actions.push_back({"Half, JPEG", {{"image.imageSize", {{"width", 60}, {"height", 45}}},
                                      {"file.saveAs", {{"path", dir / "shoot/first.jpg"}, {"tiffCompression", "deflate"}}}}});
  const auto play_as_client = [&] {
    s.injected_input_frame = true;  // as in the frame of the client's click on Play
    play_action(s, 0);
    s.injected_input_frame = false;
    for (int i = 0; i < 600 && s.action_playback && s.dialogs.empty(); ++i) h.frame();
  };

  open_second(s, out + "/pets/cat.png");
  play_as_client();
  EXPECT_FALSE(s.action_playback);
  EXPECT_EQ(s.ui.status_message, "Played 2 steps");
  const std::string cat = dir / "out/pets/cat.jpg";
  ASSERT_TRUE(fs::is_regular_file(cat));
  EXPECT_EQ(reopen(cat).width, 60u);
  EXPECT_EQ(s.engine.command_log.back().params["path"], out + "/pets/cat.jpg");
  EXPECT_EQ(s.engine.slots[1].path, "pets/cat.jpg") << "named as the client names it";
  EXPECT_TRUE(s.ui.recent_files.empty()) << "a client's save is no file of the user's";

  // Again: the file is there, so the playback asks, and the client's Replace writes it.
  const std::vector<char> cat_bytes = bytes_of(cat);
  play_as_client();
  ASSERT_TRUE(s.action_playback);
  ASSERT_FALSE(s.dialogs.empty());
  EXPECT_TRUE(is_playback_replace_question(s.dialogs.back().fields));
  EXPECT_EQ(bytes_of(cat), cat_bytes);
  click_dialog_button(h, "ok");
  for (int i = 0; i < 600 && s.action_playback; ++i) h.frame();
  EXPECT_EQ(s.ui.status_message, "Played 2 steps");
  EXPECT_EQ(reopen(cat).height, 45u);
  EXPECT_EQ(s.engine.command_log.back().params["overwrite"], true);

  // On a document of the person's, outside the roots: refused, nothing beside it.
  open_second(s, dir / "away/dog.png");
  play_as_client();
  EXPECT_FALSE(s.action_playback);
  EXPECT_TRUE(s.ui.status_message.starts_with(
      "Step 2 (file.saveAs) failed: automation command `file.saveAs`: parameter `path` must name a file beneath "
      "the automation write root: automation path rejected: absolute paths are not allowed"))
      << s.ui.status_message;
  EXPECT_TRUE(fs::is_empty(dir.path / "away"));
  EXPECT_TRUE(fs::is_empty(dir.path / "shoot"));
  EXPECT_TRUE(fs::is_empty(dir.path / "in"));
  EXPECT_EQ(std::distance(fs::recursive_directory_iterator(dir.path / "out"), fs::recursive_directory_iterator()), 2)
      << "pets and pets/cat.jpg";
}

}  // namespace
}  // namespace qv::ui::recorded_save_playback_test
