// The menu items the interface works on before their command: parameter forms, closing with the views
// kept, placing, Lorem Ipsum, Save a Copy; the unsaved-changes prompt; the bracket keys' brush command.
#include "ui/shell/menu_items.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <limits>

#include "commands/catalogue.hpp"
#include "doc/document.hpp"
#include "engine/dispatch.hpp"
#include "engine/engine.hpp"
#include "support/image_files.hpp"
#include "support/temp_dir.hpp"
#include "support/wait.hpp"
#include "ui/canvas/view/frame.hpp"
#include "ui/dialogs/batch_form/batch_form.hpp"
#include "ui/dialogs/close_prompt/close_guard.hpp"
#include "ui/dialogs/file_browser/file_browser.hpp"
#include "ui/dialogs/form.hpp"
#include "ui/dialogs/layer_style/layer_style.hpp"
#include "ui/dialogs/stack.hpp"
#include "ui/editor_fixture.hpp"
#include "ui/headless_frames.hpp"
#include "ui/menus/command_entry.hpp"
#include "ui/menus/key_input.hpp"
#include "ui/shell/control_methods.hpp"
#include "ui/shell/file_open.hpp"
#include "ui/shell/router.hpp"
#include "ui/toolkit/drawn_texts.hpp"

namespace qv::ui::menu_items_test {
namespace {

using nlohmann::json;

std::unique_ptr<AppState> editor(PlatformServices services = {}) {
  auto s = new_app_state(engine::new_engine(commands::full_catalogue()), std::move(services));
  s->background_jobs = false;
  return s;
}

size_t add_doc(AppState& s, std::string name = "Doc", std::optional<std::string> path = {}, uint32_t w = 100,
               uint32_t h = 80) {
  const size_t i = engine::add_document(
      s.engine, doc::new_document(std::move(name), w, h, raster::ColorMode::Rgb, raster::SampleType::U8),
      std::move(path));
  sync_document_views(s);
  return i;
}

void make_modified(AppState& s, size_t i) {
  s.engine.slots[i].revision = s.engine.slots[i].saved_revision + 1;
}

OpenDialog open_form(AppState& s, std::string_view id) {
  MenuItemOutcome o = run_menu_item_in_ui(s, id, json());
  EXPECT_TRUE(o.json()) << id
                        << (o.error_text() ? ": " + *o.error_text()
                                           : std::string(o.is_declined() ? ": declined" : ""));
  return s.dialogs.back();
}

TEST(MenuItemForms, InitialValuesAndChoices) {
  auto s = editor();
  // Forms that read the document decline without one.
  EXPECT_TRUE(run_menu_item_in_ui(*s, "layer.new.artboard", json()).is_declined());
  // Warp Text has a dialog of its own, for a type layer only.
  EXPECT_TRUE(run_menu_item_in_ui(*s, "type.warpText", json()).error_text());
  const OpenDialog guides = open_form(*s, "view.newGuideLayout");
  EXPECT_EQ(guides.fields["__command"], "view.newGuideLayout");
  EXPECT_EQ(guides.fields["__form"], true);
  EXPECT_EQ(guides.fields["columns"], 8u);
  const OpenDialog processor = open_form(*s, "file.scripts.imageProcessor");
  EXPECT_EQ(processor.fields["output"], pictures_folder() + "/processed");
  EXPECT_EQ(processor.fields["width"], 0u);
  EXPECT_EQ(processor.fields["convertToSrgb"], true);
  EXPECT_NE(processor.id, guides.id);

  add_doc(*s, "Untitled-1", std::nullopt, 4000, 3000);
  const OpenDialog artboard = open_form(*s, "layer.new.artboard");
  EXPECT_EQ(artboard.fields["width"], 4000u);
  EXPECT_EQ(artboard.fields["height"], 3000u);
  EXPECT_EQ(artboard.fields["background"], "white");
  EXPECT_EQ(artboard.fields["__choices"]["preset"][0], "");
  EXPECT_EQ(artboard.fields["__labels"].value("", ""), "Custom") << "no preset reads as a size of one's own";
  EXPECT_EQ(artboard.fields["__choices"]["preset"].size(), 11u);
  const OpenDialog lut = open_form(*s, "file.export.colorLookupTables");
  EXPECT_EQ(lut.fields["path"], pictures_folder() + "/Untitled-1.cube");
  EXPECT_EQ(lut.fields["title"], "Untitled-1");

  add_doc(*s, "poster.final.psd", std::string("D:\\work\\poster.final.psd"));
  EXPECT_EQ(open_form(*s, "file.export.artboardsToPdf").fields["path"], "D:\\work/poster.final.pdf");
  // An item that comes with parameters runs without a form.
  EXPECT_TRUE(run_menu_item_in_ui(*s, "file.export.artboardsToPdf", {{"path", "x.pdf"}}).is_declined());
  EXPECT_FALSE(run_menu_item_in_ui(*s, "file.fileInfo", {{"title", "T"}}).json());
}

TEST(MenuItemForms, ArtboardExportsRunFromTheirForms) {
  auto s = editor();
  test::TempDir dir;
  add_doc(*s, "poster.psd", dir / "poster.psd", 400, 300);
  ASSERT_TRUE(engine::execute_command(s->engine, "layer.new.artboard",
                                      {{"rect", {0, 0, 200, 100}}, {"name", "Home"}}, false));
  // The PDF form starts at the document's folder and name; confirming writes one page per board.
  auto pdf = run_menu_command(*s, "file.export.artboardsToPdf", json::object());
  ASSERT_TRUE(pdf) << pdf.error();
  OpenDialog& form = s->dialogs.back();
  EXPECT_EQ(form.fields["path"], dir / "poster.pdf");
  EXPECT_EQ(form.fields["quality"], 10u);
  ASSERT_TRUE(submit_dialog(*s, form.id));
  std::ifstream written(dir / "poster.pdf", std::ios::binary);
  std::string head(8, '\0');
  written.read(head.data(), 8);
  EXPECT_EQ(head, "%PDF-1.4");
  // The files form: the folder, the document's name as prefix, PNG.
  auto files = run_menu_command(*s, "file.export.artboardsToFiles", json::object());
  ASSERT_TRUE(files) << files.error();
  ASSERT_TRUE(submit_dialog(*s, s->dialogs.back().id));
  EXPECT_TRUE(std::ifstream(dir / "poster_Home.png").good());
  EXPECT_TRUE(s->dialogs.empty());
}

// Package and Paths to EPS ask first: their forms start at the document's folder and name, and OK
// writes what the form says, not a bare run that refuses for want of a destination.
TEST(MenuItemForms, PackageAndPathsToEpsOpenFormsThatWriteOnOk) {
  auto s = editor();
  test::TempDir dir;
  add_doc(*s, "poster.psd", dir / "poster.psd", 40, 30);
  engine::DocumentSlot& slot = s->engine.slots[0];
  doc::Document d = *slot.document;
  const vector::Subpath square{true, {{{1, 1}, {1, 1}, {1, 1}}, {{9, 1}, {9, 1}, {9, 1}}, {{9, 9}, {9, 9}, {9, 9}}}};
  d.paths.push_back({"Outline", vector::Path{{square}}, std::nullopt});
  d.paths.push_back({"Edge", vector::Path{{square}}, std::nullopt});
  slot.document = std::make_shared<const doc::Document>(std::move(d));

  const OpenDialog package = open_form(*s, "file.package");
  EXPECT_EQ(package.fields["dir"], dir.path.string());
  EXPECT_EQ(package.fields["__choices"], json::object());
  ASSERT_TRUE(submit_dialog(*s, package.id));
  EXPECT_TRUE(std::filesystem::exists(dir.path / "poster" / "poster.qvdoc"));

  const OpenDialog eps = open_form(*s, "file.export.pathsToEps");
  EXPECT_EQ(eps.fields["path"], dir / "poster.eps");
  EXPECT_EQ(eps.fields["paths"], "all");
  EXPECT_EQ(eps.fields["__choices"]["paths"], json::array({"all", "Outline", "Edge"})) << "no work path";
  s->dialogs.back().fields["paths"] = "Edge";
  ASSERT_TRUE(submit_dialog(*s, eps.id));
  std::ifstream written(dir / "poster.eps", std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(written)), std::istreambuf_iterator<char>());
  EXPECT_TRUE(text.starts_with("%!PS-Adobe")) << text.substr(0, 40);
  EXPECT_NE(text.find("Edge"), std::string::npos);
  EXPECT_EQ(text.find("Outline"), std::string::npos) << "only the chosen path";
  EXPECT_TRUE(s->dialogs.empty());

