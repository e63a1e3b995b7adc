// The Save for Web dialog: its opening map, presets, the 4-Up variants, the size readout, the settings
// blocks by format, the encoded previews' cache, and the menu row that opens it and the Save… that writes
// the file where the window's file dialog chose.
#include "ui/dialogs/dialog_pictures.hpp"
#include "ui/dialogs/save_for_web/save_for_web.hpp"

#include <gtest/gtest.h>
#include <imgui.h>

#include <filesystem>
#include <nlohmann/json.hpp>

#include "support/temp_dir.hpp"
#include "ui/dialogs/stack.hpp"
#include "ui/editor_fixture.hpp"
#include "ui/headless_frames.hpp"
#include "ui/shell/file_open.hpp"
#include "ui/shell/router.hpp"
#include "ui/toolkit/drawn_texts.hpp"

namespace qv::ui::save_for_web_test {
namespace {

using nlohmann::json;
using testing::BareFrames;

TEST(SaveForWebFields, OpeningValuesAndKeptSettings) {
  const json fresh = save_for_web_fields(std::nullopt);
  EXPECT_EQ(fresh["__web"], true);
  EXPECT_EQ(fresh["__view"], "2up");
  EXPECT_EQ(fresh["format"], "jpeg");
  EXPECT_EQ(fresh["quality"], 60);
  EXPECT_EQ(fresh["optimized"], true);
  EXPECT_EQ(fresh["convertToSrgb"], true);
  EXPECT_EQ(fresh["metadata"], "copyright");
  EXPECT_EQ(fresh["percent"], 100);
  EXPECT_FALSE(fresh.contains("html"));
  // A kept destination never comes back; every other kept key replaces its opening value.
  const json kept =
      save_for_web_fields(json{{"path", "/tmp/a.gif"}, {"dir", "/tmp"}, {"format", "gif"}, {"colors", 32}});
  EXPECT_FALSE(kept.contains("path"));
  EXPECT_FALSE(kept.contains("dir"));
  EXPECT_EQ(kept["format"], "gif");
  EXPECT_EQ(kept["colors"], 32);
  EXPECT_EQ(kept["quality"], 60);
}

TEST(SaveForWebFields, PresetsVariantsAndSize) {
  json f = save_for_web_fields(std::nullopt);
  ASSERT_TRUE(apply_web_preset(f, "JPEG Low"));
  EXPECT_EQ(f["format"], "jpeg");
  EXPECT_EQ(f["quality"], 10);
  EXPECT_EQ(f["__preset"], "JPEG Low");
  ASSERT_TRUE(apply_web_preset(f, "GIF 128 Dithered"));
  EXPECT_EQ(f["format"], "gif");
  EXPECT_EQ(f["colors"], 128);
  EXPECT_EQ(f["ditherAmount"], 88);
  ASSERT_TRUE(apply_web_preset(f, "GIF 64 No Dither"));
  EXPECT_EQ(f["colors"], 64);
  EXPECT_EQ(f["dither"], "none");
  const json before = f;
  EXPECT_FALSE(apply_web_preset(f, ""));
  EXPECT_FALSE(apply_web_preset(f, "No Such Preset"));
  EXPECT_EQ(f, before);

  struct Case {
    json params;
    const char* key;
    json first, second;
  };
  for (const Case& c : {Case{{{"format", "jpeg"}, {"quality", 60}}, "quality", 30.0, 15.0},
                        Case{{{"format", "gif"}, {"colors", 3}}, "colors", 2.0, 2.0},
                        Case{{{"format", "png8"}}, "colors", 64.0, 32.0},
                        Case{{{"format", "png24"}}, "colors", 128.0, 64.0}}) {
    const auto v = web_variants(c.params);
    EXPECT_EQ(v[0][c.key], c.first) << c.params;
    EXPECT_EQ(v[1][c.key], c.second) << c.params;
  }
  const auto png = web_variants(json{{"format", "png24"}});
  EXPECT_EQ(png[0]["format"], "png8");
  EXPECT_EQ(png[1]["format"], "gif");
  EXPECT_EQ(web_variants(json{{"quality", 1}})[1]["quality"], 1.0);  // never below 1

  EXPECT_EQ(web_size_readout(1000, 750, json{{"percent", 50}}), "W: 500 px   H: 375 px");
  EXPECT_EQ(web_size_readout(1000, 750, json{{"percent", "x"}}), "W: 1000 px   H: 750 px");
}

TEST(SaveForWebBody, BlocksByFormatAndCachedPreviews) {
  auto s = testing::painted_editor(64, 48, {0, 0, 32, 48});
  MemoryTextureStore textures;
  BareFrames bare(ImVec2(1000, 700), ImVec2(1100, 760));
  json f = save_for_web_fields(std::nullopt);
  const auto body = [&] { save_for_web_body(*s, &textures, f); };
  // The first frame writes the number rows back as the fields show them; from the second on the
  // parameters hold still, and a steady frame makes no picture.
  bare.frame(0, 0, false, body);
  bare.frame(0, 0, false, body);
  EXPECT_GT(BareFrames::rect("qv-param-quality").x1, 0);
  EXPECT_EQ(BareFrames::rect("qv-param-colors").x1, 0);
  const uint64_t made = textures.creates;
  bare.frame(0, 0, false, body);
  EXPECT_EQ(textures.creates, made);
  // A change of the settings encodes the changed pane only.
  f["format"] = "gif";
  bare.frame(0, 0, false, body);
  EXPECT_EQ(textures.creates, made + 1);
  EXPECT_GT(BareFrames::rect("qv-param-colors").x1, 0);
  EXPECT_EQ(BareFrames::rect("qv-param-quality").x1, 0);
  EXPECT_EQ(f["colors"], 128.0);
  EXPECT_EQ(f["ditherAmount"], 88.0);
  // PNG-24 with transparency shows no matte row; without it does.
  f["format"] = "png24";
  bare.frame(0, 0, false, body);
  EXPECT_EQ(BareFrames::rect("qv-web-matte").x1, 0);
  f["transparency"] = false;
  bare.frame(0, 0, false, body);
  EXPECT_GT(BareFrames::rect("qv-web-matte").x1, 0);

  // The pictures stay while a Save for Web dialog is open and go, textures and all, once none is.
  ASSERT_TRUE(s->dialog_pictures);
  (void)open_save_for_web_dialog(*s);
  forget_closed_dialog_pictures(*s);
  ASSERT_TRUE(s->dialog_pictures);
  EXPECT_FALSE(s->dialog_pictures->web.empty());
  s->dialogs.clear();
  forget_closed_dialog_pictures(*s);
  EXPECT_FALSE(s->dialog_pictures);
}

TEST(SaveForWebDialog, MenuRowOpensItAndSaveWritesWhereChosen) {
  auto s = testing::painted_editor(40, 30, {0, 0, 40, 30});
  const MenuAnswer a = activate_menu_command(*s, std::string(kSaveForWebCommand), json::object());
  ASSERT_TRUE(a) << a.error();
  ASSERT_FALSE(s->dialogs.empty());
  OpenDialog& d = s->dialogs.back();
  EXPECT_TRUE(is_save_for_web_dialog(d.fields));
  EXPECT_EQ((*a)["dialog"], d.id);
  d.fields["format"] = "png24";

  const auto saved = submit_dialog(*s, d.id);
  ASSERT_TRUE(saved) << saved.error();
  EXPECT_EQ(*saved, (json{{"dialog", "save"}}));
  ASSERT_TRUE(s->file_dialog);
  test::TempDir dir;
  s->file_dialog->chosen = (dir.path / "web.png").string();
  finish_file_dialog(*s);
  EXPECT_FALSE(s->ui.status_error) << s->ui.status_message;
  ASSERT_TRUE(std::filesystem::exists(dir.path / "web.png"));
  // The settings the export ran with are kept for the next opening, without the path.
  const json again = save_for_web_fields(s->engine.remembered_settings.last_export_settings);
  EXPECT_EQ(again["format"], "png24");
  EXPECT_FALSE(again.contains("path"));
}

// The Original pane names the document as its tab does: after a Save As, by the file it was saved to.
TEST(SaveForWebDialog, TheOriginalCaptionFollowsSaveAs) {
  testing::HeadlessFrames h(testing::painted_editor(40, 30, {0, 0, 40, 30}), 1280, 800);
  AppState& s = *h.state;
  test::TempDir dir;
  ASSERT_TRUE(activate_menu_command(s, std::string(kSaveForWebCommand), json::object()));
  const auto caption = [&] {
    record_drawn_texts(true);
    for (int i = 0; i < 3; ++i) h.frame();
    std::string found;
    for (const std::string& t : last_frame_texts())
      if (t.find(" \u00d7 ") != std::string::npos && t.ends_with(" px") && t.find("\u00b7") != std::string::npos)
        found = t;
    record_drawn_texts(false);
    return found;
  };
  EXPECT_TRUE(caption().starts_with("t  \u00b7  40 \u00d7 30 px")) << caption();
  ASSERT_TRUE(save_from_menu(s, dir / "renamed.psd"));
  const std::string after = caption();
  EXPECT_TRUE(after.starts_with("renamed.psd  \u00b7  ")) << after;
}

}  // namespace
}  // namespace qv::ui::save_for_web_test
