// Opening from the interface through the platform's importer, saving through the catalogue's save
// commands into real files, and the recent-files list.

#include "ui/shell/file_open.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <thread>

#include "codecs/image/codec.hpp"
#include "codecs/image/decoded_image.hpp"
#include "i18n/i18n.hpp"
#include "support/engine_fixture.hpp"
#include "support/image_files.hpp"
#include "support/temp_dir.hpp"
#include "support/tiff_tags.hpp"
#include "ui/canvas/view/central.hpp"
#include "ui/client_roots.hpp"
#include "ui/dialogs/close_prompt/close_guard.hpp"
#include "ui/menus/command_entry.hpp"
#include "ui/panels/actions/actions_list.hpp"
#include "ui/shell/router.hpp"

namespace qv::ui::file_open_test {
namespace {

using namespace engine::testing;

namespace fs = std::filesystem;

struct Fixture {
  std::unique_ptr<AppState> s = new_app_state(commands::new_full_engine(), PlatformServices{});
  std::vector<std::string> imported;
  std::vector<std::string> suggestions;
  std::optional<std::string> dialog_answer;
  test::TempDir out;  // where the saves write

  Fixture() {
    s->background_jobs = false;
    s->services.import_document = [this](std::string_view name, std::span<const uint8_t> bytes, const prefs::RawDefaults&)
        -> base::expected<std::pair<doc::Document, std::vector<std::string>>, std::string> {
      imported.emplace_back(name);
      if (!bytes.empty() && bytes[0] == 'X') return base::unexpected(std::string("not an image"));
      return std::make_pair(document_with({"a"}), std::vector<std::string>{});
    };
    s->services.pick_save_path = [this](std::string_view suggested) {
      suggestions.emplace_back(suggested);
      return dialog_answer;
    };
  }
};

bool wrote(const std::string& path) { return fs::is_regular_file(path) && fs::file_size(path) > 0; }

// The note a save to a flat format gives a document of `layers` layers.
std::string flattened_note(size_t layers) {
  return std::to_string(layers) + " layer(s) flattened; layers, masks and blend modes are not kept";
}

// The Compression entry of a TIFF file the save wrote.
uint16_t tiff_compression_tag(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return test::tiff_compression_of({std::istreambuf_iterator<char>(in), {}});
}

void put_file(const std::string& path, std::string_view text) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_TRUE(f);
  std::fwrite(text.data(), 1, text.size(), f);
  std::fclose(f);
}

TEST(FileOpen, ExtensionsOfPaths) {
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {"/x/Photo.PSD", "psd"}, {"/x/.hidden", std::nullopt}, {"/x/README", std::nullopt},
      {"/x/..", std::nullopt}, {"/x/a.tar.GZ", "gz"},       {"/x/dir/", std::nullopt},
      {"C:\\x\\B.Abr", "abr"}};
  for (const auto& [path, ext] : cases) EXPECT_EQ(open_extension(path), ext) << path;
}

TEST(FileOpen, CommandLineFilesOpenAndFailuresNameTheFile) {
  Fixture f;
  test::TempDir dir;
  put_file(dir / "one.png", "ok");
  put_file(dir / "bad.png", "X");
  const size_t opened = open_paths(*f.s, {dir / "one.png", dir / "missing.png", dir / "bad.png"});
  EXPECT_EQ(opened, 1u);
  ASSERT_EQ(f.s->engine.slots.size(), 1u);
  EXPECT_EQ(f.s->engine.slots[0].path, dir / "one.png");
  EXPECT_EQ(f.s->ui.recent_files, std::vector<std::string>{dir / "one.png"});
  // The two jobs may end in either order: the failure is in the notices.
  const auto& notices = f.s->ui.notices;
  EXPECT_TRUE(std::any_of(notices.begin(), notices.end(), [](const Notice& n) {
    return n.flag && n.title == "Couldn't open bad.png: not an image";
  }));
  ASSERT_EQ(f.s->ui.notices.size(), 2u);
  EXPECT_TRUE(f.s->ui.notices[0].title.starts_with("Couldn't open missing.png: " + (dir / "missing.png") + ": "));
  EXPECT_TRUE(f.s->ui.notices[0].flag);
}

TEST(FileOpen, OnlyTheThreeNewestNoticesRemain) {
  Fixture f;
  for (const char* name : {"1", "2", "3", "4"}) report_open_failure(*f.s, name, "gone");
  ASSERT_EQ(f.s->ui.notices.size(), 3u);
  EXPECT_EQ(f.s->ui.notices.front().title, "Couldn't open 2: gone");
  EXPECT_EQ(f.s->ui.notices.back().title, "Couldn't open 4: gone");
}

TEST(FileOpen, BytesOpenWithoutAPathAndDroppedItemsWithoutANameAreDropped) {
  Fixture f;
  ASSERT_TRUE(open_document_bytes(*f.s, "clip.png", {'o'}));
  EXPECT_FALSE(f.s->engine.slots[0].path);
  EXPECT_EQ(f.s->ui.status_message, "Opened clip.png");
  EXPECT_FALSE(f.s->ui.status_error);
  EXPECT_TRUE(f.s->ui.recent_files.empty());

  open_dropped_items(*f.s, {DroppedItem{"", [] { return base::expected<std::vector<uint8_t>, std::string>(base::unexpected(std::string("no data"))); }},
                            DroppedItem{"relative.png", [] { return base::expected<std::vector<uint8_t>, std::string>(std::vector<uint8_t>{'o'}); }}});
  ASSERT_EQ(f.s->engine.slots.size(), 2u);
  EXPECT_FALSE(f.s->engine.slots[1].path);
  EXPECT_EQ(f.s->ui.notices.back().title, "Couldn't open dropped: no data");
  EXPECT_EQ(f.imported.back(), "relative.png");
}

TEST(FileOpen, WithoutAnImporterNothingOpens) {
  Fixture f;
  f.s->services.import_document = nullptr;
  OpenResult r = open_document_bytes(*f.s, "a.png", {'o'});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "no importer configured");
  EXPECT_TRUE(f.s->engine.slots.empty());
}