  // Without a document there is nothing to name the file after but "Untitled", where browsers start.
  auto bare = editor();
  EXPECT_EQ(open_form(*bare, "file.export.pathsToEps").fields["path"], pictures_folder() + "/Untitled.eps");
  EXPECT_EQ(bare->dialogs.back().fields["__choices"]["paths"], json::array({"all"}));
}

// The Contact Sheet II form offers every field its command takes that a person sets.
TEST(MenuItemForms, ContactSheetOffersModeDepthSpacingAndFont) {
  auto s = editor();
  const OpenDialog sheet = open_form(*s, "file.automate.contactSheetII");
  EXPECT_EQ(sheet.fields["mode"], "rgb");
  EXPECT_EQ(sheet.fields["__choices"]["mode"], json::array({"rgb", "gray", "cmyk", "lab"}));
  EXPECT_EQ(sheet.fields["depth"], 8u);
  EXPECT_TRUE(sheet.fields["depth"].is_number_unsigned());
  EXPECT_EQ(sheet.fields["autoSpacing"], true);
  EXPECT_EQ(sheet.fields["font"], "Inter");
}

TEST(MenuItemForms, BatchUsesTheSelectedActionOrTheFirst) {
  auto s = editor();
  MenuItemOutcome none = run_menu_item_in_ui(*s, "file.automate.batch", json());
  ASSERT_TRUE(none.error_text());
  EXPECT_EQ(*none.error_text(), "record an action in the Actions panel first");
  EXPECT_TRUE(s->dialogs.empty());
  s->actions = {{"One", {{"layer.new.layer", {{"name", "a"}}}}}, {"Two", {}}, {"Three", {}}};
  EXPECT_EQ(open_form(*s, "file.automate.batch").fields["action"], "One");
  EXPECT_EQ(s->dialogs.back().fields["steps"], json::parse(R"([["layer.new.layer", {"name": "a"}]])"));
  EXPECT_EQ(s->dialogs.back().fields["output"], pictures_folder() + "/batch");
  s->selected_action = 2;
  EXPECT_EQ(open_form(*s, "file.automate.batch").fields["action"], "Three");
  s->selected_action = 7;  // deleted since
  EXPECT_EQ(open_form(*s, "file.automate.batch").fields["action"], "One");
}

// Batch over a real folder with its results going back into it: OK asks (the files named, their bytes
// untouched), Replace runs it, the status line reports the run with its failure, and the next form opens
// with this run's folders, format and action.
TEST(MenuItemForms, BatchAsksBeforeReplacingFilesThenReportsAndRemembersItsRun) {
  test::TempDir dir;
  const std::string a = test::write_picture(dir / "a.jpg", 8, 8, {1, 0, 0, 1});
  const std::string b = test::write_picture(dir / "b.jpg", 8, 8, {0, 0, 1, 1});
  const std::string c = dir / "c.jpg";
  std::ofstream(c) << "not a picture";
  const auto bytes = [](const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<char>(std::istreambuf_iterator<char>(in), {});
  };
  const std::vector<char> a0 = bytes(a), b0 = bytes(b);
  auto s = editor();
  s->actions = {{"Other", {}}, {"Half", {{"image.imageSize", {{"width", 4}, {"height", 4}}}}}};
  const uint64_t id = open_form(*s, "file.automate.batch").id;
  json& fields = s->dialogs.back().fields;
  fields["input"] = fields["output"] = dir.path.string();
  fields["action"] = "Half";  // picked in the form: its steps go with it
  auto asked = submit_dialog(*s, id);
  ASSERT_TRUE(asked) << asked.error();
  EXPECT_EQ((*asked)["replace"], json::array({a, b, c}));
  ASSERT_EQ(s->dialogs.size(), 1u);
  EXPECT_EQ(s->dialogs.back().fields["__replace"], json::array({a, b, c}));
  EXPECT_EQ(bytes(a), a0);
  EXPECT_EQ(bytes(b), b0);
  auto ran = submit_dialog(*s, id);
  ASSERT_TRUE(ran) << ran.error();
  EXPECT_TRUE(s->dialogs.empty());
  EXPECT_NE(bytes(a), a0);
  EXPECT_EQ((*ran)["files"], json::array({a, b})) << ran->dump();
  const std::string report = "Batch wrote 2 files to " + dir.path.string() + "; 1 failed: c.jpg (";
  EXPECT_EQ(s->ui.status_message.substr(0, report.size()), report) << s->ui.status_message;
  EXPECT_TRUE(s->ui.status_error);
  const OpenDialog again = open_form(*s, "file.automate.batch");
  EXPECT_EQ(again.fields["input"], dir.path.string());
  EXPECT_EQ(again.fields["output"], dir.path.string());
  EXPECT_EQ(again.fields["action"], "Half");
  EXPECT_EQ(again.fields["steps"], json::parse(R"([["image.imageSize", {"width": 4, "height": 4}]])"));
}

// A Batch that runs as a job says nothing of its files until it has written them, then names them; its
// Steps row shows the steps of the action picked, counted as one step or as several. Before, the start
// of the job was read as its result ("Batch wrote no files" while it wrote), and the row kept showing the
// steps of the action the form opened with.
TEST(MenuItemForms, BatchReportsItsFilesWhenItsJobEndsAndShowsThePickedActionsSteps) {
  test::TempDir dir;
  (void)test::write_picture(dir / "a.png", 8, 8, {1, 0, 0, 1});
  (void)test::write_picture(dir / "b.png", 8, 8, {0, 0, 1, 1});
  auto s = editor();
  s->background_jobs = true;
  s->actions = {
      {"Invert", {{"image.adjustments.invert", json::object()}}},
      {"Half",
       {{"image.imageSize", {{"width", 4}, {"height", 4}}}, {"image.adjustments.invert", json::object()}}}};
  const uint64_t id = open_form(*s, "file.automate.batch").id;
  json& fields = s->dialogs.back().fields;
  const engine::Catalogue& catalogue = *s->engine.catalogue;
  EXPECT_EQ(batch_steps_text(fields["steps"], catalogue), "1 step: Invert");
  fields["action"] = "Half";
  testing::BareFrames frames(ImVec2(500, 300));
  frames.frame(ImVec2(0, 0), false, [&] { batch_form_body(*s, fields, {}); });
  EXPECT_EQ(
      fields["steps"],
      json::parse(R"([["image.imageSize", {"width": 4, "height": 4}], ["image.adjustments.invert", {}]])"));
  EXPECT_EQ(batch_steps_text(fields["steps"], catalogue), "2 steps: Image Size, Invert");
  fields["input"] = dir.path.string();
  fields["output"] = (dir.path / "out").string();
  s->ui.status_message = "Opened a.png";
  auto started = submit_dialog(*s, id);
  ASSERT_TRUE(started) << started.error();
  ASSERT_TRUE(started->contains("job")) << started->dump();
  EXPECT_EQ(s->ui.status_message, "") << "nothing is said of a run that has not ended";
  ASSERT_TRUE(test::wait_until([&] { return !s->ui.status_message.empty(); }, [&] { (void)poll_jobs(*s); }));
  EXPECT_EQ(s->ui.status_message, "Batch wrote 2 files to " + (dir.path / "out").string());
  EXPECT_FALSE(s->ui.status_error);
}

// Every form whose command writes files asks as Batch does before its OK replaces one: the first OK
// names the files and writes nothing, the second (Replace) runs the command with "overwrite". The
// commands that write a file per input then report their run on the status line as Batch does, each in
// its own name.
TEST(MenuItemForms, FormsThatWriteFilesAskBeforeReplacingOne) {
  struct Case {
    const char* id;
    const char* target;  // beneath the output folder
    const char* report;  // the status line's start, before the output folder; none for no report
  };
  const Case cases[] = {{"file.scripts.imageProcessor", "out/a.png", "Image Processor wrote 1 file to "},
                        {"file.automate.lensCorrection", "out/a.png", "Lens Correction wrote 1 file to "},
                        {"file.export.layersToFiles", "out/Doc_0000_Layer 1.png", nullptr}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    test::TempDir dir;
    (void)test::write_picture((dir.path / "in" / "a.png").string(), 8, 8, {1, 0, 0, 1});
    const std::string target = dir / c.target;
    std::filesystem::create_directories(dir / "out");
    std::ofstream(target) << "old";
    const auto text = [](const std::string& path) {
      std::ifstream in(path, std::ios::binary);
      return std::string(std::istreambuf_iterator<char>(in), {});
    };
    auto s = testing::painted_editor(8, 8, {0, 0, 4, 4});
    const uint64_t id = open_form(*s, c.id).id;
    json& fields = s->dialogs.back().fields;
    for (const char* key : {"input"})
      if (fields.contains(key)) fields[key] = dir / "in";
    for (const char* key : {"output", "dir"})
      if (fields.contains(key)) fields[key] = dir / "out";
    if (fields.contains("format")) fields["format"] = "png";
    if (fields.contains("prefix")) fields["prefix"] = "Doc";
    auto asked = submit_dialog(*s, id);
    ASSERT_TRUE(asked) << asked.error();
    EXPECT_EQ((*asked)["replace"], json::array({target})) << asked->dump();
    ASSERT_EQ(s->dialogs.size(), 1u);
    EXPECT_EQ(s->dialogs.back().fields["__replace"], json::array({target}));
    EXPECT_EQ(text(target), "old");
    auto ran = submit_dialog(*s, id);
    ASSERT_TRUE(ran) << ran.error();
    EXPECT_TRUE(s->dialogs.empty());
    EXPECT_NE(text(target), "old") << s->ui.status_message;
    if (c.report) {
      EXPECT_EQ(s->ui.status_message, c.report + (dir / "out"));
      EXPECT_FALSE(s->ui.status_error);
    }
  }
}

// Image Assets writes from its menu row: over assets that are there only after the question, which
// writes nothing until Replace; a run that replaces nothing writes at once.
TEST(MenuItemForms, ImageAssetsAsksBeforeReplacingAssetsThatAreThere) {
  test::TempDir dir;
  auto s = testing::painted_editor(8, 8, {0, 0, 4, 4});
  engine::DocumentSlot& slot = s->engine.slots[0];
  slot.path = dir / "Doc.psd";
  auto renamed = std::make_shared<doc::Document>(*slot.document);
  renamed->layers.back().name = "icon.png";
  slot.document = std::move(renamed);
  const std::string asset = dir / "Doc-assets/icon.png";

  auto on = run_menu_command(*s, "file.generate.imageAssets", json::object());
  ASSERT_TRUE(on) << on.error();
  EXPECT_EQ((*on)["files"], json::array({asset})) << on->dump();
  ASSERT_TRUE(run_menu_command(*s, "file.generate.imageAssets", json::object()));  // off again
  std::ofstream(asset, std::ios::binary | std::ios::trunc) << "old";

  auto asked = run_menu_command(*s, "file.generate.imageAssets", json::object());
  ASSERT_TRUE(asked) << asked.error();
  EXPECT_EQ((*asked)["replace"], json::array({asset})) << asked->dump();
  ASSERT_EQ(s->dialogs.size(), 1u);
  EXPECT_EQ(test::read_text(asset), "old");
  auto replaced = submit_dialog(*s, (*asked)["dialog"].get<uint64_t>());
  ASSERT_TRUE(replaced) << replaced.error();
  EXPECT_TRUE(s->dialogs.empty());
  EXPECT_NE(test::read_text(asset), "old");
}

// A form's own labels name its rows and choices where the key's words would not read right ("dir",
// "jpg"), and never reach the command's parameters.
TEST(MenuItemForms, FormsShowTheirLabelsForRowsAndChoicesAndSendNone) {
  auto s = testing::painted_editor(64, 64, {0, 0, 8, 8});
  const OpenDialog form = open_form(*s, "file.export.layersToFiles");
  EXPECT_EQ(form.fields.at("__labels").value("dir", ""), "Destination");
  EXPECT_EQ(form.fields.at("__labels").value("jpg", ""), "JPEG");
  const json params = form_submission(form);
  EXPECT_FALSE(params.contains("__labels"));
  EXPECT_EQ(params.value("dir", ""), pictures_folder())
      << "an unsaved document's forms start where browsers do";
  s->dialogs.back().fields["format"] = "jpg";
  testing::HeadlessFrames frames(std::move(s));
  record_drawn_texts(true);
  frames.frame();
  frames.frame();
  const std::vector<std::string> texts = last_frame_texts();
  record_drawn_texts(false);
  const auto drawn = [&](std::string_view t) {
    return std::find(texts.begin(), texts.end(), t) != texts.end();
  };
  for (const char* label : {"Destination", "File name prefix", "Visible layers only", "JPEG"})
    EXPECT_TRUE(drawn(label)) << label;
  for (const char* key_words : {"Dir", "Prefix", "Visible only", "Jpg"})
    EXPECT_FALSE(drawn(key_words)) << key_words;
}

// With "Use open documents" ticked, the merges' forms merge the open documents: the Source folder the
// form started in (the documents' own folder here, which also holds a picture of another size) is not
// read beside them, unless the user typed or browsed to it. Before, every image of that folder joined
// the merge, and Merge to HDR Pro failed on "the exposures must have the same pixel dimensions".
TEST(MenuItemForms, MergeFormsWithOpenDocumentsReadNoFolderTheUserDidNotChoose) {
  test::TempDir dir;
  test::write_picture(dir / "other.png", 64, 48, {0.5f, 0.5f, 0.5f, 1});
  const test::TempDir chosen;
  for (const char* name : {"a.png", "b.png"}) test::write_picture(chosen / name, 100, 80, {0.2f, 0.4f, 0.6f, 1});
  for (const char* merge : {"file.automate.mergeToHdrPro", "file.automate.rizovuzeda"}) {
    SCOPED_TRACE(merge);
    const auto ticked = [&](AppState& s) -> OpenDialog& {
      open_form(s, merge);
      OpenDialog& form = s.dialogs.back();
      EXPECT_EQ(form.fields["paths"], dir.path.string());
      form.fields["useOpenDocuments"] = true;
      return form;
    };
    auto s = editor();
    for (int i = 0; i < 3; ++i) {
      doc::Document d = test::picture(100, 80, {0.1f * float(i + 1), 0.2f, 0.3f, 1}, "shot");
      engine::add_document(s->engine, std::move(d), (dir.path / ("shot" + std::to_string(i) + ".png")).string());
    }
    sync_document_views(*s);
    const bool hdr = std::string_view(merge) == "file.automate.mergeToHdrPro";
    OpenDialog& form = ticked(*s);
    EXPECT_FALSE(form_submission(form).contains("paths"));
    if (hdr) {
      auto merged = submit_dialog(*s, form.id);
      ASSERT_TRUE(merged) << merged.error();
      ASSERT_EQ(s->engine.slots.size(), 4u);
      EXPECT_EQ(s->engine.slots.back().document->name, "Untitled_HDR4");
      s->engine.active_document = 0;  // the forms below start in the shots' folder again
    }
    s->dialogs.clear();

    // Unticked, the folder is the source, as the form says.
    open_form(*s, merge);
    EXPECT_EQ(form_submission(s->dialogs.back()).value("paths", ""), dir.path.string());
    s->dialogs.clear();

    // A folder the user typed is read beside the open documents.
    OpenDialog& typed = ticked(*s);
    typed.fields["paths"] = chosen.path.string();
    EXPECT_EQ(form_submission(typed).value("paths", ""), chosen.path.string());
    s->dialogs.clear();

    // So is the starting folder once browsed to: for Merge to HDR Pro its picture of another size refuses.
    const uint64_t browsed = ticked(*s).id;
    ASSERT_TRUE(fill_form_path(*s, browsed, "paths", dir.path.string()));
    EXPECT_EQ(form_submission(s->dialogs.back()).value("paths", ""), dir.path.string());
    if (hdr) {
      auto refused = submit_dialog(*s, browsed);
      ASSERT_FALSE(refused);
      EXPECT_NE(refused.error().find("the exposures must have the same pixel dimensions"), std::string::npos)
          << refused.error();
      EXPECT_EQ(s->engine.slots.size(), 4u);
    }
    s->dialogs.clear();
  }
}

TEST(MenuItemForms, AutomationRowsOpenFormsAndFileDialogsThatRunTheirCommands) {
  auto s = editor();
  MenuItemOutcome none = run_menu_item_in_ui(*s, "file.automate.createDroplet", json());
  ASSERT_TRUE(none.error_text());
  EXPECT_EQ(*none.error_text(), "record an action in the Actions panel first");
  s->actions = {{"Tidy", {{"layer.new.layer", {{"name", "a"}}}}}};
  const OpenDialog droplet = open_form(*s, "file.automate.createDroplet");
  EXPECT_EQ(droplet.fields["path"], pictures_folder() + "/Tidy.qvdroplet");
  EXPECT_EQ(droplet.fields["steps"], json::parse(R"([["layer.new.layer", {"name": "a"}]])"));
  EXPECT_EQ(droplet.fields["shim"], true);
  EXPECT_EQ(open_form(*s, "file.automate.contactSheetII").fields["input"], pictures_folder());
  // The merges' Source is browsed for as the other automation forms' folders are.
  for (const char* merge :
       {"file.automate.mergeToHdrPro", "file.automate.rizovuzeda", "file.scripts.loadFilesIntoStack"}) {
    const OpenDialog form = open_form(*s, merge);
    EXPECT_EQ(form.fields["paths"], pictures_folder()) << merge;
    EXPECT_EQ(form.fields[std::string(kFormPathKinds)], (json{{"paths", "inputFolder"}})) << merge;
  }
  const OpenDialog stats = open_form(*s, "file.scripts.statistics");
  EXPECT_EQ(stats.fields["mode"], "median");
  EXPECT_EQ(stats.fields["__choices"]["mode"].size(), 11u);

  // The Script Events Manager's form binds a script file to the chosen event.
  EXPECT_EQ(open_form(*s, "file.scripts.scriptEventsManager").fields["enabled"], false);
  OpenDialog& live = s->dialogs.back();
  live.fields["event"] = "print";
  live.fields["script"] = "/scripts/tidy.txt";
  ASSERT_TRUE(submit_dialog(*s, live.id));
  ASSERT_EQ(s->engine.preferences.script_events.bindings.size(), 1u);
  EXPECT_EQ(s->engine.preferences.script_events.bindings[0].event, "print");
  EXPECT_EQ(s->engine.preferences.script_events.bindings[0].name, "tidy.txt");
  EXPECT_TRUE(s->engine.preferences.script_events.enabled);

  // Browse… asks for the script file, then runs it on the active document.
  add_doc(*s);
  test::TempDir dir;
  const std::string script = dir / "two.txt";
  std::ofstream(script) << "layer.new.layer\nlayer.new.layer\n";
  ASSERT_TRUE(activate_menu_command(*s, "file.scripts.browse", json::object()));
  ASSERT_TRUE(s->file_dialog);
  EXPECT_EQ(s->file_dialog_command, "file.scripts.browse");
  s->file_dialog->chosen = script;
  finish_file_dialog(*s);
  EXPECT_FALSE(s->ui.status_error) << s->ui.status_message;
  EXPECT_EQ(s->engine.slots[0].document->layers.size(), 2u);
}

TEST(MenuItemForms, FileInfoKeywordsGoBackOnlyWhenEdited) {
  auto s = editor();
  add_doc(*s);
  ASSERT_TRUE(engine::execute_command(
      s->engine, "file.fileInfo", {{"title", "Sky"}, {"keywords", json::array({"sky", "blue; grey", "sea"})}},
      false));
  const OpenDialog form = open_form(*s, "file.fileInfo");
  EXPECT_EQ(form.fields["title"], "Sky");
  EXPECT_EQ(form.fields["keywords"], "sky; blue; grey; sea");
  EXPECT_TRUE(form.fields.contains("author"));
  EXPECT_TRUE(form.fields["author"].is_null() || form.fields["author"].is_string());
  EXPECT_EQ(form_row_keys(form.fields).size(), 8u);  // the remembered keywords stay hidden

  // Confirmed unchanged: the stored list is not rewritten from its joined text, which would split
  // "blue; grey" in two.
  json params = form_submission(form);
  EXPECT_FALSE(params.contains("keywords"));
  EXPECT_EQ(params["title"], "Sky");
  ASSERT_TRUE(engine::execute_command(s->engine, "file.fileInfo", params, false));
  auto read = engine::execute_command(s->engine, "file.fileInfo", json::object(), false);
  ASSERT_TRUE(read);
  EXPECT_EQ(engine::result_value(read)["keywords"].size(), 3u);

  OpenDialog edited = form;
  edited.fields["keywords"] = "sky; sea";
  EXPECT_EQ(form_submission(edited)["keywords"], "sky; sea");
  EXPECT_EQ(join_string_values(json::array({"sky", 3, "sea"})), "sky; sea");
}

TEST(MenuItemForms, FolderStemAndLabels) {
  const std::vector<std::string> none;
  EXPECT_EQ(document_folder(std::string("/photo.psd"), none),
            "/");  // a file at the root is in "/", not in ""
  EXPECT_EQ(document_folder(std::string("C:\\img\\a.png"), none), "C:\\img");
  EXPECT_EQ(document_folder(std::string("/home/ü/ß.png"), none), "/home/ü");
  // Without a folder of its own: the last file's, else the pictures folder, never the working folder.
  EXPECT_EQ(document_folder(std::string("a.png"), none), pictures_folder());
  EXPECT_EQ(document_folder(std::nullopt, none), pictures_folder());
  test::TempDir dir;
  const std::vector<std::string> recent{dir / "last.png"};
  std::ofstream(recent[0]) << "x";
  EXPECT_EQ(document_folder(std::nullopt, recent), dir.path.string());
  // The web export's folder: cut at the last separator of either kind.
  for (const auto& [in, out] : {std::pair{"x.gif", "."}, std::pair{"/x.gif", "/"}, std::pair{"\\x.gif", "\\"},
                                std::pair{"/a\\b/c.gif", "/a\\b"}, std::pair{"a/b\\c.gif", "a/b"},
                                std::pair{"dir/", "dir"}, std::pair{"", "."}})
    EXPECT_EQ(folder_of_path(in), out) << in;
  EXPECT_EQ(document_stem("archive.tar.gz"), "archive.tar");
  EXPECT_EQ(document_stem("notes"), "notes");
  EXPECT_EQ(document_stem(".hidden"), "");
  struct Case {
    const char* in;
    const char* out;
  };
  for (const Case& c :
       {Case{"fullScreenWithMenuBar", "Full screen with menu bar"}, Case{"d1DvNtsc", "D1 dv ntsc"},
        Case{"ABC", "A b c"}, Case{"dpi", "Dpi"}, Case{"élanÉtoile", "Élan étoile"}, Case{"", ""},
        Case{"x2Y", "X2 y"}, Case{"already spaced", "Already spaced"}})
    EXPECT_EQ(humanize_key(c.in), c.out) << c.in;
  json fields = {{"__command", "x"}, {"__choices", json::object()}, {"_x", 1}, {"a", 2}, {"__x", 3}};
  EXPECT_EQ(form_row_keys(fields), (std::vector<std::string>{"_x", "a"}));
}

TEST(MenuItemForms, AListOrObjectWithoutAWidgetShowsOneShortLine) {
  json many = json::array();
  for (int i = 0; i < 100000; ++i) many.push_back({{"name", i}});
  json keys = json::object();
  for (int i = 0; i < 17; ++i) keys["k" + std::to_string(i)] = i;
  // 59 ASCII bytes, then "é" (2 bytes) repeated: byte 120 falls inside one of them.
  const std::string long_text = std::string(59, 'a') + [] {
    std::string s;
    for (int i = 0; i < 40; ++i) s += "\u00e9";
    return s;
  }();
  struct Case {
    json value;
    std::string shown;
  };
  const Case cases[] = {
      {json::array({1, "a", nullptr}), R"([1,"a",null])"},
      {many, "100000 items"},
      {keys, "17 keys"},
      {json::array({long_text}), "[\"" + std::string(59, 'a') +
                                     [] {
                                       std::string s;
                                       for (int i = 0; i < 29; ++i) s += "\u00e9";
                                       return s;
                                     }() +
                                     "\u2026"},
  };
  for (const Case& c : cases) EXPECT_EQ(form_value_summary(c.value), c.shown) << c.shown;

  // A parameter form over such a map draws it in a frame without running past the toolkit's limits.
  testing::BareFrames frames(ImVec2(400, 300));
  json fields = {{"defs", many}, {"dataSets", many}, {"name", "x"}};
  frames.frame(ImVec2(0, 0), false, [&] { form_grid(fields); });
  EXPECT_EQ(fields["defs"].size(), 100000u) << "shown, never changed";
}

// A form's float field shows the shortest text of its value and takes only a whole finite number; a
// switch keeps its boolean through a drawn frame.
TEST(FormFields, FloatsShowTheirShortestTextAndTakeOnlyFiniteNumbers) {
  struct Shown {
    double value;
    const char* text;
  };
  for (const Shown& k : {Shown{12.0, "12"}, Shown{0.5, "0.5"}, Shown{-2.25, "-2.25"}, Shown{0.1, "0.1"},
                         Shown{1e21, "1e+21"}, Shown{std::numeric_limits<double>::infinity(), ""},
                         Shown{std::numeric_limits<double>::quiet_NaN(), ""}})
    EXPECT_EQ(form_float_text(k.value), k.text) << k.value;
  EXPECT_EQ(form_float_from_text(" 2.5 "), 2.5);
  EXPECT_EQ(form_float_from_text("12"), 12.0);
  for (const char* refused : {"", "abc", "1.5x", "inf", "nan", "1e999"})
    EXPECT_EQ(form_float_from_text(refused), std::nullopt) << refused;

  testing::BareFrames frames(ImVec2(400, 300));
  json fields = {{"sampleAllLayers", true}, {"radius", 12.0}, {"__form", true}};
  for (int i = 0; i < 2; ++i) frames.frame(ImVec2(0, 0), false, [&] { form_grid(fields); });
  EXPECT_EQ(fields["sampleAllLayers"], true);
  EXPECT_TRUE(fields["radius"].is_number_float());
  EXPECT_EQ(fields["radius"], 12.0);
}

// The rows whose command needs a value ask for it: a form from the synopsis, pre-filled where the
// document knows the answer, or the window's Open dialog whose choice runs the command with the path.
// Without a document they ask nothing, and the command's own error says why.
TEST(AskingRows, OpenTheirFormOrFileDialog) {
  auto bare = editor();
  EXPECT_FALSE(ask_for_parameters(*bare, "layer.renameLayer").json());
  EXPECT_TRUE(ask_for_parameters(*bare, "layer.duplicate").is_declined());

  auto s = testing::painted_editor(16, 12, {0, 0, 16, 12});
  for (const char* id : {"layer.renameLayer", "select.findLayers", "select.loadSelection", "view.newGuide",
                         "edit.convertToProfile"}) {
    const MenuAnswer a = activate_menu_command(*s, id, json::object());
    ASSERT_TRUE(a) << id << ": " << a.error();
    ASSERT_FALSE(s->dialogs.empty()) << id;
    EXPECT_EQ(s->dialogs.back().fields["__command"], id);
    EXPECT_EQ((*a)["dialog"], s->dialogs.back().id) << id;
  }
  const auto form = [&](const char* id) {
    return std::find_if(s->dialogs.begin(), s->dialogs.end(),
                        [&](const OpenDialog& d) { return d.fields["__command"] == id; })
        ->fields;
  };
  EXPECT_EQ(form("layer.renameLayer")["name"], "Layer 1");
  EXPECT_EQ(form("select.findLayers")["name"], "");
  EXPECT_EQ(form("select.loadSelection")["channel"], "transparency");
  EXPECT_EQ(form("select.loadSelection")["operation"], "new");
  EXPECT_FALSE(form("select.loadSelection").contains("document"));  // the command has its own answer
  EXPECT_EQ(form("edit.convertToProfile")["intent"], "relative");
  EXPECT_EQ(form("edit.convertToProfile")["bpc"], true);
  EXPECT_EQ(form("view.newGuide")["__choices"]["orientation"], json::array({"horizontal", "vertical"}));
  // Confirming a form runs its command with the fields.
  OpenDialog& guide = *std::find_if(s->dialogs.begin(), s->dialogs.end(), [](const OpenDialog& d) {
    return d.fields["__command"] == "view.newGuide";
  });
  guide.fields["position"] = 5;
  ASSERT_TRUE(submit_dialog(*s, guide.id));
  EXPECT_EQ(s->engine.slots[0].document->guides.horizontal, std::vector<float>{5});

  // A file to read: the window's Open dialog, whose choice runs the command with the path.
  EXPECT_TRUE(activate_menu_command(*s, "plugin.install", json::object()));
  ASSERT_TRUE(s->file_dialog);
  EXPECT_EQ(s->file_dialog_purpose, FileDialogPurpose::Command);
  EXPECT_EQ(s->file_dialog_command, "plugin.install");
}

// The blend modes show in the forms by their display names; a capital after a space gains no second one.
TEST(MenuItemForms, BlendModeNamesShowAsTheyAre) {
  size_t n = 0;
  for (std::string_view name : layer_style_blend_names()) {
    EXPECT_EQ(humanize_key(name), name);
    ++n;
  }
  EXPECT_EQ(n, 28u);
}

TEST(MenuItems, CloseOthersKeepsTheActiveView) {
  auto s = editor();
  for (int i = 0; i < 3; ++i) add_doc(*s, "D" + std::to_string(i));
  s->views[1] = CanvasView{3.0f, {5, 6}, {100, 80}, false};
  s->engine.active_document = 1;
  s->extra_windows.push_back({1, 0, {}, true});
  MenuItemOutcome o = run_menu_item_in_ui(*s, "file.closeOthers", json());
  ASSERT_TRUE(o.json()) << (o.error_text() ? *o.error_text() : "");
  ASSERT_EQ(s->engine.slots.size(), 1u);
  EXPECT_EQ(s->views, (std::vector<CanvasView>{CanvasView{3.0f, {5, 6}, {100, 80}, false}}));
  EXPECT_TRUE(s->extra_windows.empty());
}

TEST(MenuItems, LoremIpsumAndPlacing) {
  auto s = editor();
  EXPECT_TRUE(run_menu_item_in_ui(*s, "type.pasteLoremIpsum", json()).is_declined());
  s->text_edit = ActiveTextEdit{5, 12, 3, "edit"};
  EXPECT_TRUE(run_menu_item_in_ui(*s, "type.pasteLoremIpsum", {{"layer", 5}}).is_declined());
  // No picker: the window's own dialog asks, for a linked place.
  EXPECT_EQ(*run_menu_item_in_ui(*s, "file.placeLinked", json()).json(), (json{{"dialog", "open"}}));
  ASSERT_TRUE(s->file_dialog);
  EXPECT_EQ(s->file_dialog_purpose, FileDialogPurpose::PlaceLinked);
  s->file_dialog.reset();
  int asked = 0;
  s->services.pick_place_file = [&]() -> std::optional<std::pair<std::string, std::vector<uint8_t>>> {
    ++asked;
    return std::nullopt;
  };
  EXPECT_EQ(*run_menu_item_in_ui(*s, "file.placeEmbedded", json()).json(), json());
  EXPECT_EQ(asked, 1);
  // Bytes that do not decode: the engine's error, nothing placed.
  add_doc(*s);
  s->services.pick_place_file = []() -> std::optional<std::pair<std::string, std::vector<uint8_t>>> {
    return std::pair{std::string("/x/broken.png"), std::vector<uint8_t>{1, 2, 3}};
  };
  const size_t layers = s->engine.slots[0].document->layers.size();
  MenuItemOutcome bad = run_menu_item_in_ui(*s, "file.placeEmbedded", json());
  EXPECT_TRUE(bad.error_text());
  EXPECT_EQ(s->engine.slots[0].document->layers.size(), layers);
}

struct CopyServices {
  std::vector<std::string> suggestions;
  std::optional<std::string> pick;
  PlatformServices services() {
    PlatformServices p;
    p.pick_save_path = [this](std::string_view s) {
      suggestions.emplace_back(s);
      return pick;
    };
    return p;
  }
};

TEST(SaveACopy, WritesWithoutAdoptingThePath) {
  test::TempDir out;
  CopyServices io;
  auto s = editor(io.services());
  EXPECT_EQ(save_a_copy(*s).error(), "no document");
  add_doc(*s, "archive.tar.qvdoc", std::string("/in/archive.tar.qvdoc"));
  make_modified(*s, 0);
  s->ui.status_message = "before";
  EXPECT_EQ(save_a_copy(*s).error(), "cancelled");
  EXPECT_EQ(s->ui.status_message, "before");
  EXPECT_EQ(io.suggestions.back(), "archive.tar copy.psd");

  const std::string copy = out / "a copy.psd";
  io.pick = copy;
  auto r = save_a_copy(*s);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->at("path"), copy);
  EXPECT_TRUE(std::filesystem::is_regular_file(copy));
  EXPECT_EQ(s->engine.slots[0].path, std::optional<std::string>("/in/archive.tar.qvdoc"));
  EXPECT_TRUE(s->engine.slots[0].modified());
  EXPECT_EQ(s->engine.command_log.back().id, "file.saveACopy");
  EXPECT_TRUE(s->ui.status_message.starts_with("Saved a copy as ")) << s->ui.status_message;
  EXPECT_FALSE(s->ui.status_error);
  // The platform's dialog asked before it chose the file that is there now: it is replaced.
  std::filesystem::resize_file(copy, 1);
  ASSERT_TRUE(save_a_copy(*s));
  EXPECT_GT(std::filesystem::file_size(copy), 1u);
}

