/*
 * Paints the two button strips with ImGui and turns each click into a one-key JSON style change.
 * Both strips share one helper, which lays out the click area and paints its background; the strip
 * then draws its own face on top, text or strokes for the toggles and four lines for an alignment.
 * Position carries meaning throughout: a toggle's index picks its salt, font and extra strokes,
 * and an alignment's index picks its icon and whether it is the current one. A click goes straight
 * to `apply_character_style`, and nothing is kept here between frames.
 */
#include "ui/panels/character/style_strips.hpp"

#include <imgui.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <string>

#include "i18n/i18n.hpp"
#include "ui/toolkit/fonts.hpp"
#include "ui/tools/type_options.hpp"

namespace qv::ui {

namespace {

using nlohmann::json;

// `kGap` is both the spacing pushed around the strips and the gap `strip_button_width` subtracts,
// so the two uses have to stay equal for a strip to fit its width.
constexpr float kHeight = 24, kGap = 2, kFace = 13;

// Matched by index with the entries of `style_toggle_entries`; a change of order there has to be
// made here too, and in the index tests of `char_style_toggles`.
constexpr std::string_view kToggleSalts[] = {"qv-char-toggle.fauxBold",  "qv-char-toggle.fauxItalic",
                                             "qv-char-toggle.allCaps",   "qv-char-toggle.smallCaps",
                                             "qv-char-toggle.underline", "qv-char-toggle.strikethrough"};

// The index of an entry is the `kind` that `align_icon_lines` draws: 0 to 2 plain, 3 to 5
// justified with a placed last line, 6 fully justified. Reordering the table would put the wrong
// icon on a button.
constexpr AlignEntry kAlign[] = {{"left", "Left align text"},
                                 {"center", "Center text"},
                                 {"right", "Right align text"},
                                 {"justifyLeft", "Justify last left"},
                                 {"justifyCenter", "Justify last centered"},
                                 {"justifyRight", "Justify last right"},
                                 {"justifyAll", "Justify all"}};

// One button of either strip: a click area of exactly `width` × 24 points, filled when `on` (and then
// outlined), else while hovered; its hover text. Its rectangle and whether it was clicked.
struct StyleStripButton {
  RectF rect;
  bool clicked = false;
};
StyleStripButton strip_button(std::string_view salt, float width, bool on, std::string_view tooltip) {
  const ThemePalette& p = theme_palette();
  ImGui::PushID(salt.data(), salt.data() + salt.size());
  // ImGui asserts on an invisible button of zero size, hence the minimum width of 1. The pushed
  // salt keeps the shared "##strip" label from giving all buttons one ID.
  const bool clicked = ImGui::InvisibleButton("##strip", ImVec2(std::max(width, 1.0f), kHeight));
  ImGui::PopID();
  const bool hovered = ImGui::IsItemHovered();
  const RectF r = last_item_rect();
  note_widget_rect(salt, r);
  // A corner radius that is not finite counts as 0; any other is rounded to whole points and held
  // to 0 to 255.
  const float radius = std::clamp(std::round(std::isfinite(p.corner_radius) ? p.corner_radius : 0.0f), 0.0f, 255.0f);
  ImDrawList* dl = ImGui::GetWindowDrawList();
  if (on || hovered)
    dl->AddRectFilled(ImVec2(r.x0, r.y0), ImVec2(r.x1, r.y1), toolkit_colour(on ? p.accent_wash : p.hover_fill), radius);
  if (on) dl->AddRect(ImVec2(r.x0, r.y0), ImVec2(r.x1, r.y1), toolkit_colour(p.accent_soft), radius, 0, 1);
  if (hovered && !tooltip.empty()) {
    const std::string_view tip = i18n::tr(tooltip);
    // The view need not end in a null, so its length is passed along; going through "%.*s" also
    // keeps a percent sign in a translation from being read as a format.
    ImGui::SetTooltip("%.*s", static_cast<int>(tip.size()), tip.data());
  }
  return {r, clicked};
}

}  // namespace

std::vector<StyleToggle> style_toggle_entries(const doc::CharStyle& s) {
  // Both caps toggles read the one `caps` field, so at most one is on. With small caps on, All
  // Caps sends "allCaps", which replaces it, while Small Caps sends "normal".
  const bool all_caps = s.caps == doc::Caps::AllCaps, small_caps = s.caps == doc::Caps::SmallCaps;
  // The small-caps face pairs a capital with a small one; the interface faces have no small-capital
  // letter, and Cyrillic "т" is drawn as exactly that.
  return {{"T", "Faux Bold", s.faux_bold, json{{"fauxBold", !s.faux_bold}}},
          {"T", "Faux Italic", s.faux_italic, json{{"fauxItalic", !s.faux_italic}}},
          {"TT", "All Caps", all_caps, json{{"caps", all_caps ? "normal" : "allCaps"}}},
          {"T\u0442", "Small Caps", small_caps, json{{"caps", small_caps ? "normal" : "smallCaps"}}},
          {"T", "Underline", s.underline, json{{"underline", !s.underline}}},
          {"T", "Strikethrough", s.strikethrough, json{{"strikethrough", !s.strikethrough}}}};
}

float strip_button_width(float available, int count) {
  const float a = std::isfinite(available) ? available : 0.0f;
  // Six buttons across 200 points: (200 − 10) ÷ 6 = 31.67, so 31 each. Below the 20-point minimum
  // the strip becomes wider than `available`. `count` is a divisor and has to be at least 1.
  return std::max(std::floor((a - kGap * static_cast<float>(count - 1)) / static_cast<float>(count)), 20.0f);
}

void char_style_toggles(AppState& state, std::span<const StyleToggle> entries, float width) {
  const ThemePalette& p = theme_palette();
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(kGap, ImGui::GetStyle().ItemSpacing.y));
  // Stops at six because `kToggleSalts` has no salt for a seventh entry.
  for (size_t i = 0; i < std::min<size_t>(entries.size(), 6); ++i) {
    if (i) ImGui::SameLine();
    const StyleToggle& e = entries[i];
    const StyleStripButton b = strip_button(kToggleSalts[i], width, e.on, e.tooltip);
    const uint32_t ink = toolkit_colour(e.on ? p.text : p.text_secondary);
    ImFont* font = interface_font(i == 0 ? InterfaceFont::SemiBold : InterfaceFont::Proportional);
    // The measured box centres the face in the button, and its edges also place the slanted T, the
    // underline and the strike line.
    const ImVec2 box = font->CalcTextSizeA(kFace, FLT_MAX, 0, e.label.data(), e.label.data() + e.label.size());
    const float cx = (b.rect.x0 + b.rect.x1) / 2, cy = (b.rect.y0 + b.rect.y1) / 2;
    const float left = cx - box.x / 2, top = cy - box.y / 2, right = left + box.x, bottom = top + box.y;
    ImDrawList* dl = ImGui::GetWindowDrawList();
    if (i == 1) {
      // A slanted T drawn as two strokes: it leans with the laid-out T's height, not the button's.
      const float s = (box.y - 6) / 8;
      // The bar is shifted by the same `s` as the top of the stem, so it stays centred on it. For
      // a box 14 high, `s` is 1 and the stem runs 8 down while moving 2 to the left, a slope of
      // one in four.
      dl->AddLine(ImVec2(cx - 4 + s, top + 3), ImVec2(cx + 4 + s, top + 3), ink, 1.3f);
      dl->AddLine(ImVec2(cx + s, top + 3), ImVec2(cx - s, bottom - 3), ink, 1.3f);
    } else {
      dl->AddText(font, kFace, ImVec2(left, top), ink, e.label.data(), e.label.data() + e.label.size());
      if (i == 4) dl->AddLine(ImVec2(left, bottom - 2), ImVec2(right, bottom - 2), ink, 1);
      if (i == 5) dl->AddLine(ImVec2(left - 1, cy), ImVec2(right + 1, cy), ink, 1);
    }
    if (b.clicked) apply_character_style(state, e.style);
  }
  ImGui::PopStyleVar();
}

