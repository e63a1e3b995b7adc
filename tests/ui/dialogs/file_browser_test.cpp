// The Open and Save dialogs' logic without a window: the extension filters (the export kind of the
// suggested name first), the name that follows a chosen format, and what confirming a typed name or
// path does.
#include "ui/dialogs/file_browser/file_browser.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <vector>

#include "support/temp_dir.hpp"
#include "ui/dialogs/batch_form/batch_form.hpp"
#include "ui/dialogs/file_browser/file_filters.hpp"
#include "ui/dialogs/form.hpp"
#include "ui/dialogs/stack.hpp"
#include "ui/menus/analysis_commands.hpp"
#include "ui/menus/key_input.hpp"
#include "ui/state/modal.hpp"
#include "ui/editor_fixture.hpp"
#include "ui/headless_frames.hpp"
#include "ui/shell/router.hpp"

namespace qv::ui::file_browser_test {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> names(const std::vector<FileFilter>& t) {
  std::vector<std::string> out;
  for (const auto& f : t) out.push_back(f.name);
  return out;
}

TEST(FileFilters, ExportKindOfTheSuggestedNameComesFirst) {
  using V = std::vector<std::string>;
  const V standard{"Dorarezoz", "VESKA", "PNG", "JPEG", "TIFF", "Targa", "OpenEXR"};
  EXPECT_EQ(names(export_file_filters("/x/Photo.JPG")),
            (V{"JPEG", "Dorarezoz", "VESKA", "PNG", "TIFF", "Targa", "OpenEXR"}));
  EXPECT_EQ(names(export_file_filters("a.psb")), standard);
  EXPECT_EQ(names(export_file_filters("/x/b.exr")),
            (V{"OpenEXR", "Dorarezoz", "VESKA", "PNG", "JPEG", "TIFF", "Targa"}));
  for (const char* same : {"photo.jpeg", "scan.tiff", ".psd", "dir.png/noext", "..", "name"})
    EXPECT_EQ(names(export_file_filters(same)), standard) << same;
  const auto open = open_file_filters();
  ASSERT_EQ(open.size(), 2u);
  EXPECT_EQ(open[0].extensions.size(), 33u);
  EXPECT_EQ(open[1], (FileFilter{"VESKA", {"qvdoc"}}));
  EXPECT_EQ(file_extension("C:\\in\\A.TgA"), "tga");
}

// File › Place Embedded and Place Linked browse for what can be placed, titled as their rows: every kind
// that opens as a document (never the brush and gradient libraries), then images, layered files, the
// native bundle and camera raw files each alone. Before, the browser was titled "Open" and listed only
// "All Formats" and "VESKA".
TEST(FileFilters, ThePlaceBrowsersListWhatCanBePlaced) {
  using V = std::vector<std::string>;
  const auto place = place_file_filters();
  EXPECT_EQ(names(place), (V{"All Formats", "Images", "Dorarezoz", "VESKA", "Camera Raw"}));
  const std::vector<std::string>& all = place[0].extensions;
  for (const char* kind : {"png", "jpg", "tiff", "exr", "psd", "psb", "qvdoc", "dng", "cr3", "raf"})
    EXPECT_NE(std::find(all.begin(), all.end(), kind), all.end()) << kind;
  for (const char* preset : {"abr", "grd"})
    EXPECT_EQ(std::find(all.begin(), all.end(), preset), all.end()) << preset;
  EXPECT_EQ(all.size() + 2, open_file_filters()[0].extensions.size());

  for (const auto& [id, title] :
       {std::pair{"file.placeEmbedded", "Place Embedded"}, std::pair{"file.placeLinked", "Place Linked"}}) {
    auto s = testing::painted_editor(8, 8, {0, 0, 4, 4});
    ASSERT_TRUE(run_menu_command(*s, id, nlohmann::json::object()));
    ASSERT_TRUE(s->file_dialog) << id;
    EXPECT_EQ(s->file_dialog->title, title);
    EXPECT_EQ(s->file_dialog->confirm_label, "Place");
    EXPECT_EQ(s->file_dialog->filters, place_file_filters());
  }
}

TEST(FileBrowserName, TheExtensionFollowsTheChosenFormat) {
  const FileFilter jpeg{"JPEG", {"jpg"}}, psd{"Dorarezoz", {"psd", "psb"}}, all{"All Files", {}};
  struct Case {
    const char* name;
    const FileFilter& filter;
    const char* want;
  };
  for (const Case& k :
       {Case{"b.png", jpeg, "b.jpg"}, Case{"b.PNG", psd, "b.psd"}, Case{"scan.psb", psd, "scan.psb"},
        Case{"b", jpeg, "b.jpg"}, Case{"my.photo.tif", jpeg, "my.photo.jpg"}, Case{"b.png", all, "b.png"},
        Case{"", jpeg, ""}, Case{"dir.x/name", jpeg, "dir.x/name.jpg"}})
    EXPECT_EQ(name_for_filter(k.name, k.filter), k.want) << k.name << " as " << k.filter.name;
}

// A typed name is a path: relative from the shown folder or absolute; a folder is entered; a Save goes
// only into a folder that is there and an Open only to a file that is there, each refusal naming what
// is missing; nothing is made on the disk.
TEST(FileBrowserName, ATypedPathIsTakenAsAPathAndItsFolderMustExist) {
  test::TempDir dir;
  const fs::path root = dir.path;
  fs::create_directory(root / "art");
  std::ofstream(root / "art" / "a.png") << "x";
  FileBrowser save =
      open_file_browser(FileBrowser::Mode::Save, export_file_filters("b.png"), root.string(), "b.png");
  const auto chosen = [](const base::expected<BrowserStep, i18n::Phrase>& r) {
    return r && r->kind == BrowserStep::Kind::Choose ? r->path : "(" + (r ? r->path : i18n::shown(r.error())) + ")";
  };
  EXPECT_EQ(chosen(browser_step(save, "w.qvdoc")), (root / "w.qvdoc").string());
  EXPECT_EQ(chosen(browser_step(save, "art/x")), (root / "art" / "x.png").string())
      << "the chosen format's extension";
  EXPECT_EQ(chosen(browser_step(save, "art/../y.jpg")), (root / "y.jpg").string());
  EXPECT_EQ(chosen(browser_step(save, (root / "art" / "z.tif").string())), (root / "art" / "z.tif").string());

  const auto entered = browser_step(save, "art/");
  ASSERT_TRUE(entered && entered->kind == BrowserStep::Kind::EnterFolder);
  EXPECT_EQ(entered->path, (root / "art").string());

  for (const char* missing : {"sub/x.png", "sub/", "sub/deeper/x.png"}) {
    const auto refused = browser_step(save, missing);
    ASSERT_FALSE(refused) << missing;
    const fs::path folder = (root / missing).parent_path();
    EXPECT_EQ(i18n::shown(refused.error()), "The folder " + folder.string() + " does not exist") << missing;
  }
  EXPECT_FALSE(fs::exists(root / "sub"));
  // Blanks alone, or before an extension, name no file; blanks inside a name are kept.
  for (const char* blank : {"", "   ", " \t ", "   .png", "art/  ", "art/  .jpg"})
    EXPECT_EQ(chosen(browser_step(save, blank)), "(Type a file name)") << '"' << blank << '"';
  EXPECT_EQ(chosen(browser_step(save, " a b.png")), (root / " a b.png").string());

  FileBrowser open = open_file_browser(FileBrowser::Mode::Open, open_file_filters(), root.string());
  EXPECT_EQ(chosen(browser_step(open, "art/a.png")), (root / "art" / "a.png").string());
  const auto gone = browser_step(open, "art/b.png");
  ASSERT_FALSE(gone);
  EXPECT_EQ(i18n::shown(gone.error()), "There is no file " + (root / "art" / "b.png").string());
  EXPECT_EQ(chosen(browser_step(open, "art")), "(" + (root / "art").string() + ")") << "a folder is entered";
}

}  // namespace
}  // namespace qv::ui::file_browser_test