TEST(SaveFromMenu, TheDialogSuggestsAPsdNameAndACancelKeepsTheChanges) {
  Fixture f;
  engine::add_document(f.s->engine, document_with({"a"}));
  engine::DocumentSlot& slot = f.s->engine.slots[0];
  auto d = std::make_shared<doc::Document>(*slot.document);
  d->name = "holiday.final.png";
  slot.document = d;
  slot.revision = 5;
  SaveResult r = save_from_menu(*f.s, std::nullopt);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "cancelled");
  EXPECT_EQ(f.suggestions, std::vector<std::string>{"holiday.final.psd"});
  EXPECT_TRUE(slot.modified());
  EXPECT_TRUE(fs::is_empty(f.out.path));

  EXPECT_TRUE(document_tab_label(*f.s, 0).starts_with("holiday.final.png @ ")) << document_tab_label(*f.s, 0);
  const std::string holiday = f.out / "holiday.psd";
  f.dialog_answer = holiday;
  r = save_from_menu(*f.s, std::nullopt);
  ASSERT_TRUE(r) << r.error();
  // The tab and the document's window go by the file saved to.
  EXPECT_TRUE(document_tab_label(*f.s, 0).starts_with("holiday.psd @ ")) << document_tab_label(*f.s, 0);
  EXPECT_EQ(document_shown_name(slot), "holiday.psd");
  EXPECT_EQ(r->path, holiday);
  EXPECT_TRUE(wrote(holiday));
  EXPECT_FALSE(slot.modified());
  EXPECT_EQ(slot.path, holiday);
  EXPECT_EQ(f.s->ui.status_message, "Saved " + holiday);
  // With a file of its own, the dialog proposes that file.
  slot.revision = 6;
  (void)save_from_menu(*f.s, std::nullopt);
  EXPECT_EQ(f.suggestions.back(), holiday);
}

// A save to a flat image is the save the user asked for: the changes count as saved, and the close
// prompt's Save of a document opened from a PNG writes it and lets the document close (it asked again
// and again when a flat file left the document modified).
TEST(SaveFromMenu, AFlatSaveCountsAsSavedAndThePromptsSaveCloses) {
  Fixture f;
  engine::add_document(f.s->engine, document_with({"a", "b"}));
  engine::DocumentSlot& slot = f.s->engine.slots[0];
  slot.revision = 3;
  const std::string flat = f.out / "flat.png";
  SaveResult r = save_from_menu(*f.s, flat);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->notes, std::vector<std::string>{flattened_note(2)});
  EXPECT_TRUE(wrote(flat));
  EXPECT_EQ(slot.path, flat);
  EXPECT_FALSE(slot.modified());
  EXPECT_TRUE(document_tab_label(*f.s, 0).starts_with("flat.png @ ")) << document_tab_label(*f.s, 0);
  EXPECT_EQ(f.s->ui.notices.back().title, "Saved flat.png with 1 warning");
  EXPECT_EQ(f.s->ui.status_message, "Saved flat.png: " + flattened_note(2));

  // Changed again, then closed: the prompt names the file, and its Save (through the Save dialog, the
  // file being flat) writes it and closes the document.
  slot.revision = 4;
  ASSERT_TRUE(activate_menu_command(*f.s, "file.close", nlohmann::json::object()));
  EXPECT_EQ(pending_close_names(*f.s), std::vector<std::string>{"flat.png"});
  f.dialog_answer = flat;
  const auto saves = [&] {
    return std::count_if(f.s->engine.command_log.begin(), f.s->engine.command_log.end(),
                         [](const engine::CommandLogEntry& e) { return e.id == "file.saveAs"; });
  };
  const auto saved_before = saves();
  resolve_pending_close(*f.s, CloseChoice::Save);
  EXPECT_EQ(f.suggestions.back(), flat);
  EXPECT_TRUE(wrote(flat));
  EXPECT_EQ(saves(), saved_before + 1) << "written again";
  EXPECT_FALSE(f.s->pending_close) << "the prompt does not ask again";
  EXPECT_TRUE(f.s->engine.slots.empty() || !f.s->engine.slots[0].document) << "the document closed";
}

// The warnings of an open or a save in the interface language, with the plural form the count takes;
// the first note comes whole, the rest only in the notice.
TEST(ReportOpenNotes, StatusAndNoticeInTheInterfaceLanguage) {
  struct Case {
    const char* language;
    size_t notes;
    const char* status;
    const char* notice;
  };
  const Case cases[] = {
      {"en", 1, "Saved a.png: n0", "Saved a.png with 1 warning"},
      {"en", 2, "Saved a.png with 2 warnings: n0 \u2026", "Saved a.png with 2 warnings"},
      {"es", 1, "Saved a.png: n0", "Saved a.png con 1 advertencia"},
      {"ru", 2, "Saved a.png, 2 предупреждения: n0 \u2026", "Saved a.png, 2 предупреждения"},
      {"ru", 5, "Saved a.png, 5 предупреждений: n0 \u2026", "Saved a.png, 5 предупреждений"},
      {"ru", 21, "Saved a.png, 21 предупреждение: n0 \u2026", "Saved a.png, 21 предупреждение"},
      {"ja", 3, "Saved a.png（警告 3 件）: n0 \u2026", "Saved a.png（警告 3 件）"},
  };
  for (const Case& c : cases) {
    Fixture f;
    std::vector<std::string> notes;
    for (size_t i = 0; i < c.notes; ++i) notes.push_back("n" + std::to_string(i));
    i18n::set_language(*i18n::language_from_code(c.language));
    f.s->ui.status_error = true;  // an earlier failure's colour
    report_open_notes(*f.s, i18n::name_phrase("Saved a.png"), notes);
    i18n::set_language(i18n::english());
    SCOPED_TRACE(std::string(c.language) + " " + std::to_string(c.notes));
    EXPECT_EQ(f.s->ui.status_message, c.status);
    // A success with notes is information, shown in the normal colour, also after an error.
    EXPECT_FALSE(f.s->ui.status_error);
    ASSERT_FALSE(f.s->ui.notices.empty());
    EXPECT_EQ(f.s->ui.notices.back().title, c.notice);
    EXPECT_EQ(f.s->ui.notices.back().detail, notes);
  }
  // A name that looks like a placeholder is shown as it stands; no notes add nothing.
  Fixture f;
  report_open_notes(*f.s, i18n::name_phrase("Saved {note}.png"), {"flattened"});
  EXPECT_EQ(f.s->ui.status_message, "Saved {note}.png: flattened");
  const size_t notices = f.s->ui.notices.size();
  report_open_notes(*f.s, i18n::name_phrase("Saved b.png"), {});
  EXPECT_EQ(f.s->ui.notices.size(), notices);
  // The save's own message is translated as well.
  engine::add_document(f.s->engine, document_with({"a", "b"}));
  i18n::set_language(*i18n::language_from_code("es"));
  ASSERT_TRUE(save_from_menu(*f.s, f.out / "flat.png"));
  i18n::set_language(i18n::english());
  EXPECT_EQ(f.s->ui.status_message, "Guardado flat.png: " + flattened_note(2));
  EXPECT_EQ(f.s->ui.notices.back().title, "Guardado flat.png con 1 advertencia");
}