std::span<const AlignEntry> align_entries() { return kAlign; }

std::array<IconLine, 4> align_icon_lines(size_t kind, float cx, float cy) {
  constexpr float kFull = 12, kShort = kFull * 0.62f, kLast = kFull * 0.55f;
  const float ys[4] = {cy - 5, cy - 5.0f / 3, cy + 5.0f / 3, cy + 5};
  // Where a short line sits: 0 left, 1 centred, 2 right.
  const size_t side = kind >= 3 ? kind - 3 : kind;
  // Places a line of the given length within the 12-point icon width. For `kind` 2 at cx = 50, a
  // short line is 7.44 long and starts at 48.56, so it ends at 56 like the full lines.
  const auto placed = [&](float length, float y) {
    const float x = side == 0 ? cx - kFull / 2 : side == 1 ? cx - length / 2 : cx + kFull / 2 - length;
    return IconLine{x, y, length};
  };
  std::array<IconLine, 4> lines{};
  for (size_t i = 0; i < 4; ++i) {
    const IconLine full{cx - kFull / 2, ys[i], kFull};
    // The plain kinds shorten the second and fourth lines; kinds 3 to 5 shorten just the fourth.
    // Kind 6 has a `side` of 3, which goes unused because its lines are all full.
    if (kind <= 2) lines[i] = i % 2 ? placed(kShort, ys[i]) : full;
    else if (kind <= 5) lines[i] = i == 3 ? placed(kLast, ys[i]) : full;
    else lines[i] = full;
  }
  return lines;
}

void paragraph_align_buttons(AppState& state, std::span<const AlignEntry> entries, float width, size_t current,
                             Rgba8 icon_colour) {
  const ThemePalette& p = theme_palette();
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(kGap, ImGui::GetStyle().ItemSpacing.y));
  for (size_t i = 0; i < entries.size(); ++i) {
    if (i) ImGui::SameLine();
    const AlignEntry& e = entries[i];
    // A `current` past the last entry leaves every button unselected.
    const bool on = i == current;
    const StyleStripButton b = strip_button("qv-para-align." + std::string(e.value), width, on, e.tooltip);
    const uint32_t ink = toolkit_colour(on ? p.text : icon_colour);
    ImDrawList* dl = ImGui::GetWindowDrawList();
    for (const IconLine& l : align_icon_lines(i, (b.rect.x0 + b.rect.x1) / 2, (b.rect.y0 + b.rect.y1) / 2))
      dl->AddLine(ImVec2(l.x, l.y), ImVec2(l.x + l.length, l.y), ink, 1.5f);
    if (b.clicked) apply_character_style(state, json{{"align", e.value}});
  }
  ImGui::PopStyleVar();
}

}  // namespace qv::ui
