// The choice combo and the panel close button in a toolkit context without a window: what the box
// shows and which rows are highlighted for a value, and picking rows with the pointer.
#include "ui/toolkit/choice_combo.hpp"

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <cmath>
#include <limits>

#include "i18n/i18n.hpp"
#include "ui/headless_frames.hpp"
#include "ui/toolkit/icons.hpp"
#include "ui/toolkit/widgets.hpp"
#include "ui/tools/brush.hpp"
#include "ui/tools/gradient_picker.hpp"

namespace qv::ui::choice_combo_test {
namespace {

// The bare toolkit, with points given as the toolkit's vectors.
struct Harness : testing::BareFrames {
  template <typename F>
  void frame(ImVec2 at, bool down, F&& body) {
    BareFrames::frame(at.x, at.y, down, body);
  }
  template <typename F>
  void click(ImVec2 at, F&& body) {
    BareFrames::click(at.x, at.y, body);
  }
};

ImVec2 middle(ImVec2 a, ImVec2 b) { return ImVec2((a.x + b.x) / 2, (a.y + b.y) / 2); }

// The open list of the box, or nothing while it is closed.
ImGuiWindow* open_list() {
  ImGuiWindow* w = ImGui::FindWindowByName("##Combo_00");
  return w && w->Active ? w : nullptr;
}

// The middle of row `i` of the open list: rows are one line high with the item spacing between.
ImVec2 row_middle(const ImGuiWindow* list, size_t i) {
  const ImGuiStyle& st = ImGui::GetStyle();
  const float line = ImGui::GetFontSize();
  return ImVec2(list->Pos.x + list->Size.x / 2, list->DC.CursorStartPos.y + float(i) * (line + st.ItemSpacing.y) + line / 2);
}

struct LanguageScope {
  explicit LanguageScope(std::string_view code) {
    for (const i18n::Language& l : i18n::languages())
      if (l.code == code) i18n::set_language(l);
  }
  ~LanguageScope() { i18n::set_language(i18n::english()); }
};

TEST(ChoiceCombo, TheChevronTakesFourFifthsOfEachComponent) {
  EXPECT_EQ(combo_chevron_colour(0xffffffffu), 0xccccccccu);
  EXPECT_EQ(combo_chevron_colour(0x80402010u), 0x66331a0du);
  EXPECT_EQ(combo_chevron_colour(0u), 0u);
}

// The box's arrow button is a stroked chevron in 80 % of the text colour of its state, enabled or
// disabled, where the toolkit would fill a triangle in the full text colour.
TEST(ChoiceCombo, TheArrowButtonDrawsTheChevron) {
  const std::vector<TextChoice> choices = {{"a", "Alpha"}, {"b", "Beta"}};
  for (const bool disabled : {false, true}) {
    Harness h;
    bool chevron = false, full_text = false;
    h.frame(ImVec2(-10, -10), false, [&] {
      ImGui::BeginDisabled(disabled);
      ImDrawList* draw = ImGui::GetWindowDrawList();
      const int before = draw->VtxBuffer.Size;
      const ImU32 text = ImGui::GetColorU32(ImGuiCol_Text);
      std::string value = "a";
      (void)choice_combo_str("chevron", value, choices, 120);
      for (int i = before; i < draw->VtxBuffer.Size; ++i) {
        chevron |= draw->VtxBuffer[i].col == combo_chevron_colour(text);
        full_text |= draw->VtxBuffer[i].col == text;
      }
      ImGui::EndDisabled();
    });
    EXPECT_TRUE(chevron) << (disabled ? "disabled" : "enabled");
    EXPECT_TRUE(full_text) << "the preview text keeps the full colour";
  }
}

// A box without preview (the Character panel's kerning presets) is its arrow button alone: the same
// chevron, and nothing in the full text colour, where the toolkit would fill its triangle; closed and
// open alike.
TEST(ChoiceCombo, ABoxWithoutPreviewDrawsTheChevronAndNoTriangle) {
  Harness h;
  const ImVec2 box(30, 30);
  bool opened = false;
  const auto body = [&](bool& chevron, bool& full_text) {
    ImGui::SetCursorScreenPos(box);
    ImDrawList* draw = ImGui::GetWindowDrawList();
    const int before = draw->VtxBuffer.Size;
    const ImU32 text = ImGui::GetColorU32(ImGuiCol_Text);
    if (begin_combo("##presets", "", ImGuiComboFlags_NoPreview)) {
      opened = true;
      ImGui::EndCombo();
    }
    for (int i = before; i < draw->VtxBuffer.Size; ++i) {
      chevron |= draw->VtxBuffer[i].col == combo_chevron_colour(text);
      full_text |= draw->VtxBuffer[i].col == text;
    }
  };
  bool chevron = false, full_text = false;
  h.frame(ImVec2(-10, -10), false, [&] { body(chevron, full_text); });
  EXPECT_TRUE(chevron) << "closed";
  EXPECT_FALSE(full_text) << "closed: the toolkit's triangle is drawn";
  const float side = ImGui::GetFrameHeight();
  bool ignored_chevron = false, ignored_text = false;
  h.click(ImVec2(box.x + side / 2, box.y + side / 2), [&] { body(ignored_chevron, ignored_text); });
  chevron = full_text = false;
  h.frame(ImVec2(-10, -10), false, [&] { body(chevron, full_text); });
  EXPECT_TRUE(opened) << "a click on the square opens the list";
  EXPECT_TRUE(chevron) << "open";
  EXPECT_FALSE(full_text) << "open: the toolkit's triangle is drawn";
}

// The options bar's gradient box opens a list of presets as a combo does, and ends in the same chevron
// in 80 % of the text colour, not a filled triangle in the full colour.
TEST(ChoiceCombo, TheGradientBoxEndsInTheChevron) {
  Harness h;
  bool chevron = false, full_text = false;
  h.frame(ImVec2(-10, -10), false, [&] {
    ImDrawList* draw = ImGui::GetWindowDrawList();
    const int before = draw->VtxBuffer.Size;
    const edit::RenderStop stops[] = {{0, {0, 0, 0, 1}}, {1, {1, 1, 1, 1}}};
    (void)gradient_thumb_button(stops);
    const uint32_t text = toolkit_colour(theme_palette().text);
    for (int i = before; i < draw->VtxBuffer.Size; ++i) {
      chevron |= draw->VtxBuffer[i].col == combo_chevron_colour(text);
      full_text |= draw->VtxBuffer[i].col == text;
    }
  });
  EXPECT_TRUE(chevron);
  EXPECT_FALSE(full_text) << "the box draws a filled triangle";
}

TEST(ChoiceCombo, ShowsTheFirstMatchingLabelAndHighlightsEveryMatchingRow) {
  const std::vector<TextChoice> styles = {{"Regular", "Regular"}, {"Bold", "Bold"}, {"Regular", "Roman"}};
  struct Case {
    std::string value;
    std::string_view shown;
    std::vector<bool> selected;
  };
  const Case cases[] = {
      {"Regular", "Regular", {true, false, true}},  // a shared key: the first label, both rows
      {"Bold", "Bold", {false, true, false}},
      {"regular", "\u2014", {false, false, false}},  // keys compare exactly
      {"", "\u2014", {false, false, false}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(choice_shown_label(c.value, std::span<const TextChoice>(styles)), c.shown) << c.value;
    const std::vector<ChoiceRow> rows = choice_rows(c.value, std::span<const TextChoice>(styles));
    ASSERT_EQ(rows.size(), 3u);
    for (size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(rows[i].selected, c.selected[i]) << c.value << " row " << i;
  }
  EXPECT_EQ(choice_shown_label(std::string("Regular"), std::span<const TextChoice>()), kNoChoiceLabel);

  const NumberChoice zooms[] = {{0.0f, "Fit in View"}, {0.5f, "50%"}, {1.0f, "100%"}};
  EXPECT_EQ(choice_shown_label(0.0f, std::span<const NumberChoice>(zooms)), "Fit in View");
  EXPECT_EQ(choice_shown_label(std::numeric_limits<float>::quiet_NaN(), std::span<const NumberChoice>(zooms)),
            kNoChoiceLabel);
  EXPECT_EQ(choice_shown_label(0.25f, std::span<const NumberChoice>(zooms)), kNoChoiceLabel);

  const auto modes = texture_mode_choices();
  ASSERT_EQ(modes.size(), texture_mode_names().size());
  for (size_t i = 0; i < modes.size(); ++i) EXPECT_EQ(static_cast<size_t>(modes[i].first), i);
  EXPECT_EQ(choice_shown_label(TextureMode::Height, modes), "Height");
  EXPECT_EQ(choice_shown_label(TextureMode::Multiply, modes), "Multiply");
  EXPECT_EQ(choice_shown_label(static_cast<TextureMode>(9), modes), "Height");
}

TEST(ChoiceCombo, LabelsAreTranslatedWhereTheCatalogueHasThemAndStayEnglishElsewhere) {
  LanguageScope spanish("es");
  const auto modes = texture_mode_choices();
  EXPECT_EQ(choice_shown_label(TextureMode::Multiply, modes), "Multiplicar");
  EXPECT_EQ(choice_rows(TextureMode::Multiply, modes).front(), (ChoiceRow{"Multiplicar", true}));
  const NumberChoice zooms[] = {{0.0f, "Fit in View"}};
  EXPECT_EQ(choice_shown_label(0.0f, std::span<const NumberChoice>(zooms)), "Fit in View");
}

TEST(ChoiceCombo, PickingARowWritesItsKeyEvenWhenItIsAlreadyCurrent) {
  Harness h;
  const std::vector<TextChoice> table = {{"a", "Alpha"}, {"b", "Beta"}, {"c", "Gamma"}};
  std::string value = "custom";  // not in the table
  bool picked = false;
  int picks = 0;
  ImVec2 box_min, box_max;
  auto body = [&] {
    picked = choice_combo_str("letters", value, table, 110);
    if (picked) ++picks;
    box_min = ImGui::GetItemRectMin();
    box_max = ImGui::GetItemRectMax();
  };
  h.frame(ImVec2(-100, -100), false, body);
  EXPECT_EQ(box_max.x - box_min.x, 110.0f);
  EXPECT_EQ(open_list(), nullptr);

  for (int round = 0; round < 2; ++round) {
    h.click(middle(box_min, box_max), body);
    h.frame(middle(box_min, box_max), false, body);  // a list is placed in the frame after it opens
    ImGuiWindow* list = open_list();
    ASSERT_NE(list, nullptr) << round;
    EXPECT_EQ(list->Size.x, 110.0f);
    EXPECT_EQ(value, round == 0 ? "custom" : "b");  // opening changes nothing
    h.click(row_middle(list, 1), body);
    EXPECT_EQ(value, "b") << round;
    EXPECT_EQ(picks, round + 1) << round;  // one pick per click, the second of the same entry too
    h.frame(ImVec2(-100, -100), false, body);
    EXPECT_EQ(open_list(), nullptr) << "the list closes on the pick";
    EXPECT_FALSE(picked);
  }
}

TEST(ChoiceCombo, AnEmptyTableNeverPicks) {
  Harness h;
  int64_t value = 7;
  int picks = 0;
  ImVec2 box_min, box_max;
  auto body = [&] {
    if (choice_combo_value("empty", value, std::span<const ValueChoice>(), 90)) ++picks;
    box_min = ImGui::GetItemRectMin();
    box_max = ImGui::GetItemRectMax();
  };
  h.frame(ImVec2(-100, -100), false, body);
  h.click(middle(box_min, box_max), body);
  h.frame(middle(box_min, box_max), false, body);
  if (ImGuiWindow* list = open_list()) h.click(row_middle(list, 0), body);
  EXPECT_EQ(picks, 0);
  EXPECT_EQ(value, 7);
}

TEST(PanelCloseButton, AClickSetsTheFlagAndNothingClearsIt) {
  Harness h;
  bool close = false;
  ImVec2 a, b;
  auto body = [&] {
    panel_close_button(close);
    a = ImGui::GetItemRectMin();
    b = ImGui::GetItemRectMax();
  };
  h.frame(ImVec2(-100, -100), false, body);
  EXPECT_EQ(b.x - a.x, 20.0f);
  EXPECT_EQ(b.y - a.y, 20.0f);
  h.frame(middle(a, b), false, body);
  h.frame(middle(a, b), false, body);
  EXPECT_FALSE(close) << "hovering is no click";
  ImGuiWindow* tip = ImGui::FindWindowByName("##Tooltip_00");
  EXPECT_TRUE(tip && tip->Active) << "hovering shows the tooltip";
  h.click(middle(a, b), body);
  EXPECT_TRUE(close);
  for (int i = 0; i < 3; ++i) h.frame(ImVec2(-100, -100), false, body);
  EXPECT_TRUE(close);
}

}  // namespace
}  // namespace qv::ui::choice_combo_test
