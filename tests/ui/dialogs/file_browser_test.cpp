// The Open and Save dialogs' logic without a window: the extension filters (the export kind of the
// suggested name first), the name that follows a chosen format, and what confirming a typed name or
// path does.
#include "ui/dialogs/file_browser/file_browser.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "support/temp_dir.hpp"
#include "ui/dialogs/file_browser/file_filters.hpp"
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
  const auto chosen = [](const base::expected<BrowserStep, std::string>& r) {
    return r && r->kind == BrowserStep::Kind::Choose ? r->path : "(" + (r ? r->path : r.error()) + ")";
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
    EXPECT_EQ(refused.error(), "The folder " + folder.string() + " does not exist") << missing;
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
  EXPECT_EQ(gone.error(), "There is no file " + (root / "art" / "b.png").string());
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