TEST(CloseGuard, UnsavedWorkWaitsForTheUsersAnswer) {
  auto s = editor();
  add_doc(*s, "Clean");
  add_doc(*s, "Dirty");
  make_modified(*s, 1);
  s->engine.active_document = 0;
  // Closing the clean document asks nothing.
  EXPECT_FALSE(intercept_close_command(*s, "file.close", json::object()));

  MenuAnswer a = activate_menu_command(*s, "file.exit", json::object());
  ASSERT_TRUE(a);
  EXPECT_EQ(*a, json());
  ASSERT_TRUE(s->pending_close);
  EXPECT_EQ(pending_close_names(*s), std::vector<std::string>{"Dirty"});
  EXPECT_FALSE(s->quit_requested);
  resolve_pending_close(*s, CloseChoice::Cancel);
  EXPECT_FALSE(s->pending_close || s->quit_requested);
  EXPECT_EQ(s->engine.slots.size(), 2u);

  // The window's close button asks the same question and keeps the window open.
  EXPECT_FALSE(window_close_requested(*s));
  ASSERT_TRUE(s->pending_close);
  // Save of a document that has nowhere to go yet asks for a place: nothing closes, the prompt waits.
  resolve_pending_close(*s, CloseChoice::Save);
  EXPECT_FALSE(s->quit_requested);
  EXPECT_TRUE(s->pending_close);
  EXPECT_EQ(s->engine.slots.size(), 2u);
  EXPECT_TRUE(s->engine.slots[1].modified());
  EXPECT_EQ(s->engine.active_document, std::optional<size_t>(1));

  ASSERT_FALSE(window_close_requested(*s));
  resolve_pending_close(*s, CloseChoice::DontSave);
  EXPECT_TRUE(s->quit_requested);
  EXPECT_TRUE(window_close_requested(*s));
}