// A save that cannot write, or would write over a file nobody agreed to replace, changes nothing: the
// document keeps its changes and its file, and the file there keeps its bytes.
TEST(SaveFromMenu, FailuresAndUnaskedReplacementsChangeNothing) {
  Fixture f;
  engine::add_document(f.s->engine, document_with({"a"}));
  engine::DocumentSlot& slot = f.s->engine.slots[0];
  slot.revision = 2;
  put_file(f.out / "plain", "a file, no folder");
  const std::string nowhere = f.out / "plain/a.psd";
  SaveResult r = save_from_menu(*f.s, nowhere);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().starts_with(nowhere + ": ")) << r.error();
  EXPECT_TRUE(slot.modified());
  EXPECT_FALSE(slot.path);
  EXPECT_TRUE(f.s->ui.status_error);

  const std::string there = f.out / "there.png";
  put_file(there, "keep");
  r = save_from_menu(*f.s, there);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().find("would replace 1 existing file: " + there) != std::string::npos) << r.error();
  EXPECT_EQ(fs::file_size(there), 4u);
  EXPECT_TRUE(slot.modified());
  EXPECT_FALSE(save_copy_to(*f.s, there));
  EXPECT_EQ(fs::file_size(there), 4u);
  // Agreed to, as the file dialog asks: replaced.
  ASSERT_TRUE(save_from_menu(*f.s, there, codecs::TiffCompression::Deflate, true));
  EXPECT_GT(fs::file_size(there), 4u);
  EXPECT_FALSE(slot.modified());
  f.s->engine.active_document.reset();
  EXPECT_EQ(save_from_menu(*f.s, f.out / "b.psd").error(), "no document");
}

// The window's saves are the catalogue's Save As and Save a Copy: the engine logs each with its path
// and options, PSD, PSB and TIFF files go straight into the file, and a TIFF takes the compression the
// save names.
TEST(SaveFromMenu, SavesRunAsLoggedCommandsWithTheirOptions) {
  Fixture f;
  engine::add_document(f.s->engine, document_with({"a"}));
  const size_t log = f.s->engine.command_log.size();
  for (const char* name : {"a.psd", "B.PSB", "c.qvdoc", "d.png"}) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(save_from_menu(*f.s, f.out / name));
    EXPECT_TRUE(wrote(f.out / name));
  }
  ASSERT_TRUE(save_from_menu(*f.s, f.out / "f.tiff", codecs::TiffCompression::None));
  ASSERT_TRUE(save_copy_to(*f.s, f.out / "g.tif", codecs::TiffCompression::PackBits));
  EXPECT_EQ(tiff_compression_tag(f.out / "f.tiff"), 1);
  EXPECT_EQ(tiff_compression_tag(f.out / "g.tif"), 32773);
  EXPECT_EQ(f.s->engine.slots[0].path, f.out / "f.tiff") << "a copy leaves the document's file as it was";
  const auto& entries = f.s->engine.command_log;
  ASSERT_EQ(entries.size(), log + 6);
  EXPECT_EQ(entries[log].id, "file.saveAs");
  EXPECT_EQ(entries[log].params, (nlohmann::json{{"path", f.out / "a.psd"}, {"tiffCompression", "deflate"}}));
  EXPECT_EQ(entries[log + 4].params["tiffCompression"], "none");
  EXPECT_EQ(entries[log + 5].id, "file.saveACopy");
  EXPECT_EQ(entries[log + 5].params, (nlohmann::json{{"path", f.out / "g.tif"}, {"tiffCompression", "packBits"}}));
}

TEST(SaveForAutomation, WritesBackOnlyToALayeredFileOfItsOwn) {
  Fixture f;
  std::vector<std::string> through_root;
  f.s->services.automation_save_document = [&](const doc::Document&, std::string_view p, codecs::TiffCompression,
                                                 format::StoreCache*)
      -> base::expected<std::vector<std::string>, std::string> {
    through_root.emplace_back(p);
    return std::vector<std::string>{};
  };
  engine::add_document(f.s->engine, document_with({"a"}), std::string("/in/photo.png"));
  SaveResult r = save_for_automation(*f.s, std::nullopt);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().starts_with("pass `path`"));
  ASSERT_TRUE(save_for_automation(*f.s, "/root/photo.psd"));
  EXPECT_EQ(through_root, std::vector<std::string>{"/root/photo.psd"});
  EXPECT_TRUE(fs::is_empty(f.out.path));
  EXPECT_EQ(f.s->engine.slots[0].path, "/root/photo.psd");
  ASSERT_TRUE(save_for_automation(*f.s, std::nullopt));
  EXPECT_EQ(through_root.back(), "/root/photo.psd");
  f.s->services.automation_save_document = nullptr;
  EXPECT_EQ(save_for_automation(*f.s, std::nullopt).error(), "automation write authority is not configured");
}