namespace qv::ui::file_browser_test {
namespace {

// Keys typed straight after Ctrl+O, before the name field has taken the keyboard (it does so a frame
// after the dialog first shows), still reach the field: a quick typist loses no letter of the name.
TEST(FileBrowserKeys, TextTypedBeforeTheNameFieldTakesTheKeysIsKept) {
  testing::HeadlessFrames h(testing::painted_editor(64, 64, {0, 0, 16, 16}), 1280, 800);
  ASSERT_TRUE(run_menu_command(*h.state, "file.open", nlohmann::json::object()));
  ASSERT_TRUE(h.state->file_dialog);
  // A letter with Ctrl held is the shortcut's (the window system may send the "o" of Ctrl+O as text);
  // the first keys come with the frame that first draws the dialog, the rest over the next frames.
  ImGuiIO& io = ImGui::GetIO();
  io.KeyCtrl = true;
  io.AddInputCharactersUTF8("o");
  h.frame();
  io.KeyCtrl = false;
  for (const char* keys : {"/tm", "p/a", ".png"}) {
    io.AddInputCharactersUTF8(keys);
    h.frame();
  }
  for (int i = 0; i < 3; ++i) h.frame();
  ASSERT_TRUE(h.state->file_dialog);
  EXPECT_EQ(h.state->file_dialog->name, "/tmp/a.png");
}

}  // namespace
}  // namespace qv::ui::file_browser_test