// Closing all of three documents, the first and third changed: two questions in turn, each naming its
// document; Don't Save twice closes all three. Cancel on the second question closes nothing.
TEST(CloseGuard, EachChangedDocumentIsAskedAboutInTurn) {
  for (const bool cancel_second : {false, true}) {
    auto s = editor();
    add_doc(*s, "One");
    add_doc(*s, "Two");
    add_doc(*s, "Three");
    make_modified(*s, 0);
    make_modified(*s, 2);
    ASSERT_TRUE(intercept_close_command(*s, "file.closeAll", json::object()));
    ASSERT_EQ(pending_close_document(*s), std::optional<size_t>(0));
    EXPECT_EQ(pending_close_question(*s, "One"),
              "Do you want to save the changes you made to \u201cOne\u201d before closing?");
    // Another closing command waits for the answer.
    EXPECT_TRUE(intercept_close_command(*s, "file.close", json::object()));
    EXPECT_EQ(s->ui.status_message, "Answer the unsaved-changes prompt first");
    EXPECT_EQ(s->pending_close->command, "file.closeAll");
    resolve_pending_close(*s, CloseChoice::DontSave);
    ASSERT_TRUE(s->pending_close);
    EXPECT_EQ(s->engine.slots.size(), 3u);  // nothing closes before the last answer
    EXPECT_EQ(pending_close_document(*s), std::optional<size_t>(2));
    EXPECT_EQ(pending_close_names(*s), std::vector<std::string>{"Three"});
    resolve_pending_close(*s, cancel_second ? CloseChoice::Cancel : CloseChoice::DontSave);
    EXPECT_FALSE(s->pending_close);
    EXPECT_EQ(s->engine.slots.size(), cancel_second ? 3u : 0u) << s->ui.status_message;
    if (cancel_second) {
      EXPECT_TRUE(s->engine.slots[0].modified() && s->engine.slots[2].modified());
    }
  }
  // Quitting names the quit, and takes over from a close being asked about.
  auto s = editor();
  add_doc(*s, "Only");
  make_modified(*s, 0);
  ASSERT_TRUE(intercept_close_command(*s, "file.close", json::object()));
  ASSERT_TRUE(intercept_close_command(*s, "file.exit", json::object()));
  EXPECT_EQ(s->pending_close->command, "file.exit");
  EXPECT_EQ(pending_close_question(*s, "Only"),
            "Do you want to save the changes you made to \u201cOnly\u201d before quitting?");
}