TEST(RecentFiles, MostRecentFirstWithinTheLimit) {
  Fixture f;
  prefs::FileHandling& fh = f.s->engine.preferences.file_handling;
  fh.recent_files = {"/a", "/b", "/c", "/d"};
  remember_recent_file(*f.s, "/c");
  EXPECT_EQ(fh.recent_files, (std::vector<std::string>{"/c", "/a", "/b", "/d"}));
  remember_recent_file(*f.s, "/C");  // letter case makes another file
  EXPECT_EQ(fh.recent_files.size(), 5u);

  fh.recent_file_count = 3;
  fh.recent_files = {"/1", "/2", "/3"};
  const uint64_t before = f.s->engine.prefs_revision;
  remember_recent_file(*f.s, "/4");
  EXPECT_EQ(fh.recent_files, (std::vector<std::string>{"/4", "/1", "/2"}));
  EXPECT_EQ(f.s->ui.recent_files, fh.recent_files);
  EXPECT_GT(f.s->engine.prefs_revision, before);

  fh.recent_file_count = 500;
  fh.recent_files.clear();
  for (int i = 0; i < 120; ++i) remember_recent_file(*f.s, "/f" + std::to_string(i));
  EXPECT_EQ(fh.recent_files.size(), 100u);
  EXPECT_EQ(fh.recent_files.front(), "/f119");
}

TEST(RecentFiles, RefreshShortensOnlyTheInterfacesCopyAndClearEmptiesBoth) {
  Fixture f;
  prefs::FileHandling& fh = f.s->engine.preferences.file_handling;
  fh.recent_files = {"/a", "/b", "/c", "/d"};
  refresh_recent_files(*f.s);
  EXPECT_EQ(f.s->ui.recent_files.size(), 4u);
  fh.recent_file_count = 2;
  refresh_recent_files(*f.s);
  EXPECT_EQ(f.s->ui.recent_files, (std::vector<std::string>{"/a", "/b"}));
  EXPECT_EQ(fh.recent_files.size(), 4u);
  clear_recent_files(*f.s);
  EXPECT_TRUE(f.s->ui.recent_files.empty());
  EXPECT_TRUE(fh.recent_files.empty());
}

TEST(OpenForAutomation, OpensWithScriptEventsHeldOffAndRecordsTheName) {
  Fixture f;
  f.s->engine.preferences.script_events.enabled = true;
  bool off_while_reading = false;
  auto inner = f.s->services.import_document;
  f.s->services.import_document = [&](std::string_view n, std::span<const uint8_t> b, const prefs::RawDefaults& r) {
    off_while_reading = !f.s->engine.preferences.script_events.enabled;
    return inner(n, b, r);
  };
  const std::vector<uint8_t> bytes{'o'};
  ASSERT_TRUE(open_for_automation(*f.s, "shot.png", bytes));
  EXPECT_TRUE(off_while_reading);
  EXPECT_TRUE(f.s->engine.preferences.script_events.enabled);
  EXPECT_EQ(f.s->engine.slots[0].path, "shot.png");
  EXPECT_EQ(f.s->views.size(), 1u);
  const std::vector<uint8_t> bad{'X'};
  EXPECT_EQ(open_for_automation(*f.s, "x.png", bad).error(), "not an image");
  EXPECT_TRUE(f.s->engine.preferences.script_events.enabled);
  EXPECT_EQ(f.s->engine.slots.size(), 1u);
}

