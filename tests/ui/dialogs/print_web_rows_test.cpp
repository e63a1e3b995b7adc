// The Print dialog's settings rows and the Save for Web dialog's pane layouts and output rows, drawn in
// a bare context over field maps: what each row reads, what it writes back every frame, and what it
// leaves alone until the user picks.
#include <gtest/gtest.h>
#include <imgui.h>

#include <vector>

#include "ui/dialogs/print/print_rows.hpp"
#include "ui/dialogs/save_for_web/web_rows.hpp"
#include "ui/headless_frames.hpp"

namespace qv::ui::print_web_rows_test {
namespace {

using nlohmann::json;

void draw_print(json& f) {
  print_printer_row(f, theme_palette().text_secondary);
  print_paper_row(f);
  print_intent_row(f);
  print_offset_rows(f);
  print_marks_rows(f);
}

json opened_print_fields() {
  return {{"printer", ""},          {"copies", 1},           {"paper", "letter"},          {"orientation", "portrait"},
          {"colorHandling", "printerManages"},                {"printerProfile", "coated-cmyk"}, {"intent", "relative"},
          {"bpc", true},            {"center", true},        {"top", 0},                   {"left", 0},
          {"scale", 100},           {"scaleToFit", false},   {"cornerCropMarks", false},   {"centerCropMarks", false},
          {"registrationMarks", false}, {"description", false}, {"labels", false},         {"output", ""}};
}

TEST(PrintRows, AnOpenedDialogKeepsItsValues) {
  testing::BareFrames bare(ImVec2(700, 400));
  json f = opened_print_fields();
  const json before = f;
  bare.frame(0, 0, false, [&] { draw_print(f); });
  EXPECT_EQ(f, before);
  EXPECT_EQ(choice_shown_label(std::string_view("relative"), print_intent_choices()), "Relative Colorimetric");
  EXPECT_EQ(choice_shown_label(std::string_view("portrait"), print_orientation_choices()), "Portrait");
}

TEST(PrintRows, MissingKeysFallBackAndOnlyChecksAndNumbersAreWritten) {
  testing::BareFrames bare(ImVec2(700, 400));
  json f = json::object();
  bare.frame(0, 0, false, [&] { draw_print(f); });
  // Checkboxes and number rows write their value in the first frame, the combo boxes and the text field
  // nothing until the user acts.
  EXPECT_EQ(f["cornerCropMarks"], true);
  for (const char* k : {"centerCropMarks", "registrationMarks", "description", "labels"}) EXPECT_EQ(f[k], false) << k;
  EXPECT_EQ(f["bpc"], true);
  EXPECT_EQ(f["top"], 0.0);
  EXPECT_EQ(f["left"], 0.0);
  for (const char* k : {"paper", "orientation", "intent", "printer"}) EXPECT_FALSE(f.contains(k)) << k;
  EXPECT_EQ(choice_shown_label(std::string_view("perceptual"), print_intent_choices()), "Perceptual");
}

TEST(PrintRows, PaperOutsideTheTableStaysAndOffsetsKeepHundredths) {
  testing::BareFrames bare(ImVec2(700, 400));
  json f = opened_print_fields();
  f["paper"] = "b5";
  f["top"] = 1.4;
  f["left"] = 2.345;
  bare.frame(0, 0, false, [&] { draw_print(f); });
  EXPECT_EQ(f["paper"], "b5");
  EXPECT_EQ(choice_shown_label(std::string_view("b5"), print_paper_choices()), "\u2014");
  EXPECT_DOUBLE_EQ(f["top"].get<double>(), 1.4);  // not cut to a whole inch
  EXPECT_DOUBLE_EQ(f["left"].get<double>(), 2.35);
  // A paper sent as a width and height pair is left as it is; hostile offsets are brought in range.
  f["paper"] = json::array({612, 792});
  f["top"] = 1e300;
  f["left"] = -5;
  bare.frame(0, 0, false, [&] { draw_print(f); });
  EXPECT_EQ(f["paper"], json::array({612, 792}));
  EXPECT_EQ(f["top"], 100.0);
  EXPECT_EQ(f["left"], 0.0);
}

TEST(WebRows, ViewsAndTheirPanes) {
  EXPECT_EQ(web_view(json::object()), WebView::TwoUp);
  EXPECT_EQ(web_view({{"__view", "optimized"}}), WebView::Optimized);
  EXPECT_EQ(web_view({{"__view", "original"}}), WebView::Original);
  EXPECT_EQ(web_view({{"__view", "4up"}}), WebView::FourUp);
  EXPECT_EQ(web_view({{"__view", "sideways"}}), WebView::FourUp);
  EXPECT_EQ(web_view({{"__view", 2}}), WebView::TwoUp);

  struct Pane {
    float w, h;
    std::optional<json> settings;
  };
  std::vector<Pane> panes;
  const WebPreviewPane pane = [&](float w, float h, const json* s) {
    ImGui::Dummy(ImVec2(w, h));
    panes.push_back({w, h, s ? std::optional<json>(*s) : std::nullopt});
  };
  testing::BareFrames bare(ImVec2(800, 600));
  const json current = {{"format", "jpeg"}};
  bare.frame(0, 0, false, [&] { web_two_up(pane, 600, 400, current); });
  ASSERT_EQ(panes.size(), 2u);
  EXPECT_EQ(panes[0].w, 296);
  EXPECT_EQ(panes[0].h, 400);
  EXPECT_FALSE(panes[0].settings);
  EXPECT_EQ(panes[1].settings, current);

  panes.clear();
  const std::array<float, 2> size = web_four_up_pane_size(600, 400);
  EXPECT_EQ(size, (std::array<float, 2>{296, 198}));
  const std::vector<json> variants = {json{{"v", 1}}, json{{"v", 2}}, json{{"v", 3}}};
  bare.frame(0, 0, false, [&] { web_four_up(pane, size, variants); });
  ASSERT_EQ(panes.size(), 4u);
  EXPECT_FALSE(panes[0].settings);  // the original at the top left
  for (size_t i = 1; i < 4; ++i) EXPECT_EQ(panes[i].settings, variants[i - 1]);
  panes.clear();
  bare.frame(0, 0, false, [&] { web_four_up(pane, size, std::span<const json>(variants).first(1)); });
  EXPECT_EQ(panes.size(), 2u);
}

TEST(WebRows, MatteAndMetadata) {
  EXPECT_TRUE(web_shows_matte({{"format", "jpeg"}}));
  EXPECT_FALSE(web_shows_matte({{"format", "png24"}}));
  EXPECT_FALSE(web_shows_matte({{"format", "png24"}, {"transparency", "no"}}));
  EXPECT_TRUE(web_shows_matte({{"format", "png24"}, {"transparency", false}}));
  testing::BareFrames bare(ImVec2(500, 200));
  json f = json::object();
  bare.frame(0, 0, false, [&] {
    web_matte_row(f, theme_palette().text_secondary);
    web_metadata_row(f, theme_palette().text_secondary);
  });
  EXPECT_TRUE(f.empty());  // shown with their defaults, written only on an edit or a pick
  EXPECT_EQ(choice_shown_label(std::string_view("none"), web_metadata_choices()), "None");
  EXPECT_EQ(choice_shown_label(std::string_view("everything"), web_metadata_choices()), "\u2014");
}

}  // namespace
}  // namespace qv::ui::print_web_rows_test