// "file.close" of a named document runs on that document wherever it stands when the answer comes.
TEST(CloseGuard, TheNamedDocumentIsClosedAfterOthersMoved) {
  auto s = editor();
  add_doc(*s, "A");
  add_doc(*s, "B");
  make_modified(*s, 1);
  s->engine.active_document = 0;
  ASSERT_TRUE(intercept_close_command(*s, "file.close", json{{"document", 1}}));
  ASSERT_TRUE(run_ui_command(*s, "file.close", json{{"document", 0}}));
  resolve_pending_close(*s, CloseChoice::DontSave);
  EXPECT_TRUE(s->engine.slots.empty()) << s->ui.status_message;
}

TEST(CloseGuard, ClosingOthersAsksAboutTheOthersOnly) {
  auto s = editor();
  add_doc(*s, "A");
  add_doc(*s, "B");
  make_modified(*s, 1);  // B, the active one
  EXPECT_FALSE(intercept_close_command(*s, "file.closeOthers", json::object()));
  EXPECT_TRUE(intercept_close_command(*s, "file.close", json::object()));
  resolve_pending_close(*s, CloseChoice::DontSave);
  ASSERT_EQ(s->engine.slots.size(), 1u) << s->ui.status_message;
  EXPECT_EQ(s->engine.slots[0].document->name, "A");
}