// A Save As that a control client's gestures confirm in the window's browser is the client's own
// "file.saveAs": the engine logs it and a recording keeps it, it writes beneath the write root only, and
// the file it wrote is the document's own from then on, by the name the client gives it, which app.save
// without a path writes again there (a document's file outside the roots stays out of reach).
TEST(FileDialogs, AClientsSaveAsBrowserRunsTheSaveAsCommandBeneathTheWriteRoot) {
  test::TempDir dir;
  for (const char* d : {"in", "out", "away"}) fs::create_directories(dir.path / d);
  const testing::ClientRoots roots(dir / "in", dir / "out");
  const std::string out = fs::canonical(dir.path / "out").string();
  Fixture f;
  AppState& s = *f.s;
  s.services.pick_save_path = nullptr;
  roots.install(s.services);
  engine::add_document(s.engine, document_with({"a", "b"}));
  s.actions.push_back({"Keep layered", {}});
  s.action_recording = ActionRecording{0, s.engine.command_log.size()};
  const auto confirm = [&](const std::string& chosen) {
    show_save_dialog(s);
    ASSERT_TRUE(s.file_dialog);
    s.client_gestures = true;
    s.file_dialog->chosen = chosen;
    FrameRequests r;
    logic_pass(s, FrameInput{}, r);
    s.client_gestures = false;
    EXPECT_FALSE(s.file_dialog);
  };

  confirm(dir / "away/x.psd");
  EXPECT_TRUE(s.ui.status_error);
  EXPECT_NE(s.ui.status_message.find("outside the automation write root"), std::string::npos) << s.ui.status_message;
  const size_t log = s.engine.command_log.size();
  confirm(dir / "out/kept.psd");
  EXPECT_FALSE(s.ui.status_error) << s.ui.status_message;
  EXPECT_EQ(s.ui.status_message, "Saved kept.psd");
  ASSERT_TRUE(wrote(dir / "out/kept.psd"));
  ASSERT_EQ(s.engine.command_log.size(), log + 1);
  EXPECT_EQ(s.engine.command_log.back().id, "file.saveAs");
  const nlohmann::json saved_as{{"path", out + "/kept.psd"}, {"tiffCompression", "deflate"}};
  EXPECT_EQ(s.engine.command_log.back().params, saved_as);
  stop_action_recording(s);
  ASSERT_EQ(s.actions[0].steps.size(), 1u);
  EXPECT_EQ(s.actions[0].steps[0], std::make_pair(std::string("file.saveAs"), saved_as));
  EXPECT_EQ(s.engine.slots[0].path, "kept.psd") << "named as the client names it, as app.save leaves it";
  EXPECT_FALSE(s.engine.slots[0].modified());
  EXPECT_TRUE(s.ui.recent_files.empty()) << "a client's save is no file of the user's";

  // Changed, then saved without a path: written back to that file through the write root, named as the
  // client names it.
  const auto layers_in = [&] {
    std::optional<doc::Document> d = test::open_saved_document(dir / "out/kept.psd");
    return d ? d->layers.size() : size_t{0};
  };
  const size_t layers = layers_in();
  ASSERT_GT(layers, 0u);
  ASSERT_TRUE(run_ui_command(s, "layer.new.layer", nlohmann::json::object()));
  ASSERT_TRUE(s.engine.slots[0].modified());
  SaveResult again = save_for_automation(s, std::nullopt);
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(again->path, "kept.psd");
  EXPECT_FALSE(s.engine.slots[0].modified());
  EXPECT_EQ(layers_in(), layers + 1);
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path / "out"), fs::directory_iterator()), 1);

  // The person at the window saving it writes that file too, not one of that name in the working folder.
  const fs::path stray = fs::current_path() / "kept.psd";
  ASSERT_FALSE(fs::exists(stray));
  ASSERT_TRUE(run_ui_command(s, "layer.new.layer", nlohmann::json::object()));
  const auto person = activate_menu_command(s, "file.save", nlohmann::json::object());
  const bool strayed = fs::exists(stray);
  fs::remove(stray);
  ASSERT_TRUE(person) << person.error();
  EXPECT_FALSE(strayed);
  EXPECT_EQ(layers_in(), layers + 2);
  EXPECT_EQ(s.engine.slots[0].path, out + "/kept.psd");
  EXPECT_FALSE(s.engine.slots[0].modified());

  // A document the window knows by its file beneath the write root is written back there; one whose
  // file lies outside the roots is not.
  s.engine.slots[0].path = out + "/kept.psd";
  ASSERT_TRUE(run_ui_command(s, "layer.new.layer", nlohmann::json::object()));
  SaveResult inside = save_for_automation(s, std::nullopt);
  ASSERT_TRUE(inside) << inside.error();
  EXPECT_EQ(inside->path, "kept.psd");
  EXPECT_EQ(layers_in(), layers + 3);
  s.engine.slots[0].path = dir / "away/own.psd";
  SaveResult away = save_for_automation(s, std::nullopt);
  ASSERT_FALSE(away);
  EXPECT_NE(away.error().find("absolute paths are not allowed"), std::string::npos) << away.error();
  EXPECT_TRUE(fs::is_empty(dir.path / "away"));
}

}  // namespace
}  // namespace qv::ui::file_open_test

#include "ui/shell/links.hpp"
#include "ui/shell/router.hpp"
#include "support/wait.hpp"

namespace qv::ui::file_open_test {
namespace {

TEST(OpenUrl, TheSystemOpensItElseTheToolkitAndTheStatusLineSaysSo) {
  auto s = new_app_state(engine::new_engine(), PlatformServices{});
  std::vector<std::string> toolkit;
  const auto opener = [&](std::string_view u) { toolkit.emplace_back(u); return true; };
  const std::string url = "https://example.org/page";
  EXPECT_EQ(open_url(*s, url, opener), (nlohmann::json{{"url", url}}));
  EXPECT_EQ(toolkit, std::vector<std::string>{url});
  EXPECT_EQ(s->ui.status_message, "Opened " + url);
  // In a language that puts the name first, the address still lands in its place, as typed.
  i18n::set_language(*i18n::language_from_code("ja"));
  (void)open_url(*s, "https://example.org/{name}", opener);
  i18n::set_language(i18n::english());
  EXPECT_EQ(s->ui.status_message, "https://example.org/{name} を開きました");
  toolkit.pop_back();

  std::vector<std::string> system;
  std::optional<std::string> fails;
  s->services.open_with_os = [&](std::string_view u) { system.emplace_back(u); return fails; };
  (void)open_url(*s, url, opener);
  EXPECT_EQ(system.size(), 1u);
  EXPECT_EQ(toolkit.size(), 1u);
  fails = "xdg-open is not installed";
  (void)open_url(*s, url, opener);
  EXPECT_EQ(toolkit.size(), 2u);
  // The toolkit's own opener takes web and mail addresses only.
  EXPECT_FALSE(toolkit_open_url("/etc/passwd"));
  EXPECT_FALSE(toolkit_open_url("file:///etc/passwd"));
}

TEST(RouterFiles, RecentFileNumbersAndSaveAnswers) {
  Fixture f;
  f.s->ui.recent_files = {"/a.png", "/b.png", "/c.png"};
  for (const char* id : {"file.openRecent.7", "file.openRecent.x", "file.openRecent.", "file.openRecent.-1"}) {
    MenuAnswer a = run_menu_command(*f.s, id, nlohmann::json::object());
    ASSERT_FALSE(a) << id;
    EXPECT_EQ(a.error(), "no such recent file");
  }
  test::TempDir dir;
  put_file(dir / "r.png", "ok");
  f.s->ui.recent_files = {dir / "r.png"};
  MenuAnswer opened = run_menu_command(*f.s, "file.openRecent.0", nlohmann::json::object());
  ASSERT_TRUE(opened) << opened.error();
  EXPECT_EQ(*opened, (nlohmann::json{{"warnings", nlohmann::json::array()}}));

  // A document from a PNG is not written over by a plain Save: the dialog asks.
  f.dialog_answer = std::nullopt;
  MenuAnswer save = run_menu_command(*f.s, "file.save", nlohmann::json::object());
  ASSERT_FALSE(save);
  EXPECT_EQ(save.error(), "cancelled");
  EXPECT_EQ(f.suggestions.back(), dir / "r.png");
  MenuAnswer as = run_menu_command(*f.s, "file.saveAs", {{"path", f.out / "r.psd"}});
  ASSERT_TRUE(as) << as.error();
  EXPECT_EQ(*as, (nlohmann::json{{"path", f.out / "r.psd"}, {"warnings", nlohmann::json::array()}}));
  // Now the document's own file is layered and Save writes it without asking.
  const size_t asked = f.suggestions.size();
  ASSERT_TRUE(run_menu_command(*f.s, "file.save", nlohmann::json::object()));
  EXPECT_EQ(f.suggestions.size(), asked);
  ASSERT_TRUE(run_menu_command(*f.s, "file.clearRecent", nlohmann::json::object()));
  EXPECT_TRUE(f.s->ui.recent_files.empty());
}

}  // namespace
}  // namespace qv::ui::file_open_test

