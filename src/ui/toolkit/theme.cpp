/*
 * Turns a theme index into the colours and sizes the interface draws with. A compile-time table
 * holds one value per theme in each row; one column of it is copied into a palette, and applying a
 * theme publishes that palette and then builds a complete toolkit style from it. The remaining
 * functions convert between indexes, preference values and names. Indexes, the preference enum and
 * the table columns are all taken to run in the same order, and an index out of range falls back
 * to the first theme.
 */
#include "ui/toolkit/theme.hpp"

#include <imgui.h>

#include <algorithm>
#include <array>
#include <string>

namespace qv::ui {

namespace {

// Scales nothing itself, so a new entry must be multiplied by hand: accent 0xea993f at alpha 46
// gives 234 × 46 / 255 ≈ 42 = 0x2a for red, and 0x2a1c0b in full.
constexpr Rgba8 alpha(uint32_t hex, uint8_t a) {
  // The table's translucent entries are given with their colour bytes already premultiplied.
  return {static_cast<uint8_t>(hex >> 16), static_cast<uint8_t>(hex >> 8), static_cast<uint8_t>(hex), a};
}

// One column per theme: pro, proMedium, studio, studioLight, classic.
template <class T>
using Row = std::array<T, kThemeCount>;

// The column order must match `ThemeIndex`, because the palette picks its values by position. A
// row with too few values still compiles and leaves its last themes with default ones. The pro and
// studio columns differ only in the two chrome rows, so a colour changed for one usually has to be
// changed for the other.
struct ThemeTable {
  Row<Rgba8> panel{rgb(0x141415), rgb(0x535353), rgb(0x141415), rgb(0xf6f6f8), rgb(0xd4d0c8)};
  Row<Rgba8> background_deepest{rgb(0x0e0e0f), rgb(0x0e0e0f), rgb(0x0e0e0f), rgb(0xe2e2e6), rgb(0x808080)};
  Row<Rgba8> border_strong{rgb(0x2e2e32), rgb(0x2e2e32), rgb(0x2e2e32), rgb(0xc8c8ce), rgb(0x808080)};
  Row<Rgba8> background_sunken{rgb(0x111112), rgb(0x424242), rgb(0x111112), rgb(0xf0f0f3), rgb(0xd4d0c8)};
  Row<Rgba8> window{rgb(0x1a1a1c), rgb(0x535353), rgb(0x1a1a1c), rgb(0xfcfcfd), rgb(0xd4d0c8)};
  Row<Rgba8> border{rgb(0x28282c), rgb(0x424242), rgb(0x28282c), rgb(0xdedee4), rgb(0x808080)};
  Row<Rgba8> control{rgb(0x232326), rgb(0x454545), rgb(0x232326), rgb(0xf2f2f5), rgb(0xffffff)};
  Row<Rgba8> control_border{rgb(0x343439), rgb(0x686868), rgb(0x343439), rgb(0xd6d6dc), rgb(0x808080)};
  Row<Rgba8> control_hover{rgb(0x2c2c30), rgb(0x626262), rgb(0x2c2c30), rgb(0xe8e8ed), rgb(0xe2ded6)};
  Row<Rgba8> control_active{rgb(0x38383e), rgb(0x707070), rgb(0x38383e), rgb(0xdcdce2), rgb(0xbebab2)};
  Row<Rgba8> text{rgb(0xf3efe8), rgb(0xeeeeee), rgb(0xf3efe8), rgb(0x18181c), rgb(0x000000)};
  Row<Rgba8> text_secondary{rgb(0x96969e), rgb(0xd4d4d4), rgb(0x96969e), rgb(0x60606a), rgb(0x404040)};
  Row<Rgba8> text_faint{rgb(0x606068), rgb(0xa0a0a0), rgb(0x606068), rgb(0x9696a0), rgb(0x808080)};
  Row<Rgba8> text_muted{rgb(0xc4c4cc), rgb(0xe2e2e2), rgb(0xc4c4cc), rgb(0x3c3c44), rgb(0x000000)};
  Row<Rgba8> accent{rgb(0xea993f), rgb(0xea993f), rgb(0xea993f), rgb(0x6c5ce7), rgb(0x0a246a)};
  Row<Rgba8> accent_faint{alpha(0x2a1c0b, 46), rgb(0x6e6e6e), alpha(0x2a1c0b, 46), alpha(0x0f0d21, 36), rgb(0x0a246a)};
  Row<Rgba8> accent_soft{alpha(0x6e481e, 120), alpha(0x6e481e, 120), alpha(0x6e481e, 120), alpha(0x332b6d, 120),
                         rgb(0x0a246a)};
  Row<Rgba8> accent_text{rgb(0xf6c894), rgb(0xf6c894), rgb(0xf6c894), rgb(0x5040c8), rgb(0xffffff)};
  Row<Rgba8> separator{rgb(0x26262a), rgb(0x3e3e3e), rgb(0x26262a), rgb(0xe2e2e8), rgb(0x808080)};
  Row<Rgba8> shadow{alpha(0, 140), alpha(0, 140), alpha(0, 140), alpha(0, 50), alpha(0, 0)};
  Row<Rgba8> button_primary{rgb(0xf3efe8), rgb(0xf3efe8), rgb(0xf3efe8), rgb(0x141418), rgb(0xd4d0c8)};
  Row<Rgba8> button_primary_text{rgb(0x141314), rgb(0x141314), rgb(0x141314), rgb(0xfafafc), rgb(0x000000)};
  Row<Rgba8> error{rgb(0xf06060), rgb(0xf06060), rgb(0xf06060), rgb(0xd23c3c), rgb(0xa00000)};
  Row<Rgba8> warning{rgb(0xf0be5a), rgb(0xf0be5a), rgb(0xf0be5a), rgb(0xbe8214), rgb(0x806000)};
  // Classic has radius 0 in all three rows, which gives it square corners.
  Row<float> radius_widget{6, 6, 6, 6, 0};
  Row<float> radius_menu{8, 8, 8, 8, 0};
  Row<float> radius_window{12, 12, 12, 12, 0};
  Row<Rgba8> chrome_fill{rgb(0x141415), rgb(0x4a4a4a), alpha(0, 0), alpha(0, 0), rgb(0xd4d0c8)};
  Row<Rgba8> chrome_highlight{rgb(0x2c2c30), rgb(0x6b6b6b), alpha(0, 0), alpha(0, 0), rgb(0x0a246a)};
  // The canvas behind documents, which the table leaves to the theme.
  Row<Rgba8> canvas{rgb(0x282828), rgb(0x535353), rgb(0x282828), rgb(0xe6e6ea), rgb(0x808080)};
};

constexpr ThemeTable kTable{};

// Indexed directly by theme, so the order must stay that of `ThemeIndex`. These names are not all
// read back to the same theme: `theme_from_name` takes "studio" for the first one.
constexpr std::array<std::string_view, kThemeCount> kNames{"pro", "proMedium", "studio", "studioLight", "classic"};

ImVec4 vec(Rgba8 c) { return ImGui::ColorConvertU32ToFloat4(toolkit_colour(c)); }

}  // namespace

// Copies one table column field by field, so a row added to the table has no effect until it is
// copied here too. Several names change on the way: `window` becomes `handle_fill`,
// `control_hover` becomes `hover_fill` and `accent_faint` becomes `accent_wash`.
ThemePalette palette_for_theme(size_t index) {
  const size_t i = index < kThemeCount ? index : 0;
  const ThemeTable& t = kTable;
  ThemePalette p;
  p.panel = t.panel[i];
  p.background_deepest = t.background_deepest[i];
  p.border_strong = t.border_strong[i];
  p.background_sunken = t.background_sunken[i];
  p.handle_fill = t.window[i];
  p.border = t.border[i];
  p.control_fill = t.control[i];
  p.control_border = t.control_border[i];
  p.hover_fill = t.control_hover[i];
  p.control_active = t.control_active[i];
  p.text = t.text[i];
  p.text_secondary = t.text_secondary[i];
  p.text_faint = t.text_faint[i];
  p.text_muted = t.text_muted[i];
  p.accent = t.accent[i];
  p.accent_wash = t.accent_faint[i];
  p.accent_soft = t.accent_soft[i];
  p.accent_text = t.accent_text[i];
  p.separator = t.separator[i];
  p.shadow = t.shadow[i];
  p.primary_fill = t.button_primary[i];
  p.primary_text = t.button_primary_text[i];
  p.error = t.error[i];
  p.warning = t.warning[i];
  p.corner_radius = t.radius_widget[i];
  p.radius_menu = t.radius_menu[i];
  p.radius_window = t.radius_window[i];
  p.chrome_fill = t.chrome_fill[i];
  p.chrome_highlight = t.chrome_highlight[i];
  p.canvas = t.canvas[i];
  // The index after the fallback is stored, so `apply_theme` can compare it without checking the
  // range again.
  p.index = static_cast<uint8_t>(i);
  p.classic = i == kThemeClassic;
  p.compact_text = i == kThemePro || i == kThemeProMedium;
  p.bevel_style = p.classic;
  p.rounded_style = !p.classic;
  return p;
}

// No case returns `kThemeStudio`: a user who starts there leaves it on the first step and does not
// come back to it by cycling. Classic and indexes out of range share the default.
size_t next_theme(size_t index) {
  switch (index) {
    case kThemePro: case kThemeStudio: return kThemeProMedium;
    case kThemeProMedium: return kThemeStudioLight;
    case kThemeStudioLight: return kThemeClassic;
    default: return kThemePro;
  }
}

std::string_view theme_preference_name(size_t index) { return kNames[index < kThemeCount ? index : 0]; }

// The cast relies on `prefs::Theme` numbering its values as `ThemeIndex` does. A stored value
// outside the five, a negative one included, becomes the first theme.
size_t theme_of(prefs::Theme theme) {
  const auto i = static_cast<size_t>(theme);
  return i < kThemeCount ? i : 0;
}

prefs::Theme theme_preference(size_t index) { return static_cast<prefs::Theme>(index < kThemeCount ? index : 0); }

std::optional<size_t> theme_from_name(std::string_view name) {
  std::string key;
  for (char c : name) {
    if (c == ' ' || c == '-' || c == '_' || c == '(' || c == ')') continue;
    // Only ASCII capitals are lowered, whatever the locale; other bytes pass unchanged. "Medium
    // Gray" becomes "mediumgray" and "Pro (Dark)" becomes "prodark".
    key.push_back(c >= 'A' && c <= 'Z' ? char(c + 32) : c);
  }
  // Aliases are compared with the reduced key, so each must be written in lower case without the
  // skipped characters, or it can never match.
  static constexpr std::pair<std::string_view, size_t> kAliases[] = {
      {"pro", kThemePro},           {"veska", kThemePro},           {"veskapro", kThemePro},
      {"dark", kThemePro},          {"studio", kThemePro},          {"studiodark", kThemePro},
      {"prodark", kThemePro},       {"dorarezoz", kThemePro},       {"promedium", kThemeProMedium}, {"promediumgray", kThemeProMedium},
      {"mediumgray", kThemeProMedium}, {"medium", kThemeProMedium}, {"light", kThemeStudioLight},
      {"studiolight", kThemeStudioLight}, {"classic", kThemeClassic}, {"retro", kThemeClassic},
      {"win2000", kThemeClassic}};
  for (const auto& [alias, theme] : kAliases)
    if (alias == key) return theme;
  return std::nullopt;
}

ThemeTextSizes theme_text_sizes(const ThemePalette& palette) {
  ThemeTextSizes s;
  // Only body and button text depend on the palette; the other sizes keep their defaults.
  s.body = s.button = palette.compact_text ? 12.0f : 12.5f;
  return s;
}

void apply_theme(size_t index) {
  const ThemePalette p = palette_for_theme(index);
  // Set before the context check, so the widgets' palette changes even when there is no toolkit
  // context to style.
  set_theme_palette(p);
  if (!ImGui::GetCurrentContext()) return;
  // Starting from a fresh style keeps leftovers of the previous theme out, but also drops any
  // style change made elsewhere since.
  ImGuiStyle style;
  // Relies on the two light themes, studioLight and classic, being last in the enum. The base
  // fills in the toolkit colours that are not assigned below.
  if (p.index >= kThemeStudioLight)
    ImGui::StyleColorsLight(&style);
  else
    ImGui::StyleColorsDark(&style);
  ImVec4* c = style.Colors;
  // The classic theme outlines its controls in dark grey.
  const Rgba8 outline = p.classic ? rgb(0x404040) : p.control_border;
  // The studio themes mark a selection with the translucent wash, the others with the solid
  // accent.
  const Rgba8 selection = (p.index == kThemeStudio || p.index == kThemeStudioLight) ? p.accent_wash : p.accent;
  c[ImGuiCol_Text] = vec(p.text);
  c[ImGuiCol_TextDisabled] = vec(p.text_faint);
  c[ImGuiCol_WindowBg] = vec(p.handle_fill);
  c[ImGuiCol_ChildBg] = vec(p.panel);
  c[ImGuiCol_PopupBg] = vec(p.handle_fill);
  c[ImGuiCol_MenuBarBg] = vec(p.panel);
  // With a frame border size of 1 below, this one colour outlines windows, pop-ups and controls
  // alike.
  c[ImGuiCol_Border] = vec(p.classic ? outline : p.border);
  c[ImGuiCol_BorderShadow] = vec(p.shadow);
  c[ImGuiCol_FrameBg] = vec(p.control_fill);
  c[ImGuiCol_FrameBgHovered] = vec(p.hover_fill);
  c[ImGuiCol_FrameBgActive] = vec(p.control_active);
  c[ImGuiCol_TitleBg] = c[ImGuiCol_TitleBgCollapsed] = vec(p.panel);
  c[ImGuiCol_TitleBgActive] = vec(p.panel);
  c[ImGuiCol_ScrollbarBg] = vec(p.background_sunken);
  c[ImGuiCol_ScrollbarGrab] = vec(p.control_border);
  c[ImGuiCol_ScrollbarGrabHovered] = vec(p.hover_fill);
  c[ImGuiCol_ScrollbarGrabActive] = vec(p.control_active);
  c[ImGuiCol_CheckMark] = vec(p.accent);
  c[ImGuiCol_SliderGrab] = vec(p.accent);
  c[ImGuiCol_SliderGrabActive] = vec(p.accent_text);
  c[ImGuiCol_Button] = vec(p.control_fill);
  c[ImGuiCol_ButtonHovered] = vec(p.hover_fill);
  c[ImGuiCol_ButtonActive] = vec(p.control_active);
  c[ImGuiCol_Header] = vec(selection);
  c[ImGuiCol_HeaderHovered] = vec(p.hover_fill);
  c[ImGuiCol_HeaderActive] = vec(p.control_active);
  // All three states share one colour, so a separator does not light up under the pointer.
  c[ImGuiCol_Separator] = c[ImGuiCol_SeparatorHovered] = c[ImGuiCol_SeparatorActive] = vec(p.separator);
  c[ImGuiCol_Tab] = vec(p.control_fill);
  c[ImGuiCol_TabHovered] = vec(p.hover_fill);
  c[ImGuiCol_TabActive] = vec(p.control_active);
  c[ImGuiCol_TextSelectedBg] = vec(selection);
  c[ImGuiCol_NavHighlight] = vec(p.accent);
  c[ImGuiCol_PlotHistogram] = vec(p.accent);
  style.WindowRounding = p.radius_window;
  style.ChildRounding = p.corner_radius;
  style.PopupRounding = p.radius_menu;
  style.FrameRounding = style.GrabRounding = style.TabRounding = style.ScrollbarRounding = p.corner_radius;
  style.WindowBorderSize = style.PopupBorderSize = 1.0f;
  style.FrameBorderSize = 1.0f;
  style.WindowPadding = ImVec2(8, 8);
  style.FramePadding = ImVec2(6, 4);
  style.ItemSpacing = ImVec2(8, 6);
  style.ItemInnerSpacing = ImVec2(6, 4);
  style.IndentSpacing = 16;
  style.ScrollbarSize = 12;
  style.GrabMinSize = 10;
  // Replaces the whole style at once. A style push still open here would put its saved older value
  // back when popped, so themes should be applied outside such pairs.
  ImGui::GetStyle() = style;
}

}  // namespace qv::ui