TEST(AutomationFrames, SavesPassTheWriteCheck) {
  std::vector<std::string> checked;
  PlatformServices p;
  p.automation_check_method = [&](std::string_view id, const json&) -> std::optional<std::string> {
    checked.emplace_back(id);
    if (id.starts_with("file.save")) return "refused: file access goes through the automation roots";
    return std::nullopt;
  };
  auto s = editor(std::move(p));
  add_doc(*s, "Dirty");
  make_modified(*s, 0);
  s->injected_input_frame = true;
  // The prompt's Save goes the menu's way: refused, nothing closes.
  ASSERT_TRUE(intercept_close_command(*s, "file.close", json::object()));
  resolve_pending_close(*s, CloseChoice::Save);
  ASSERT_FALSE(checked.empty());
  EXPECT_EQ(checked.back(), "file.save");
  EXPECT_EQ(s->ui.status_message, "Couldn't save: refused: file access goes through the automation roots");
  EXPECT_EQ(s->engine.slots.size(), 1u);
  // The prompt stays and takes the keys; cancelled, the workspace has them again.
  ASSERT_TRUE(s->pending_close);
  resolve_pending_close(*s, CloseChoice::Cancel);
  // An injected Ctrl+S goes the same way as the menu's Save: checked, refused, shown.
  checked.clear();
  s->ui.status_message.clear();
  std::vector<KeyEvent> keys = {KeyEvent{Key::S, {}, true}};
  keys[0].mods.ctrl = keys[0].mods.command = true;
  handle_shortcuts(*s, keys, KeyFocus::None);
  ASSERT_FALSE(checked.empty()) << s->ui.status_message;
  EXPECT_EQ(checked.back(), "file.save");
  EXPECT_EQ(s->ui.status_message, "refused: file access goes through the automation roots");
  EXPECT_TRUE(s->ui.status_error);
  EXPECT_TRUE(s->engine.slots[0].modified());
  // Save a Copy from an injected frame is checked before any dialog is asked for.
  int asked = 0;
  s->services.pick_save_path = [&](std::string_view) -> std::optional<std::string> {
    ++asked;
    return std::nullopt;
  };
  MenuAnswer copy = activate_menu_command(*s, "file.saveACopy", json::object());
  EXPECT_FALSE(copy);
  EXPECT_EQ(asked, 0);
  EXPECT_EQ(checked.back(), "file.saveACopy");
}

