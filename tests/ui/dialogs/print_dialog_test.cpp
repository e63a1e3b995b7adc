// The Print dialog: its opening map over the kept settings, the preview's caption, the rows that show
// only under another field's value, and the menu row that opens it and the OK that prints to a PDF.
#include "ui/dialogs/print/print_dialog.hpp"

#include <gtest/gtest.h>
#include <imgui.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "commands/print/print_cmds.hpp"
#include "support/temp_dir.hpp"
#include "ui/dialogs/stack.hpp"
#include "ui/editor_fixture.hpp"
#include "ui/headless_frames.hpp"
#include "ui/shell/file_open.hpp"
#include "ui/shell/router.hpp"

namespace qv::ui::print_dialog_test {
namespace {

using nlohmann::json;
using testing::BareFrames;

TEST(PrintDialogFields, KeptSettingsOverTheDefaults) {
  const json opened = print_dialog_fields(json{{"paper", "a4"}, {"copies", 3}, {"output", "/tmp/x.pdf"}});
  EXPECT_EQ(opened["__print"], true);
  EXPECT_EQ(opened["__label"], "VESKA Print Settings");
  EXPECT_EQ(opened["paper"], "a4");
  EXPECT_EQ(opened["copies"], 3);
  EXPECT_EQ(opened["orientation"], "portrait");
  EXPECT_EQ(opened["colorHandling"], "printerManages");
  EXPECT_EQ(opened["scale"], 100);
  // Kept settings that are no object are dropped; every key is there from the first frame.
  for (const std::optional<json>& kept :
       {std::optional<json>(), std::optional<json>(json::array({1})), std::optional<json>(json("letter"))}) {
    const json f = print_dialog_fields(kept);
    EXPECT_EQ(f.size(), 21u);
    EXPECT_EQ(f["paper"], "letter");
  }
}

TEST(PrintPreview, CaptionsScaleAndPaperInInches) {
  doc::Document d = doc::new_document("p", 360, 180, raster::ColorMode::Rgb, raster::SampleType::U8);
  d.resolution_dpi = 72;
  struct Case {
    json params;
    const char* caption;
  };
  for (const Case& c :
       {Case{json::object(), "Scale 100.0%  \u00b7  8.50 \u00d7 11.00 in"},
        Case{{{"orientation", "landscape"}}, "Scale 100.0%  \u00b7  11.00 \u00d7 8.50 in"},
        Case{{{"scale", 50}}, "Scale 50.0%  \u00b7  8.50 \u00d7 11.00 in"},
        Case{{{"scale", 200}}, "Scale 200.0%  \u00b7  8.50 \u00d7 11.00 in  \u00b7  larger than the paper"},
        Case{{{"center", false}, {"left", 4}},
             "Scale 100.0%  \u00b7  8.50 \u00d7 11.00 in  \u00b7  larger than the paper"}}) {
    const auto layout = commands::parse_print_layout(d, c.params, "file.print");
    ASSERT_TRUE(layout) << layout.error().text();
    EXPECT_EQ(print_preview_caption(*layout), c.caption) << c.params;
  }
}

TEST(PrintSettings, RowsThatDependOnAnotherField) {
  auto s = testing::painted_editor(40, 30, {0, 0, 40, 30});
  BareFrames bare(ImVec2(760, 700), ImVec2(800, 720));
  json f = print_dialog_fields(std::nullopt);
  f.erase("colorHandling");
  const auto body = [&] { print_dialog_body(*s, nullptr, f); };
  bare.frame(0, 0, false, body);
  EXPECT_GT(BareFrames::rect("qv-print-caption").x1, 0);
  EXPECT_EQ(BareFrames::rect("qv-print-profile").x1, 0);  // the printer manages colours
  EXPECT_FALSE(f.contains("colorHandling"));              // a combo writes only on a pick
  EXPECT_EQ(BareFrames::rect("qv-param-top").x1, 0);      // centred
  EXPECT_GT(BareFrames::rect("qv-param-scale").x1, 0);
  // A number field publishes its box, where a client's click lands in it, not the line end beneath it.
  const RectF scale_box = BareFrames::rect("qv-param-scale");
  EXPECT_NEAR(scale_box.y1 - scale_box.y0, 24, 0.5) << scale_box.y0 << ".." << scale_box.y1;
  f["colorHandling"] = "quorvaneManages";
  bare.frame(0, 0, false, body);
  EXPECT_GT(BareFrames::rect("qv-print-profile").x1, 0);

  // Unticking Center shows the offsets in the next frame; Scale to Fit hides the scale.
  bare.click(BareFrames::middle(BareFrames::rect("qv-print-center")), body);
  EXPECT_EQ(f["center"], false);
  bare.frame(0, 0, false, body);
  EXPECT_GT(BareFrames::rect("qv-param-top").x1, 0);
  bare.click(BareFrames::middle(BareFrames::rect("qv-print-scaleToFit")), body);
  EXPECT_EQ(f["scaleToFit"], true);
  bare.frame(0, 0, false, body);
  EXPECT_EQ(BareFrames::rect("qv-param-scale").x1, 0);

  // A layout the command refuses shows its reason in place of the page; the column stays.
  f["paper"] = "b5";
  bare.frame(0, 0, false, body);
  EXPECT_EQ(BareFrames::rect("qv-print-caption").x1, 0);
  EXPECT_GT(BareFrames::rect("qv-print-output").x1, 0);
}

TEST(PrintDialog, TheMenuRowOpensItAndOkPrintsToThePdf) {
  auto s = testing::painted_editor(40, 30, {0, 0, 40, 30});
  s->engine.remembered_settings.last_print_settings = json{{"paper", "a5"}};
  const MenuAnswer a = activate_menu_command(*s, "file.print", json::object());
  ASSERT_TRUE(a) << a.error();
  ASSERT_FALSE(s->dialogs.empty());
  OpenDialog& d = s->dialogs.back();
  EXPECT_EQ((*a)["dialog"], d.id);
  EXPECT_TRUE(is_print_dialog(d.fields));
  EXPECT_EQ(d.fields["paper"], "a5");

  test::TempDir dir;
  const std::filesystem::path pdf = dir.path / "page.pdf";
  d.fields["output"] = pdf.string();
  const auto done = submit_dialog(*s, d.id);
  ASSERT_TRUE(done) << done.error();
  EXPECT_TRUE(std::filesystem::exists(pdf));
  EXPECT_TRUE(s->dialogs.empty());
}

// A PDF file typed into the dialog that is there already is not written over at once: OK asks (the
// file named, the button now Replace) and a second OK replaces it.
TEST(PrintDialog, APdfFileThatIsThereIsReplacedOnlyAfterTheQuestion) {
  test::TempDir dir;
  const std::filesystem::path pdf = dir.path / "page.pdf";
  std::ofstream(pdf) << "old";
  auto s = testing::painted_editor(40, 30, {0, 0, 40, 30});
  ASSERT_TRUE(activate_menu_command(*s, "file.print", json::object()));
  ASSERT_FALSE(s->dialogs.empty());
  const uint64_t id = s->dialogs.back().id;
  s->dialogs.back().fields["output"] = pdf.string();
  const auto asked = submit_dialog(*s, id);
  ASSERT_TRUE(asked) << asked.error();
  EXPECT_EQ((*asked)["replace"], json::array({pdf.string()}));
  ASSERT_EQ(s->dialogs.size(), 1u);
  std::ifstream first(pdf, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(first), {}), "old");
  const auto done = submit_dialog(*s, id);
  ASSERT_TRUE(done) << done.error();
  EXPECT_TRUE(s->dialogs.empty());
  std::ifstream in(pdf, std::ios::binary);
  std::string head(5, '\0');
  in.read(head.data(), 5);
  EXPECT_EQ(head, "%PDF-");
}

// The platform's print service is the spooler's `lp`, here a stand-in on the PATH that notes each call
// and takes the page or refuses it. With the PDF field empty, OK sends the page only to a printer named
// in the dialog: with none named, nothing reaches the spooler and the page is offered as a PDF file at
// once; a named printer that refuses it ends in the same question, not in the spooler's error.
TEST(PrintDialog, OnlyANamedPrinterGetsThePageElseItAsksForAPdfFile) {
  struct Case {
    const char* printer;
    bool spooler_takes;
    const char* calls;    // what the spooler was asked, one call a line
    const char* status;   // part of the status line when a PDF file is asked for; null when sent
  };
  const Case cases[] = {
      {"", true, "", "No printer is chosen"},
      {"Office", false, "-d Office -t t ", "No printer took the page (lp failed: no such destination)"},
      {"Office", true, "-d Office -t t ", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.printer) + (c.spooler_takes ? " takes" : " refuses"));
    test::TempDir bin, dir;
    const std::filesystem::path calls = dir.path / "calls";
    {
      std::ofstream lp(bin.path / "lp");
      lp << "#!/bin/sh\nfor a in \"$@\"; do case \"$a\" in /*) ;; *) printf '%s ' \"$a\" ;; esac; done >> '"
         << calls.string() << "'\necho >> '" << calls.string() << "'\n"
         << (c.spooler_takes ? "echo 'request id is Office-1'\nexit 0\n"
                             : "echo 'no such destination' >&2\nexit 1\n");
    }
    std::filesystem::permissions(bin.path / "lp", std::filesystem::perms::owner_all);
    const char* old_path = std::getenv("PATH");
    const std::string kept = old_path ? old_path : "";
    ::setenv("PATH", (bin.path.string() + ":/usr/bin:/bin").c_str(), 1);
    auto s = testing::painted_editor(40, 30, {0, 0, 40, 30});
    ASSERT_TRUE(activate_menu_command(*s, "file.print", json::object()));
    ASSERT_FALSE(s->dialogs.empty());
    s->dialogs.back().fields["printer"] = c.printer;
    const auto done = submit_dialog(*s, s->dialogs.back().id);
    ::setenv("PATH", kept.c_str(), 1);
    ASSERT_TRUE(done) << done.error();
    std::ifstream noted(calls);
    std::string asked((std::istreambuf_iterator<char>(noted)), {});
    if (!asked.empty() && asked.back() == '\n') asked.pop_back();
    EXPECT_EQ(asked, c.calls);
    if (!c.status) {
      EXPECT_EQ((*done)["sent"], true) << done->dump();
      EXPECT_FALSE(s->file_dialog);
      continue;
    }
    EXPECT_EQ(*done, (json{{"dialog", "save"}}));
    ASSERT_TRUE(s->file_dialog) << s->ui.status_message;
    EXPECT_EQ(s->file_dialog->name, "t.pdf");
    EXPECT_NE(s->ui.status_message.find(c.status), std::string::npos) << s->ui.status_message;
    EXPECT_NE(s->ui.status_message.find("choose a PDF file"), std::string::npos) << s->ui.status_message;
    const std::filesystem::path pdf = dir.path / "chosen.pdf";
    s->file_dialog->chosen = pdf.string();
    finish_file_dialog(*s);
    ASSERT_TRUE(std::filesystem::exists(pdf)) << s->ui.status_message;
    std::ifstream in(pdf, std::ios::binary);
    std::string head(5, '\0');
    in.read(head.data(), 5);
    EXPECT_EQ(head, "%PDF-");
    EXPECT_EQ(s->file_dialog_key, "path") << "the next browser's path goes to \"path\" again";
  }
}

}  // namespace
}  // namespace qv::ui::print_dialog_test
