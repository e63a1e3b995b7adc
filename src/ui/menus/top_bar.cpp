#include "ui/menus/top_bar.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <array>
#include <vector>

#include "i18n/i18n.hpp"
#include "prefs/prefs_read.hpp"
#include "ui/canvas/view/central.hpp"
#include "ui/canvas/view/input.hpp"
#include "ui/menus/rows.hpp"
#include "ui/menus/shortcuts.hpp"
#include "ui/state/app_state.hpp"
#include "ui/toolkit/fonts.hpp"
#include "ui/toolkit/icons.hpp"
#include "ui/toolkit/theme.hpp"
#include "ui/toolkit/widgets.hpp"

namespace qv::ui {

namespace {

constexpr float kGap = 6, kWorkspaceWidth = 130, kButton = 28;

void keep_rect(AppState& state, const char* id, const RectF& r) {
  mark_widget_rect(state, id, CanvasRect{r.x0, r.y0, r.x1, r.y1});
}

}  // namespace

std::span<const TextChoice> workspace_choices() {
  // Every built-in workspace the Window menu offers, in its order.
  static const std::vector<TextChoice> kChoices = [] {
    std::vector<TextChoice> out;
    for (std::string_view name : builtin_workspace_names()) out.emplace_back(name, name);
    return out;
  }();
  return kChoices;
}

std::span<const std::string_view> builtin_workspace_names() {
  static constexpr std::array<std::string_view, 6> kNames{"Essentials", "Photography",     "Painting",
                                                          "Pixel Art",  "Graphic and Web", "Motion"};
  return kNames;
}

std::string title_bar_text(const AppState& state) {
  const engine::DocumentSlot* slot = engine::active_slot(state.engine);
  if (!slot || !slot->document) return "VESKA";
  // The file the document was last opened from or saved as names it; a new one keeps its own name.
  std::string title = document_shown_name(*slot);
  if (slot->revision != slot->saved_revision) title += "  \u2022";
  return title;
}

void apply_workspace(AppState& state, std::string_view name) {
  UiState& ui = state.ui;
  prefs::Preferences& prefs = state.engine.preferences;
  ui.workspace = std::string(name);
  ui.dock_layout = DockLayout{};
  const auto saved = prefs.workspaces.find(ui.workspace);
  if (saved == prefs.workspaces.end()) {
    apply_workspace_defaults(name, ui.panels, ui.dock_tabs);
    return;
  }
  // A copy: what is applied never changes the stored workspace.
  const nlohmann::json stored = saved->second.get();
  apply_panel_layout(stored, ui.panels, ui.dock_tabs, ui.dock_layout);
  if (!stored.is_object()) return;
  bool customised = false;
  for (const char* key : {"shortcuts", "menus", "toolbar"}) {
    const auto it = stored.find(key);
    if (it == stored.end()) continue;
    customised = true;
    // Each part replaces the preference only when it reads as one; a hand-edited one that does not is
    // passed over and the preference stays.
    if (auto changed = prefs::set_pref_value(prefs, key, *it)) prefs = std::move(*changed);
  }
  if (customised) ++state.engine.prefs_revision;
}

std::span<const TextChoice> workspace_box_choices(const prefs::Preferences& prefs) {
  // Rebuilt only when the saved names change, so a frame with the box closed makes no strings.
  thread_local std::vector<TextChoice> choices;
  const std::span<const TextChoice> builtin = workspace_choices();
  const bool same = choices.size() == builtin.size() + prefs.workspaces.size() &&
                    std::equal(prefs.workspaces.begin(), prefs.workspaces.end(),
                               choices.begin() + static_cast<std::ptrdiff_t>(builtin.size()),
                               [](const auto& saved, const TextChoice& c) { return saved.first == c.first; });
  if (!same) {
    choices.assign(builtin.begin(), builtin.end());
    for (const auto& saved : prefs.workspaces) {
      const std::string& saved_name = saved.first;
      if (std::none_of(builtin.begin(), builtin.end(), [&](const TextChoice& c) { return c.first == saved_name; }))
        choices.emplace_back(saved_name, saved_name);
    }
  }
  return choices;
}

std::string_view theme_button_icon(size_t theme) { return theme < kThemeStudioLight ? "sun" : "moon"; }

void top_bar_controls(AppState& state, const ThemePalette& palette, float right, float top, float height) {
  // Drawn left to right at the places the right-to-left order gives them: theme, search, workspace.
  const float theme_x = right - kTopBarControlsWidth;
  const float search_x = theme_x + kButton + kGap;
  const float workspace_x = search_x + kButton + kGap;
  const float button_y = top + (height - kButton) * 0.5f;

  ImGui::SetCursorScreenPos(ImVec2(theme_x, button_y));
  const Response theme = icon_toggle_button(theme_button_icon(palette.index), kButton, false, "Switch theme");
  keep_rect(state, "qv-theme", theme.rect);

  ImGui::SetCursorScreenPos(ImVec2(search_x, button_y));
  // The tip, with its shortcut looked up, is only worked out while it can show.
  const bool search_hovered =
      ImGui::IsMouseHoveringRect(ImVec2(search_x, button_y), ImVec2(search_x + kButton, button_y + kButton));
  const std::string search_tip =
      search_hovered ? label_with_shortcut(state.engine.preferences.shortcuts, state.engine.catalogue->commands,
                                           "Search commands", "edit.search")
                     : std::string();
  const Response search = icon_toggle_button("search", kButton, state.palette_open, search_tip);
  keep_rect(state, "qv-search", search.rect);

  ImGui::SetCursorScreenPos(ImVec2(workspace_x, top + (height - ImGui::GetFrameHeight()) * 0.5f));
  std::string workspace = state.ui.workspace;
  const bool picked = choice_combo_str("workspace", workspace,
                                       workspace_box_choices(state.engine.preferences), kWorkspaceWidth);
  const ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
  keep_rect(state, "qv-workspace", RectF{a.x, a.y, b.x, b.y});

  if (picked) apply_workspace(state, workspace);
  if (search.clicked) state.palette_open = !state.palette_open;
  if (theme.clicked) choose_theme(state, next_theme(palette.index));
}

void palette_search_row(Rgba8 icon, std::string& query, float width) {
  // The square takes no clicks: the field, not the icon, takes clicks and keys.
  const ImVec2 at = ImGui::GetCursorScreenPos();
  ImGui::Dummy(ImVec2(22, 22));
  paint_icon("search", at.x + 3, at.y + 3, 16, icon);
  ImGui::SameLine();
  std::array<char, 512> buffer{};
  std::copy_n(query.begin(), std::min(query.size(), buffer.size() - 1), buffer.begin());
  // A field being edited shows its own copy of the text: when the query was changed elsewhere (a
  // choice empties it), the field lets go so that it shows the query again.
  end_text_edit_changed_elsewhere("##palette.query", query.c_str());
  ImGui::SetNextItemWidth(width - 40);
  // Every frame: typing goes to the field for as long as the palette shows, wherever the user clicked.
  ImGui::SetKeyboardFocusHere();
  // The query in the proportional face at 15 points, whatever the atlas's size of it.
  ImFont* font = interface_font(InterfaceFont::Proportional);
  const float scale = ImGui::GetCurrentWindow()->FontWindowScale;
  const float base = font ? ImGui::GetIO().FontGlobalScale * font->FontSize * font->Scale : 0.0f;
  if (font) ImGui::PushFont(font);
  if (base > 0) ImGui::SetWindowFontScale(15.0f / base);
  const std::string hint(i18n::tr("Search commands, tools and panels\u2026"));
  ImGui::InputTextWithHint("##palette.query", hint.c_str(), buffer.data(), buffer.size());
  if (base > 0) ImGui::SetWindowFontScale(scale);
  if (font) ImGui::PopFont();
  query = buffer.data();
}

}  // namespace qv::ui