TEST(BrushKeys, TheBracketKeysSetTheEnginesBrush) {
  auto s = editor();
  ASSERT_TRUE(engine::execute_command(s->engine, "tools.setBrush", {{"size", 40}, {"hardness", 0.5}}, false));
  s->ui.active_tool = kToolBrush;
  KeyEvent close{Key::CloseBracket, {}, true};
  std::vector<KeyEvent> keys = {close};
  handle_shortcuts(*s, keys, KeyFocus::None);
  EXPECT_EQ(s->engine.tool_settings.settings.size, 50.0f);
  EXPECT_EQ(s->ui.brush_size, 50.0);
  KeyEvent soften{Key::OpenBracket, {}, true};
  soften.mods.shift = true;
  keys = {soften};
  handle_shortcuts(*s, keys, KeyFocus::None);
  EXPECT_EQ(s->engine.tool_settings.settings.hardness, 0.25f);
  EXPECT_EQ(s->engine.tool_settings.settings.size, 50.0f);
}

TEST(SetBrush, PresetsResetAndOverlays) {
  auto e = engine::new_engine(commands::full_catalogue());
  auto run = [&](json p) { return engine::execute_command(e, "tools.setBrush", std::move(p), false); };
  // "brush" first, then the top-level fields over it.
  auto r = run({{"brush", {{"hardness", 0.5}}}, {"hardness", 0.7}, {"coalesce", "g1"}});
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_FLOAT_EQ(e.tool_settings.settings.hardness, 0.7f);
  EXPECT_FLOAT_EQ(engine::result_value(r)["hardness"].get<float>(), 0.7f);
  // A refused field changes nothing.
  const paint::BrushSettings before = e.tool_settings.settings;
  EXPECT_FALSE(run({{"size", "big"}}));
  EXPECT_FALSE(run({{"preset", "No Such Brush"}}));
  EXPECT_TRUE(e.tool_settings.settings == before);
  ASSERT_FALSE(e.brush_presets.presets.empty());
  const std::string name = e.brush_presets.presets.front().name;
  ASSERT_TRUE(run({{"preset", name}, {"size", 40}}));
  EXPECT_EQ(e.tool_settings.settings.size, 40.0f);
  ASSERT_TRUE(run({{"preset", name}, {"reset", true}}));
  EXPECT_TRUE(e.tool_settings.settings == paint::default_brush_state().settings);
}