namespace qv::ui::file_open_test {
namespace {

// Without the platform's dialog services the window's own dialog asks, and its answer opens or saves
// on the next frame; a cancel changes nothing.
TEST(FileDialogs, TheWindowsOwnDialogOpensAndSaves) {
  Fixture f;
  f.s->services.pick_save_path = nullptr;
  test::TempDir dir;
  put_file(dir / "pic.png", "ok");
  ASSERT_TRUE(run_menu_command(*f.s, "file.open", nlohmann::json::object()));
  ASSERT_TRUE(f.s->file_dialog);
  EXPECT_EQ(f.s->file_dialog->mode, FileBrowser::Mode::Open);
  f.s->file_dialog->chosen = dir / "pic.png";
  FrameRequests r;
  logic_pass(*f.s, FrameInput{}, r);
  EXPECT_FALSE(f.s->file_dialog);
  ASSERT_EQ(f.s->engine.slots.size(), 1u);
  EXPECT_EQ(f.s->engine.slots[0].path, dir / "pic.png");

  MenuAnswer a = run_menu_command(*f.s, "file.save", nlohmann::json::object());
  ASSERT_TRUE(a);
  EXPECT_EQ(*a, (nlohmann::json{{"dialog", "save"}}));
  ASSERT_TRUE(f.s->file_dialog);
  EXPECT_EQ(f.s->file_dialog->folder, dir.path.string());
  EXPECT_EQ(f.s->file_dialog->name, "pic.png");
  f.s->file_dialog->cancelled = true;
  logic_pass(*f.s, FrameInput{}, r);
  EXPECT_FALSE(f.s->file_dialog);
  EXPECT_FALSE(fs::exists(dir / "pic.psd"));

  (void)run_menu_command(*f.s, "file.saveAs", nlohmann::json::object());
  ASSERT_TRUE(f.s->file_dialog);
  f.s->file_dialog->chosen = dir / "pic.psd";
  logic_pass(*f.s, FrameInput{}, r);
  EXPECT_TRUE(wrote(dir / "pic.psd"));
  EXPECT_EQ(f.s->engine.slots[0].path, dir / "pic.psd");
}

// Save a Copy and Place without the platform's dialogs: the window's dialog asks, and its answer writes
// the copy (the document keeps its own file) or places the file as a layer.
TEST(FileDialogs, SaveACopyAndPlaceFollowTheWindowsOwnDialog) {
  Fixture f;
  f.s->services.pick_save_path = nullptr;
  test::TempDir dir;
  engine::add_document(f.s->engine, document_with({"a"}), dir / "pic.psd");
  FrameRequests r;

  MenuAnswer a = run_menu_command(*f.s, "file.saveACopy", nlohmann::json::object());
  ASSERT_TRUE(a) << a.error();
  EXPECT_EQ(*a, (nlohmann::json{{"dialog", "save"}}));
  ASSERT_TRUE(f.s->file_dialog);
  EXPECT_EQ(f.s->file_dialog->mode, FileBrowser::Mode::Save);
  EXPECT_TRUE(f.s->file_dialog->name.ends_with(" copy.psd")) << f.s->file_dialog->name;
  f.s->file_dialog->chosen = dir / "copy.png";
  logic_pass(*f.s, FrameInput{}, r);
  EXPECT_FALSE(f.s->file_dialog);
  EXPECT_TRUE(wrote(dir / "copy.png"));
  EXPECT_EQ(f.s->engine.slots[0].path, dir / "pic.psd");
  EXPECT_EQ(f.s->ui.status_message, "Saved a copy as " + (dir / "copy.png"));

  auto image = codecs::new_decoded_image(2, 2, codecs::ImageColorType::Rgba, codecs::ImageSampleType::U8,
                                         std::vector<uint8_t>(16, 200));
  ASSERT_TRUE(image);
  auto png = codecs::encode_image(*image, codecs::ImageFormat::Png, {});
  ASSERT_TRUE(png);
  put_file(dir / "dot.png", std::string_view(reinterpret_cast<const char*>(png->data()), png->size()));
  const size_t layers = f.s->engine.slots[0].document->layers.size();
  a = run_menu_command(*f.s, "file.placeEmbedded", nlohmann::json::object());
  ASSERT_TRUE(a) << a.error();
  EXPECT_EQ(*a, (nlohmann::json{{"dialog", "open"}}));
  ASSERT_TRUE(f.s->file_dialog);
  f.s->file_dialog->chosen = dir / "dot.png";
  logic_pass(*f.s, FrameInput{}, r);
  EXPECT_FALSE(f.s->file_dialog);
  EXPECT_EQ(f.s->engine.slots[0].document->layers.size(), layers + 1);

  // A chosen file that has gone: the reason in the status line, nothing placed.
  (void)run_menu_command(*f.s, "file.placeEmbedded", nlohmann::json::object());
  ASSERT_TRUE(f.s->file_dialog);
  f.s->file_dialog->chosen = dir / "gone.png";
  logic_pass(*f.s, FrameInput{}, r);
  EXPECT_TRUE(f.s->ui.status_error);
  EXPECT_TRUE(f.s->ui.status_message.starts_with(dir / "gone.png")) << f.s->ui.status_message;
  EXPECT_EQ(f.s->engine.slots[0].document->layers.size(), layers + 1);
}

}  // namespace
}  // namespace qv::ui::file_open_test