namespace qv::ui::file_browser_test {
namespace {

std::string read_text(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// A key held over a frame and let go in the next, as the window system hands it to the toolkit.
void press(testing::HeadlessFrames& h, int32_t key) {
  ImGuiIO& io = ImGui::GetIO();
  // The window's backend maps the toolkit's keys to the window system's scan codes (Return 40, Escape
  // 41); a context without a window has no map until one is given.
  io.KeyMap[ImGuiKey_Enter] = 40;
  io.KeyMap[ImGuiKey_Escape] = 41;
  const int index = io.KeyMap[key == kKeyEnter ? ImGuiKey_Enter : ImGuiKey_Escape];
  io.KeysDown[index] = true;
  h.frame({WindowKeyEvent{key, true, 0, false}});
  io.KeysDown[index] = false;
  h.frame({WindowKeyEvent{key, false, 0, false}});
}

// Where the last frame drew the widget salted `salt`, as the pointer's rectangle.
std::optional<CanvasRect> drawn(const std::string& salt) {
  const auto& rects = noted_widget_rects();
  const auto it = rects.find(salt);
  if (it == rects.end()) return std::nullopt;
  return CanvasRect{it->second.x0, it->second.y0, it->second.x1, it->second.y1};
}

// An exporter that writes "new" for any document, and a writer that puts the bytes on the disk (the
// saves are the engine's commands and write the document itself).
void writing_services(AppState& s) {
  s.services.encode_document = [](const doc::Document&, std::string_view, std::optional<uint8_t>)
      -> base::expected<std::pair<std::vector<uint8_t>, std::vector<std::string>>, std::string> {
    return std::make_pair(std::vector<uint8_t>{'n', 'e', 'w'}, std::vector<std::string>{});
  };
  s.services.write_file = [](std::string_view path,
                             std::span<const uint8_t> b) -> std::optional<std::string> {
    std::ofstream(std::string(path), std::ios::binary)
        .write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
    return std::nullopt;
  };
}

// A case's folder holding the file `name` with "old" in it, and the window over a painted document,
// its exporters and writer putting "new" on the disk.
struct OldFile {
  test::TempDir dir;
  fs::path file;
  testing::HeadlessFrames frames{testing::painted_editor(32, 24, {0, 0, 16, 16}), 1280, 800};
  explicit OldFile(const char* name) : file(dir.path / name) {
    std::ofstream(file) << "old";
    writing_services(*frames.state);
  }
};

// What opens a browser: a menu row, or a dialog's OK after its row opened it.
std::function<void(AppState&)> menu(const char* id) {
  return [id](AppState& s) { (void)run_menu_command(s, id, nlohmann::json::object()); };
}
std::function<void(AppState&)> dialog_ok(const char* id) {
  return [id](AppState& s) {
    (void)run_menu_command(s, id, nlohmann::json::object());
    ASSERT_FALSE(s.dialogs.empty()) << id;
    (void)submit_dialog(s, s.dialogs.back().id);
  };
}

// Every browser that writes asks "Replace “name”?" before it writes over a file that is there: Cancel
// goes back to the browser with the file's bytes as they were, Replace writes it. The question holds the
// keys above the browser.
TEST(FileBrowserReplace, EveryBrowserThatWritesAsksBeforeReplacingAFile) {
  struct Case {
    const char* name;
    const char* file;
    std::function<void(AppState&)> open;
  };
  const Case cases[] = {
      {"Save of a flat file", "shot.png", menu("file.save")},
      {"Save As", "other.psd", menu("file.saveAs")},
      {"Save a Copy", "copy.psd", menu("file.saveACopy")},
      {"Export As", "export.png", dialog_ok("file.export.exportAs")},
      {"Quick Export as PNG", "quick.png", menu("file.export.quickExportAsPng")},
      {"Layer Quick Export", "layer.png", menu("layer.quickExportAsPng")},
      {"Save for Web", "web.jpg", dialog_ok("file.export.saveForWebLegacy")},
      {"Layer Export As", "layer-as.png", dialog_ok("layer.exportAs")},
      {"Measurement Log export", "Measurements.csv",
       [](AppState& s) { (void)export_measurement_log(s, std::nullopt); }},
      {"Print to a PDF file", "page.pdf", dialog_ok("file.print")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OldFile old(c.file);
    auto& [dir, file, h] = old;
    AppState& s = *h.state;
    s.engine.slots[0].path = (dir.path / "shot.png").string();
    c.open(s);
    ASSERT_TRUE(s.file_dialog);
    // The name as if typed: the field takes it when it first holds the keys.
    s.file_dialog->folder = dir.path.string();
    s.file_dialog->name = c.file;
    for (int i = 0; i < 3; ++i) h.frame();
    press(h, kKeyEnter);
    for (int i = 0; i < 3; ++i) h.frame();
    ASSERT_TRUE(s.file_dialog);
    EXPECT_EQ(s.file_dialog->replace, file.string());
    EXPECT_EQ(top_modal(s).kind, ModalKind::ReplacePrompt);
    ASSERT_TRUE(drawn("qv-window.replacePrompt"));
    EXPECT_EQ(read_text(file), "old") << "nothing written while the question waits";

    const std::optional<CanvasRect> cancel = drawn("qv-prompt-cancel");
    ASSERT_TRUE(cancel);
    h.click(*cancel);
    h.frame();
    ASSERT_TRUE(s.file_dialog) << "Cancel goes back to the browser";
    EXPECT_FALSE(s.file_dialog->replace);
    EXPECT_EQ(top_modal(s).kind, ModalKind::FileBrowser);
    EXPECT_EQ(read_text(file), "old");

    // The browser's own Save button asks as its Return does.
    const std::optional<CanvasRect> save = drawn("qv-file-browser-confirm");
    ASSERT_TRUE(save);
    h.click(*save);
    h.frame();
    ASSERT_TRUE(s.file_dialog && s.file_dialog->replace);
    const std::optional<CanvasRect> replace = drawn("qv-prompt-confirm");
    ASSERT_TRUE(replace);
    h.click(*replace);
    for (int i = 0; i < 3; ++i) h.frame();
    EXPECT_FALSE(s.file_dialog);
    EXPECT_NE(read_text(file), "old") << s.ui.status_message;
    EXPECT_FALSE(s.ui.status_error) << s.ui.status_message;
  }
}

// A browser whose writer adds the format's extension completes the typed name with it before it asks,
// so the question names the file that is written: "exp3" where exp3.png is asks about exp3.png, and
// another format's extension is the chosen format's ("exp2.jpg" in a PNG export is exp2.png). Before,
// Export As asked about "exp3", found nothing there and then wrote over exp3.png unasked (and wrote
// "exp2.jpg.png"); the quick exports and a form's file field were as blind.
TEST(FileBrowserReplace, ANameTypedWithoutTheFormatsExtensionIsAskedAboutAsTheFileWritten) {
  const auto form_browse = [](testing::HeadlessFrames& h) {
    (void)run_menu_command(*h.state, "file.export.pathsToEps", nlohmann::json::object());
    for (int i = 0; i < 3; ++i) h.frame();
    const std::optional<CanvasRect> browse = drawn("qv-form-browse.path");
    ASSERT_TRUE(browse);
    h.click(*browse);
  };
  struct Case {
    const char* name;
    const char* typed;
    const char* file;  // what is there, and what the question names
    std::function<void(testing::HeadlessFrames&)> open;
  };
  const auto in_frames = [](std::function<void(AppState&)> open) {
    return [open](testing::HeadlessFrames& h) { open(*h.state); };
  };
  const Case cases[] = {
      {"Export As", "exp3", "exp3.png", in_frames(dialog_ok("file.export.exportAs"))},
      {"Export As, another format's extension", "exp2.jpg", "exp2.png",
       in_frames(dialog_ok("file.export.exportAs"))},
      {"Export As, a dot in the name", "photo.final", "photo.final.png",
       in_frames(dialog_ok("file.export.exportAs"))},
      {"Layer Export As", "exp3", "exp3.png", in_frames(dialog_ok("layer.exportAs"))},
      {"Quick Export as PNG", "quick", "quick.png", in_frames(menu("file.export.quickExportAsPng"))},
      {"Layer Quick Export", "red", "red.png", in_frames(menu("layer.quickExportAsPng"))},
      {"a form's file field", "paths", "paths.eps", form_browse},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OldFile old(c.file);
    auto& [dir, file, h] = old;
    AppState& s = *h.state;
    c.open(h);
    ASSERT_TRUE(s.file_dialog);
    s.file_dialog->folder = dir.path.string();
    s.file_dialog->name = c.typed;
    for (int i = 0; i < 3; ++i) h.frame();
    press(h, kKeyEnter);
    for (int i = 0; i < 3; ++i) h.frame();
    ASSERT_TRUE(s.file_dialog);
    ASSERT_EQ(s.file_dialog->replace, file.string());
    EXPECT_EQ(replace_question(*s.file_dialog->replace), std::string("Replace \u201c") + c.file + "\u201d?");
    EXPECT_EQ(read_text(file), "old") << "nothing written while the question waits";
    const std::optional<CanvasRect> replace = drawn("qv-prompt-confirm");
    ASSERT_TRUE(replace);
    h.click(*replace);
    for (int i = 0; i < 3; ++i) h.frame();
    EXPECT_FALSE(s.file_dialog);
    EXPECT_FALSE(s.ui.status_error) << s.ui.status_message;
    if (std::string_view(c.name) == "a form's file field") {
      ASSERT_FALSE(s.dialogs.empty());
      EXPECT_EQ(s.dialogs.back().fields["path"], file.string());
    } else {
      EXPECT_NE(read_text(file), "old") << s.ui.status_message;
    }
    // Nothing else was made beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path), fs::directory_iterator()), 1);
  }
}

// A Save under a TIFF name shows the TIFF compression among its options (Deflate until another is
// picked) and the file is written with the one picked; other names show no such option.
TEST(FileBrowserSaveOptions, ATiffNameOffersItsCompressionAndTheSaveTakesIt) {
  test::TempDir dir;
  testing::HeadlessFrames h(testing::painted_editor(32, 24, {0, 0, 16, 16}), 1280, 800);
  AppState& s = *h.state;
  // The name as if typed: the field takes it when it first holds the keys.
  const auto save_as = [&](const char* name) {
    s.file_dialog.reset();
    for (int i = 0; i < 2; ++i) h.frame();
    (void)run_menu_command(s, "file.saveAs", nlohmann::json::object());
    ASSERT_TRUE(s.file_dialog);
    s.file_dialog->folder = dir.path.string();
    s.file_dialog->name = name;
    for (int i = 0; i < 3; ++i) h.frame();
  };
  save_as("photo.png");
  EXPECT_FALSE(drawn("qv-file-browser-tiff-compression"));
  save_as("photo.tif");
  ASSERT_TRUE(drawn("qv-file-browser-tiff-compression")) << s.file_dialog->name;
  EXPECT_EQ(s.file_dialog->tiff_compression, codecs::TiffCompression::Deflate);
  const std::optional<CanvasRect> box = drawn("qv-combo.tiffCompression");
  ASSERT_TRUE(box);
  h.click(*box);
  for (int i = 0; i < 2; ++i) h.frame();
  const std::optional<CanvasRect> none = drawn("qv-choice.tiffCompression.0");
  ASSERT_TRUE(none) << "the list of compressions is open";
  h.click(*none);
  for (int i = 0; i < 2; ++i) h.frame();
  ASSERT_TRUE(s.file_dialog);
  EXPECT_EQ(s.file_dialog->tiff_compression, codecs::TiffCompression::None);
  const std::optional<CanvasRect> save = drawn("qv-file-browser-confirm");
  ASSERT_TRUE(save);
  h.click(*save);
  for (int i = 0; i < 3; ++i) h.frame();
  EXPECT_FALSE(s.file_dialog);
  ASSERT_FALSE(s.engine.command_log.empty()) << s.ui.status_message;
  EXPECT_EQ(s.engine.command_log.back().id, "file.saveAs");
  EXPECT_EQ(s.engine.command_log.back().params,
            (nlohmann::json{{"path", (dir.path / "photo.tif").string()}, {"tiffCompression", "none"}}));
  EXPECT_TRUE(fs::is_regular_file(dir.path / "photo.tif"));
}

// A new name is written at once, and Escape answers the question as its Cancel.
TEST(FileBrowserReplace, ANewNameIsNotAskedAboutAndEscapeCancels) {
  test::TempDir dir;
  std::ofstream(dir.path / "there.png") << "old";
  EXPECT_TRUE(save_replaces_file((dir.path / "there.png").string()));
  EXPECT_FALSE(save_replaces_file((dir.path / "new.png").string()));
  EXPECT_FALSE(save_replaces_file(dir.path.string())) << "a folder is entered, not replaced";
  EXPECT_EQ(replace_question((dir.path / "there.png").string()), "Replace \u201cthere.png\u201d?");

  testing::HeadlessFrames h(testing::painted_editor(32, 24, {0, 0, 16, 16}), 1280, 800);
  AppState& s = *h.state;
  ASSERT_TRUE(run_menu_command(s, "file.saveAs", nlohmann::json::object()));
  s.file_dialog->folder = dir.path.string();
  s.file_dialog->name = "there.png";
  for (int i = 0; i < 3; ++i) h.frame();
  press(h, kKeyEnter);
  h.frame();
  ASSERT_TRUE(s.file_dialog && s.file_dialog->replace);
  // Another name, as if typed once the browser has the keys again.
  s.file_dialog->name = "new.png";
  press(h, kKeyEscape);
  h.frame();
  ASSERT_TRUE(s.file_dialog) << "Escape left the question, not the browser";
  EXPECT_FALSE(s.file_dialog->replace);
  EXPECT_EQ(read_text(dir.path / "there.png"), "old");
  EXPECT_FALSE(fs::exists(dir.path / "new.png"));
  for (int i = 0; i < 3; ++i) h.frame();
  press(h, kKeyEnter);
  for (int i = 0; i < 3; ++i) h.frame();
  EXPECT_FALSE(s.file_dialog);
  EXPECT_TRUE(fs::is_regular_file(dir.path / "new.png"));
  EXPECT_EQ(read_text(dir.path / "there.png"), "old");
}

}  // namespace
}  // namespace qv::ui::file_browser_test

namespace qv::ui::file_browser_test {
namespace {

// HOME and XDG_CONFIG_HOME for one test, put back afterwards.
struct ScopedEnv {
  std::vector<std::pair<std::string, std::optional<std::string>>> saved;
  void set(const char* key, const std::string& value) {
    const char* old = std::getenv(key);
    saved.emplace_back(key, old ? std::optional<std::string>(old) : std::nullopt);
    ::setenv(key, value.c_str(), 1);
  }
  ~ScopedEnv() {
    for (auto it = saved.rbegin(); it != saved.rend(); ++it)
      if (it->second)
        ::setenv(it->first.c_str(), it->second->c_str(), 1);
      else
        ::unsetenv(it->first.c_str());
  }
};

// A document never saved has no folder: its browsers open in the folder used last, else the pictures
// folder, else the home folder, never the process's working folder.
TEST(FileBrowserStart, UnsavedDocumentsBrowseFromTheLastFolderOrThePictures) {
  test::TempDir dir;
  const fs::path home = dir.path / "home", pictures = home / "Bilder", config = dir.path / "config";
  fs::create_directories(pictures);
  fs::create_directories(config);
  ScopedEnv env;
  env.set("HOME", home.string());
  env.set("XDG_CONFIG_HOME", config.string());
  EXPECT_EQ(pictures_folder(), home.string()) << "no user-dirs file";
  std::ofstream(config / "user-dirs.dirs") << "# written by hand\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\n"
                                              "XDG_PICTURES_DIR=\"$HOME/Bilder\"\n";
  EXPECT_EQ(pictures_folder(), pictures.string());
  const std::vector<std::string> recent{(dir.path / "shots" / "a.png").string()};
  EXPECT_EQ(browser_start_folder(recent), pictures.string()) << "the last folder is gone";
  fs::create_directories(dir.path / "shots");
  EXPECT_EQ(browser_start_folder(recent), (dir.path / "shots").string());
  EXPECT_EQ(browser_start_folder(std::vector<std::string>{"c.psd"}), pictures.string()) << "a client's relative path";

  testing::HeadlessFrames h(testing::painted_editor(32, 24, {0, 0, 16, 16}), 1280, 800);
  AppState& s = *h.state;
  const std::pair<const char*, bool> openers[] = {{"file.saveAs", false},
                                                  {"file.export.exportAs", true},
                                                  {"file.export.saveForWebLegacy", true},
                                                  {"file.open", false}};
  for (const auto& [id, dialog] : openers) {
    SCOPED_TRACE(id);
    s.file_dialog.reset();
    ASSERT_TRUE(run_menu_command(s, id, nlohmann::json::object()));
    if (dialog) {
      ASSERT_FALSE(s.dialogs.empty());
      ASSERT_TRUE(submit_dialog(s, s.dialogs.back().id));
    }
    ASSERT_TRUE(s.file_dialog);
    EXPECT_EQ(s.file_dialog->folder, pictures.string());
  }
  s.file_dialog.reset();
  s.ui.recent_files = recent;
  ASSERT_TRUE(run_menu_command(s, "file.export.saveForWebLegacy", nlohmann::json::object()));
  ASSERT_TRUE(submit_dialog(s, s.dialogs.back().id));
  ASSERT_TRUE(s.file_dialog);
  EXPECT_EQ(s.file_dialog->folder, (dir.path / "shots").string());
}

// A Folder browser lists only folders; Choose takes the folder selected in it, else the one shown, and
// refuses a name that is no folder.
TEST(FileBrowserFolder, ListsFoldersAndChoosesTheSelectedOrTheShownOne) {
  test::TempDir dir;
  fs::create_directories(dir.path / "Beta");
  fs::create_directories(dir.path / "alpha");
  std::ofstream(dir.path / "photo.png") << "x";
  FileBrowser b = open_file_browser(FileBrowser::Mode::Folder, {}, dir.path.string());
  EXPECT_EQ(browser_entries(b), (std::vector<BrowserEntry>{{"alpha", true}, {"Beta", true}}));
  b.mode = FileBrowser::Mode::Open;
  EXPECT_EQ(browser_entries(b).size(), 3u) << "the other browsers list files too";
  b.mode = FileBrowser::Mode::Folder;
  struct Case {
    const char* name;
    std::optional<fs::path> chosen;  // none: refused, naming the folder
  };
  const std::string typed = (dir.path / "alpha").string();
  for (const Case& c : {Case{"", dir.path}, Case{"  ", dir.path}, Case{"alpha", dir.path / "alpha"},
                        Case{"Beta/", dir.path / "Beta"}, Case{typed.c_str(), dir.path / "alpha"},
                        Case{"photo.png", std::nullopt}, Case{"gone", std::nullopt}}) {
    b.name = c.name;
    const auto chosen = browser_folder_choice(b);
    if (c.chosen) {
      ASSERT_TRUE(chosen) << c.name << ": " << i18n::shown(chosen.error());
      EXPECT_EQ(*chosen, c.chosen->string()) << c.name;
    } else {
      ASSERT_FALSE(chosen) << c.name;
      const std::string why = i18n::shown(chosen.error());
      EXPECT_NE(why.find((dir.path / c.name).string()), std::string::npos) << why;
    }
  }
}

// A confined browser (one a control client opened) shows and enters only folders at or beneath its
// roots, links followed as far as they lead, starts in the root it is given when its folder lies
// outside, lists nothing of an outside folder, and chooses a typed path outside as typed without
// looking whether anything is there.
TEST(FileBrowserConfined, ShowsEntersAndStartsOnlyBeneathItsRoots) {
  test::TempDir dir;
  for (const char* d : {"in/sub", "out", "away/deep"}) fs::create_directories(dir.path / d);
  std::ofstream(dir.path / "away/secret.png") << "x";
  fs::create_directory_symlink("../out", dir.path / "in/to-out");
  fs::create_directory_symlink("../away", dir.path / "in/to-away");
  const std::string in = (dir.path / "in").string(), out = (dir.path / "out").string(),
                    away = (dir.path / "away").string();
  FileBrowser b = open_file_browser(FileBrowser::Mode::Open, {}, away);
  EXPECT_TRUE(browser_may_show(b, away)) << "an unconfined browser shows any folder";
  confine_file_browser(b, {in, out, ""}, in);
  EXPECT_EQ(b.folder, in);
  EXPECT_EQ(b.confined_to, (std::vector<std::string>{in, out}));
  const struct {
    std::string folder;
    bool shown;
  } folders[] = {{in, true},           {in + "/sub", true},           {out, true}, {in + "/to-out", true},
                 {in + "/to-away", false}, {away, false}, {dir.path.string(), false}, {in + "/..", false},
                 {in + "-twin", false},   {"", false}};
  for (const auto& f : folders) EXPECT_EQ(browser_may_show(b, f.folder), f.shown) << f.folder;
  b.folder = away;
  EXPECT_TRUE(browser_entries(b).empty()) << "nothing of an outside folder is listed";
  b.folder = in;
  const auto chosen = [](const base::expected<BrowserStep, i18n::Phrase>& r) {
    if (!r) return "(" + i18n::shown(r.error()) + ")";
    return std::string(r->kind == BrowserStep::Kind::Choose ? "choose " : "enter ") + r->path;
  };
  // Outside, whether there or not, a path is chosen as typed; inside, the folders are looked at as ever.
  EXPECT_EQ(chosen(browser_step(b, away + "/secret.png")), "choose " + away + "/secret.png");
  EXPECT_EQ(chosen(browser_step(b, away + "/none.png")), "choose " + away + "/none.png");
  EXPECT_EQ(chosen(browser_step(b, away + "/deep/")), "choose " + away + "/deep/");
  EXPECT_EQ(chosen(browser_step(b, "../")), "choose " + dir.path.string() + "/");
  EXPECT_EQ(chosen(browser_step(b, "to-away/secret.png")), "choose " + in + "/to-away/secret.png");
  EXPECT_EQ(chosen(browser_step(b, "to-out/")), "enter " + in + "/to-out");
  EXPECT_EQ(chosen(browser_step(b, "sub/none.png")), "(There is no file " + in + "/sub/none.png)");
  // The person's own browser still says what is not there.
  const FileBrowser own = open_file_browser(FileBrowser::Mode::Open, {}, in);
  EXPECT_EQ(chosen(browser_step(own, away + "/none.png")), "(There is no file " + away + "/none.png)");
  // A confined Folder browser chooses an outside folder as typed, for the roots to refuse.
  FileBrowser folder = open_file_browser(FileBrowser::Mode::Folder, {}, in);
  confine_file_browser(folder, {in}, in);
  folder.name = away + "/deep";
  EXPECT_EQ(browser_folder_choice(folder).value_or("(refused)"), away + "/deep");
  // Without roots a confined browser shows no folder at all.
  FileBrowser none = open_file_browser(FileBrowser::Mode::Save, {}, away);
  confine_file_browser(none, {}, "");
  EXPECT_EQ(none.folder, "");
  EXPECT_FALSE(browser_may_show(none, in));
}

// A form's folder field and file field each have a Browse… button: the folder one opens a Folder
// browser whose Choose fills the field, Cancel leaves it; the file one opens a Save browser that asks
// before naming a file that is there, and the field takes the name without anything written yet.
TEST(FileBrowserFolder, BrowseButtonsOfFormsFillTheirFields) {
  test::TempDir dir;
  fs::create_directories(dir.path / "packages");
  testing::HeadlessFrames h(testing::painted_editor(32, 24, {0, 0, 16, 16}), 1280, 800);
  AppState& s = *h.state;
  s.engine.slots[0].path = (dir.path / "shot.png").string();
  // The browser of a new form's field, with `name` in its name field as if typed (the field takes it
  // when it first holds the keys).
  const auto browse = [&](const char* command, const std::string& key, std::optional<std::string> name = {}) {
    (void)run_menu_command(s, command, nlohmann::json::object());
    for (int i = 0; i < 3; ++i) h.frame();
    const std::optional<CanvasRect> button = drawn("qv-form-browse." + key);
    if (!button) return false;
    h.click(*button);
    if (!s.file_dialog) return false;
    if (name) s.file_dialog->name = *name;
    for (int i = 0; i < 3; ++i) h.frame();
    return s.file_dialog.has_value();
  };
  const auto click = [&](const char* widget) {
    const std::optional<CanvasRect> at = drawn(widget);
    ASSERT_TRUE(at) << widget;
    h.click(*at);
    for (int i = 0; i < 3; ++i) h.frame();
  };
  ASSERT_TRUE(browse("file.package", "dir"));
  EXPECT_EQ(s.file_dialog->mode, FileBrowser::Mode::Folder);
  EXPECT_EQ(s.file_dialog->folder, dir.path.string()) << "it starts where the field points";
  EXPECT_EQ(top_modal(s).kind, ModalKind::FileBrowser);
  click("qv-file-browser-cancel");
  EXPECT_FALSE(s.file_dialog);
  ASSERT_EQ(s.dialogs.size(), 1u);
  EXPECT_EQ(s.dialogs.back().fields["dir"], dir.path.string()) << "Cancel leaves the field";
  ASSERT_TRUE(browse("file.package", "dir", "packages")) << "a second Package form, over the first";
  EXPECT_EQ(s.file_dialog->name, "packages");
  click("qv-file-browser-confirm");
  EXPECT_FALSE(s.file_dialog);
  EXPECT_EQ(s.dialogs.back().fields["dir"], (dir.path / "packages").string());
  EXPECT_EQ(s.dialogs.front().fields["dir"], dir.path.string()) << "only the form the button is in";
  s.dialogs.clear();

  std::ofstream(dir.path / "outline.eps") << "old";
  ASSERT_TRUE(browse("file.export.pathsToEps", "path"));
  EXPECT_EQ(s.file_dialog->mode, FileBrowser::Mode::Save);
  EXPECT_EQ(s.file_dialog->folder, dir.path.string());
  EXPECT_EQ(s.file_dialog->name, fs::path(s.dialogs.back().fields["path"].get<std::string>()).filename().string())
      << "it starts at the field's file";
  click("qv-file-browser-cancel");
  ASSERT_TRUE(browse("file.export.pathsToEps", "path", "outline.eps"));
  click("qv-file-browser-confirm");
  ASSERT_TRUE(s.file_dialog && s.file_dialog->replace) << "a file that is there is asked about";
  click("qv-prompt-confirm");
  EXPECT_FALSE(s.file_dialog);
  ASSERT_EQ(s.dialogs.size(), 2u);
  EXPECT_EQ(s.dialogs.back().fields["path"], (dir.path / "outline.eps").string());
  EXPECT_EQ(read_text(dir.path / "outline.eps"), "old") << "nothing is written before OK";
  // The browser's Replace was the answer: the form's OK goes ahead without asking the same again.
  nlohmann::json params = form_submission(s.dialogs.back());
  EXPECT_FALSE(ask_before_replacing(s, s.dialogs.back(), "file.export.pathsToEps", params));
  EXPECT_EQ(params["overwrite"], true);
}

}  // namespace
}  // namespace qv::ui::file_browser_test