// A form whose OK the engine refuses stays open with what was typed, the reason on the status line; the
// corrected form then runs and closes.
TEST(MenuItemForms, ARefusedOkKeepsTheFormAndItsEdits) {
  auto s = testing::painted_editor(16, 12, {0, 0, 16, 12});
  const MenuAnswer asked = activate_menu_command(*s, "view.newGuide", json::object());
  ASSERT_TRUE(asked) << asked.error();
  const size_t open = s->dialogs.size(), steps = s->engine.slots[0].history.undo.size();
  OpenDialog& form = s->dialogs.back();
  form.fields["position"] = "far left";
  form.fields["orientation"] = "vertical";
  const uint64_t id = form.id;
  settle_dialogs(*s, id, std::nullopt);
  ASSERT_EQ(s->dialogs.size(), open) << "the refused form is still open";
  EXPECT_EQ(s->dialogs.back().id, id);
  EXPECT_EQ(s->dialogs.back().fields["position"], "far left") << "with the user's edits";
  EXPECT_EQ(s->dialogs.back().fields["orientation"], "vertical");
  EXPECT_TRUE(s->ui.status_error);
  EXPECT_FALSE(s->ui.status_message.empty());
  EXPECT_EQ(s->engine.slots[0].history.undo.size(), steps);

  s->dialogs.back().fields["position"] = 40;
  auto done = submit_dialog(*s, id);
  ASSERT_TRUE(done) << done.error();
  EXPECT_EQ(s->dialogs.size(), open - 1);
  EXPECT_EQ(s->engine.slots[0].history.undo.size(), steps + 1);
}

}  // namespace
}  // namespace qv::ui::menu_items_test