namespace qv::ui::file_open_test {
namespace {

// The events that bound actions saw, in order.
std::vector<std::string> events_seen(const engine::Engine& e) {
  std::vector<std::string> out;
  for (const nlohmann::json& r : e.remembered_settings.script_results) out.push_back(r.value("event", ""));
  return out;
}

void bind_events(engine::Engine& e) {
  e.preferences.script_events.enabled = true;
  for (const char* event : {"openDocument", "saveDocument"})
    e.preferences.script_events.bindings.push_back(
        {event, event, "", base::JsonValue(nlohmann::json::array({{{"command", "session.inspect"}}}))});
}

TEST(FileOpen, OpeningAndSavingFromTheInterfaceFireTheirScriptEventsButAutomationDoesNot) {
  Fixture f;
  bind_events(f.s->engine);
  ASSERT_TRUE(open_document_bytes(*f.s, "a.png", {1}));
  EXPECT_EQ(events_seen(f.s->engine), (std::vector<std::string>{"openDocument"}));
  ASSERT_TRUE(save_from_menu(*f.s, f.out / "a.psd"));
  EXPECT_EQ(events_seen(f.s->engine), (std::vector<std::string>{"openDocument", "saveDocument"}));
  // A failed open fires nothing; neither do the control port's open and save.
  EXPECT_FALSE(open_document_bytes(*f.s, "b.png", {'X'}));
  ASSERT_TRUE(open_for_automation(*f.s, "c.png", std::vector<uint8_t>{1}));
  f.s->services.automation_save_document = [](const doc::Document&, std::string_view, codecs::TiffCompression,
                                                format::StoreCache*)
      -> base::expected<std::vector<std::string>, std::string> { return std::vector<std::string>{}; };
  ASSERT_TRUE(save_for_automation(*f.s, std::string("c.psd")));
  EXPECT_EQ(events_seen(f.s->engine).size(), 2u);
}

TEST(FileOpen, ABackgroundOpenIsAppliedWhenItsJobEndsAndKeepsItsPath) {
  Fixture f;
  bind_events(f.s->engine);
  f.s->background_jobs = true;
  f.s->services.document_opener = [](std::string_view name, std::span<const uint8_t> bytes, const engine::OpenCallbacks&)
      -> base::expected<engine::OpenedFile, engine::OpenFailure> {
    if (!bytes.empty() && bytes[0] == 'X') return base::unexpected(engine::OpenFailure{false, "not an image"});
    doc::Document d = document_with({"a"});
    d.name = std::string(name);
    return engine::OpenedFile{std::move(d), {"converted to sRGB"}};
  };
  const auto until_idle = [&] {
    (void)test::wait_until([&] { return f.s->engine.jobs.running_jobs.empty() && !f.s->engine.jobs.pending_job; },
                           [&] {
                             FrameRequests r;
                             logic_pass(*f.s, FrameInput{}, r);
                           });
  };
  ASSERT_TRUE(open_path_bytes(*f.s, "/pictures/a.png", {1}));
  EXPECT_TRUE(f.s->engine.slots.empty());  // nothing until the job is applied
  EXPECT_TRUE(f.imported.empty());         // read by the job, not the importer on this thread
  until_idle();
  ASSERT_EQ(f.s->engine.slots.size(), 1u);
  EXPECT_EQ(f.s->engine.slots[0].path, "/pictures/a.png");
  EXPECT_EQ(f.s->ui.recent_files.front(), "/pictures/a.png");
  EXPECT_EQ(f.s->views.size(), 1u);
  EXPECT_EQ(f.s->ui.status_message, "Opened a.png: converted to sRGB");
  EXPECT_EQ(events_seen(f.s->engine), (std::vector<std::string>{"openDocument"}));
  EXPECT_TRUE(f.s->open_jobs.empty());

  // Bytes without a path open as a document without a file; a failure is reported and adds nothing.
  ASSERT_TRUE(open_document_bytes(*f.s, "b.png", {1}));
  ASSERT_TRUE(open_document_bytes(*f.s, "bad.png", {'X'}));
  until_idle();
  ASSERT_EQ(f.s->engine.slots.size(), 2u);
  EXPECT_EQ(f.s->engine.slots[1].path, std::nullopt);
  // The two jobs may end in either order: the failure is in the notices.
  const auto& notices = f.s->ui.notices;
  EXPECT_TRUE(std::any_of(notices.begin(), notices.end(), [](const Notice& n) {
    return n.flag && n.title == "Couldn't open bad.png: not an image";
  }));
  EXPECT_EQ(f.s->ui.recent_files.size(), 1u);
}

}  // namespace
}  // namespace qv::ui::file_open_test

namespace qv::ui::file_open_test {
namespace {

bool file_exists(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f) std::fclose(f);
  return f != nullptr;
}

// Quick Export as PNG writes the document at once in the Export preferences' format: beside its file
// when the location says so and it has one, otherwise where the user picks; a cancel writes nothing.
TEST(QuickExport, DestinationFollowsTheLocationPreferenceAndTheDocumentsFile) {
  test::TempDir dir;
  {
    Fixture f;
    EXPECT_EQ(run_menu_command(*f.s, "file.export.quickExportAsPng", nlohmann::json::object()).error(), "no document");
    engine::add_document(f.s->engine, document_with({"a"}), dir / "pic.psd");
    f.s->engine.slots[0].document = std::make_shared<doc::Document>([&] {
      doc::Document d = *f.s->engine.slots[0].document;
      d.name = "holiday.v2.psd";
      return d;
    }());

    // "ask": the user is asked, with the stem of the document's file (the name it was last opened from
    // or saved as, not the name it was made with) and the format's extension.
    f.s->engine.preferences.export_.quick_export_format = prefs::QuickExportFormat::Jpg;
    f.s->ui.status_message = "before";
    MenuAnswer cancelled = run_menu_command(*f.s, "file.export.quickExportAsPng", nlohmann::json::object());
    EXPECT_EQ(cancelled.error(), "cancelled");
    ASSERT_EQ(f.suggestions.size(), 1u);
    EXPECT_EQ(f.suggestions[0], "pic.jpg");
    EXPECT_EQ(f.s->ui.status_message, "before");

    f.dialog_answer = dir / "chosen.jpg";
    MenuAnswer asked = run_menu_command(*f.s, "file.export.quickExportAsPng", nlohmann::json::object());
    ASSERT_TRUE(asked) << asked.error();
    EXPECT_EQ((*asked)["path"], dir / "chosen.jpg");
    EXPECT_TRUE(file_exists(dir / "chosen.jpg"));
    EXPECT_EQ(f.s->ui.status_message, "Exported chosen.jpg");  // the file, as Export As names it

    // "sameFolder" with a document from a file: beside it, without asking.
    f.s->engine.preferences.export_.quick_export_format = prefs::QuickExportFormat::Png;
    f.s->engine.preferences.export_.quick_export_location = prefs::QuickExportLocation::SameFolder;
    MenuAnswer beside = run_menu_command(*f.s, "file.export.quickExportAsPng", nlohmann::json::object());
    ASSERT_TRUE(beside) << beside.error();
    EXPECT_EQ(f.suggestions.size(), 2u);
    EXPECT_EQ((*beside)["path"], dir / "pic.png");
    EXPECT_TRUE(file_exists(dir / "pic.png"));
    // The document keeps its own file.
    EXPECT_EQ(f.s->engine.slots[0].path, dir / "pic.psd");

    // Once that export is there the next one is not written over it unasked: the dialog asks, and the
    // file it chose (it asked before choosing a file that is there) is replaced.
    put_file(dir / "pic.png", "old");
    f.dialog_answer = std::nullopt;
    MenuAnswer again = run_menu_command(*f.s, "file.export.quickExportAsPng", nlohmann::json::object());
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error(), "cancelled");
    ASSERT_EQ(f.suggestions.size(), 3u);
    EXPECT_EQ(f.suggestions[2], "pic.png");
    EXPECT_EQ(test::read_text(dir / "pic.png"), "old");
    f.dialog_answer = dir / "pic.png";
    MenuAnswer replaced = run_menu_command(*f.s, "file.export.quickExportAsPng", nlohmann::json::object());
    ASSERT_TRUE(replaced) << replaced.error();
    EXPECT_NE(test::read_text(dir / "pic.png"), "old");
  }
  {
    // "sameFolder" with a document never saved asks like "ask"; without the platform's dialog the
    // window's own asks and the export runs when it is answered.
    Fixture f;
    f.s->services.pick_save_path = nullptr;
    engine::add_document(f.s->engine, document_with({"a"}));
    f.s->engine.preferences.export_.quick_export_location = prefs::QuickExportLocation::SameFolder;
    MenuAnswer a = run_menu_command(*f.s, "file.export.quickExportAsPng", nlohmann::json::object());
    ASSERT_TRUE(a) << a.error();
    EXPECT_EQ(*a, (nlohmann::json{{"dialog", "save"}}));
    ASSERT_TRUE(f.s->file_dialog);
    EXPECT_TRUE(f.s->file_dialog->name.ends_with(".png")) << f.s->file_dialog->name;
    // The browser has asked about the file that is there: the export replaces it without asking again.
    put_file(dir / "own.png", "old");
    f.s->file_dialog->chosen = dir / "own.png";
    FrameRequests r;
    logic_pass(*f.s, FrameInput{}, r);
    EXPECT_FALSE(f.s->file_dialog);
    EXPECT_NE(test::read_text(dir / "own.png"), "old");
    EXPECT_EQ(f.s->ui.status_message, "Exported own.png");
    EXPECT_FALSE(f.s->ui.status_error);
  }
}

// A control client's gestures in the window's Save browser reach files beneath the write root by
// their root-relative names: the file the browser asked about replacing is the one the command is told
// it may replace, so Save a Copy and Quick Export over a file that is there ask once and write it.
TEST(FileDialogs, AClientsBrowserChoiceOverAFileReplacesItAfterOneQuestion) {
  test::TempDir root;
  const std::string prefix = root.path.string() + "/";
  for (const FileDialogPurpose purpose : {FileDialogPurpose::SaveCopy, FileDialogPurpose::QuickExport}) {
    SCOPED_TRACE(static_cast<int>(purpose));
    Fixture f;
    f.s->services.pick_save_path = nullptr;
    f.s->services.automation_client_path = [&](std::string_view path, bool) -> base::expected<std::string, std::string> {
      if (!path.starts_with(prefix)) return base::unexpected(std::string("outside the roots"));
      return std::string(path.substr(prefix.size()));
    };
    f.s->services.automation_admit_method = [&](std::string_view, nlohmann::json params)
        -> base::expected<nlohmann::json, std::string> {
      if (params.contains("path")) params["path"] = prefix + params["path"].get<std::string>();
      return params;
    };
    engine::add_document(f.s->engine, document_with({"a"}));
    const std::string file = root / "there.png";
    put_file(file, "old");
    show_save_dialog(*f.s, purpose, "there.png");
    ASSERT_TRUE(f.s->file_dialog);
    f.s->client_gestures = true;
    f.s->file_dialog->chosen = file;  // confirmed after its Replace question
    FrameRequests r;
    logic_pass(*f.s, FrameInput{}, r);
    EXPECT_FALSE(f.s->file_dialog);
    EXPECT_FALSE(f.s->ui.status_error) << f.s->ui.status_message;
    EXPECT_NE(test::read_text(file), "old");
  }
}

}  // namespace
}  // namespace qv::ui::file_open_test
