#include "ui/panels/actions/actions_list.hpp"
#include "ui/shell/imgui_ui.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <span>
#include <string>
#include <vector>

#include "i18n/i18n.hpp"
#include "i18n/messages.hpp"
#include "ui/canvas/gestures/names.hpp"
#include "ui/canvas/view/central.hpp"
#include "ui/dialogs/check_spelling/check_spelling.hpp"
#include "ui/dialogs/close_prompt/close_guard.hpp"
#include "ui/dialogs/close_prompt/prompt_buttons.hpp"
#include "ui/dialogs/export_as/export_as.hpp"
#include "ui/dialogs/file_browser/file_browser.hpp"
#include "ui/dialogs/filter_gallery/gallery_window.hpp"
#include "ui/dialogs/form.hpp"
#include "ui/dialogs/frame/dialog_frame.hpp"
#include "ui/dialogs/liquify/liquify_window.hpp"
#include "ui/dialogs/new_document/new_document.hpp"
#include "ui/dialogs/option_windows/option_windows.hpp"
#include "ui/dialogs/profile_prompt/profile_prompt.hpp"
#include "ui/dialogs/raw_develop/raw_develop.hpp"
#include "ui/dialogs/shortcuts/shortcut_editor.hpp"
#include "ui/dialogs/stack.hpp"
#include "ui/dialogs/views.hpp"
#include "ui/dialogs/wide_angle/wide_angle_window.hpp"
#include "ui/dock/edge_bars.hpp"
#include "ui/dock/panels.hpp"
#include "ui/menus/command_palette.hpp"
#include "ui/menus/menu_table.hpp"
#include "ui/menus/model.hpp"
#include "ui/menus/nav.hpp"
#include "ui/menus/rows.hpp"
#include "ui/menus/shortcuts.hpp"
#include "ui/menus/top_bar.hpp"
#include "ui/panels/brushes/brush_settings_window.hpp"
#include "ui/panels/timeline/timeline.hpp"
#include "ui/panels/windows/panel_windows.hpp"
#include "ui/shell/canvas_imgui.hpp"
#include "ui/shell/control_methods.hpp"
#include "ui/shell/job_overlay.hpp"
#include "ui/shell/menu_items.hpp"
#include "ui/shell/notices.hpp"
#include "ui/shell/pointer_frames.hpp"
#include "ui/shell/router.hpp"
#include "ui/shell/status_readouts.hpp"
#include "ui/shell/title_drag.hpp"
#include "ui/shell/window_bodies.hpp"
#include "ui/state/client_paths.hpp"
#include "ui/state/modal.hpp"
#include "ui/toolkit/fonts.hpp"
#include "ui/toolkit/icons.hpp"
#include "ui/toolkit/named_rects.hpp"
#include "ui/toolkit/popups.hpp"
#include "ui/toolkit/tooltips.hpp"
#include "ui/toolkit/widgets.hpp"
#include "ui/tools/options_row.hpp"
#include "ui/toolkit/menu_walk.hpp"

namespace qv::ui {

namespace {
constexpr ImGuiWindowFlags kBarFlags =
    ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
    ImGuiWindowFlags_NoBringToFrontOnFocus | ImGuiWindowFlags_NoFocusOnAppearing;
}  // namespace

void ImGuiDrawUi::begin_frame(const AppState& state, const FrameInput& input) {
  escape_ = false;
  forget_noted_widget_rects();
  for (const InputEvent& e : input.events)
    if (auto* k = std::get_if<WindowKeyEvent>(&e); k && k->pressed && k->key == kKeyEscape && k->mods == 0)
      escape_ = true;
  // While a menu or pop-up is open (the menu bar's menu, a canvas context menu, a dialog's drop-down
  // list, the file browser) Escape is its own: it closes the menu alone, and no dialog, prompt or window
  // under it takes the press as its Cancel.
  if (toolkit_popup_open() || menu_open(state)) escape_ = false;
  close_plain_popup_on_escape();
  pointer_down_ = input.pointer_down;
  const ImVec2 size = ImGui::GetIO().DisplaySize;
  top_ = 0;
  bottom_ = size.y;
  right_ = size.x;
  left_ = 0;
}

namespace {

// A level taller than the window shows its scroll bar, so the rows it hides are seen to be there.
constexpr ImGuiWindowFlags kLevelFlags =
    ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoCollapse |
    ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoSavedSettings |
    ImGuiWindowFlags_NoFocusOnAppearing | ImGuiWindowFlags_NoNav | ImGuiWindowFlags_NoMove;

// One frame of the menus: the open menu and its open submenus drawn as our own windows, so a level can
// be opened, walked and chosen from by keys as well as by the pointer.
struct MenuDrawer {
  AppState& state;
  MenuNav& nav;
  const std::vector<MenuItem>& items;
  const i18n::Language& language;
  GuiId open_row = 0;  // a submenu row the keys opened this frame
  std::optional<std::string> chosen;
  bool hovered = false;
  bool settling = false;  // a level appeared, or moved or changed its size since the frame before
  float bar_bottom = 0;   // no level covers the menu bar

  // Each level's submenu titles and the path of the level it opens, kept from frame to frame so an open
  // menu makes no lists; menus nest far less deep than this.
  static constexpr std::size_t kMaxDepth = 16;
  static inline std::array<std::vector<std::string_view>, kMaxDepth> submenu_lists, prefixes;
  // The path of the menu each level's window showed last, to tell a menu that opens from one that stays.
  static inline std::array<std::vector<std::string>, kMaxDepth> shown_paths;
  // The row being drawn and its shortcut's text, their storage kept from row to row and frame to frame.
  static inline std::string label_, keys_;

  void level(std::size_t depth, std::span<const std::string_view> prefix, ImVec2 pos,
             std::optional<float> parent_left = std::nullopt) {
    if (depth >= kMaxDepth) return;
    char name_buffer[32];
    std::snprintf(name_buffer, sizeof name_buffer, "###menuLevel%zu", depth);
    if (depth == 0) bar_bottom = pos.y;
    // Last frame's measure of this level places it: one that does not fit below its row moves up, one
    // taller than the window scrolls (by the wheel, its bar, or to the row the keys reach).
    ImVec2 want(0, 0);
    if (const ImGuiWindow* was = ImGui::FindWindowByName(name_buffer); was && was->WasActive)
      want = ImVec2(was->SizeFull.x, was->ContentSizeIdeal.y + 2 * ImGui::GetStyle().WindowPadding.y);
    const ImVec2 screen = ImGui::GetIO().DisplaySize;
    const MenuLevelPlace place =
        place_menu_level(pos.x, pos.y, want.x, want.y, screen.x, screen.y, bar_bottom, parent_left);
    ImGui::SetNextWindowPos(ImVec2(place.x, place.y));
    // A top-level menu is at least 220 points wide, so short menus do not shrink to their labels.
    ImGui::SetNextWindowSizeConstraints(ImVec2(depth == 0 ? 220.0f : 0.0f, 0),
                                        ImVec2(FLT_MAX, place.max_height));
    // Every menu of a level shares the level's window: one that opens, or takes over the window from
    // another menu, starts at its top, not where the last one was scrolled to.
    const ImGuiWindow* was = ImGui::FindWindowByName(name_buffer);
    std::vector<std::string>& shown = shown_paths[depth];
    const bool same =
        was && was->WasActive && std::equal(shown.begin(), shown.end(), prefix.begin(), prefix.end());
    if (!same) {
      ImGui::SetNextWindowScroll(ImVec2(-1.0f, 0.0f));
      shown.assign(prefix.begin(), prefix.end());
    }
    if (!ImGui::Begin(name_buffer, nullptr, kLevelFlags)) {
      ImGui::End();
      return;
    }
    // An open menu lies over every panel, docked or floating, and over the dialogs, whichever of them
    // took the focus or appeared since it opened: it is drawn above them and takes the clicks there.
    ImGui::BringWindowToDisplayFront(ImGui::GetCurrentWindow());
    hovered |= ImGui::IsWindowHovered();
    settling |= ImGui::IsWindowAppearing();
    const std::optional<MenuRect> was_at =
        depth < nav.level_rects.size() ? std::optional<MenuRect>(nav.level_rects[depth]) : std::nullopt;
    // The highlight of the row the keys or the pointer reached goes on a channel below the rows, so
    // the row's label and shortcut are drawn over it.
    ImDrawList* draw = ImGui::GetWindowDrawList();
    draw->ChannelsSplit(2);
    draw->ChannelsSetCurrent(1);
    menu_nav_begin_level(nav, depth, ImGui::GetID(name_buffer));
    const bool moved = ImGui::GetIO().MouseDelta.x != 0 || ImGui::GetIO().MouseDelta.y != 0;
    std::vector<std::string_view>& submenus = submenu_lists[depth];
    submenus.clear();
    std::optional<ImVec2> next_pos;
    std::optional<std::string_view> next;
    bool any_row = false;
    auto& open_path = state.menu_open_path;
    for (const MenuItem& item : items) {
      if (item.path.size() < prefix.size() || !std::equal(prefix.begin(), prefix.end(), item.path.begin()))
        continue;
      const std::size_t hl =
          depth < nav.highlights.size() && nav.highlights[depth] ? *nav.highlights[depth] : SIZE_MAX;
      if (item.path.size() > prefix.size()) {
        const std::string_view sub = item.path[prefix.size()];
        if (std::find(submenus.begin(), submenus.end(), sub) != submenus.end()) continue;
        submenus.push_back(sub);
        label_.assign(i18n::tr(sub)).append("###sub.").append(sub);
        const std::string& label = label_;
        const GuiId row = ImGui::GetID(label.c_str());
        const std::size_t index = nav.entries.size() > depth ? nav.entries[depth].size() : 0;
        // A submenu whose rows are all disabled cannot be opened either.
        const bool any = std::any_of(items.begin(), items.end(), [&](const MenuItem& m) {
          return m.enabled && m.path.size() > prefix.size() && m.path[prefix.size()] == sub &&
                 std::equal(prefix.begin(), prefix.end(), m.path.begin());
        });
        const bool clicked = ImGui::MenuItem(label.c_str(), ">", false, any);
        highlight(hl == index);
        const bool row_hovered = any && ImGui::IsItemHovered();
        (void)menu_nav_add_entry(nav, depth, std::nullopt, row, any);
        if (menu_nav_track_entry(nav, depth, index, hl == index, row_hovered, moved).scroll_into_view)
          ImGui::SetScrollHereY();
        if (any && (clicked || (row_hovered && moved) || row == open_row)) {
          open_path.resize(depth);
          open_path.emplace_back(sub);
        }
        // A level opened by the pointer resting on its row is drawn in that same frame, so the frame
        // after it (which a slow window's next press may come in) hit-tests it where it is shown.
        const bool is_open = open_path.size() > depth && open_path[depth] == sub;
        if (any && is_open) {
          next = sub;
          next_pos = ImVec2(ImGui::GetItemRectMax().x, ImGui::GetItemRectMin().y);
        }
        MenuNavEntry& drawn = nav.entries[depth][index];
        drawn.rect = item_menu_rect();
        drawn.submenu_open = is_open;
        continue;
      }
      any_row = true;
      if (item.id == kSeparatorId) {
        ImGui::Separator();
        continue;
      }
      label_.assign(i18n::tr_id(language, item.id, item.label)).append("###").append(item.id);
      const std::string& label = label_;
      if (item.shortcut)
        display_shortcut(*item.shortcut, keys_);
      else
        keys_.clear();
      const std::string& keys = keys_;
      const std::size_t index = nav.entries.size() > depth ? nav.entries[depth].size() : 0;
      const bool clicked = ImGui::MenuItem(label.c_str(), keys.empty() ? nullptr : keys.c_str(),
                                           item.checked == CheckState::On, item.enabled);
      highlight(hl == index);
      // An unavailable row says why when the pointer rests on it.
      if (!item.enabled && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) {
        const std::string why = item.reason.empty() ? unavailable_reason(state.engine, item.id)
                                                    : std::string(i18n::tr(item.reason));
        ImGui::SetTooltip("%s", why.c_str());
      }
      (void)menu_nav_add_entry(nav, depth, std::string_view(item.id), ImGui::GetID(label.c_str()),
                               item.enabled);
      nav.entries[depth][index].rect = item_menu_rect();
      if (menu_nav_track_entry(nav, depth, index, hl == index, ImGui::IsItemHovered(), moved)
              .scroll_into_view)
        ImGui::SetScrollHereY();
      if (clicked && item.enabled) chosen = item.id;
    }
    if (depth == 0 && submenus.empty() && !any_row) {
      const std::string_view none = i18n::tr("(coming soon)");
      ImGui::TextDisabled("%.*s", static_cast<int>(none.size()), none.data());
      note_last_item_rect("qv-menu-coming-soon");
    }
    const ImVec2 at = ImGui::GetWindowPos(), size = ImGui::GetWindowSize();
    (void)menu_nav_level_drawn(nav, depth, MenuRect{at.x, at.y, at.x + size.x, at.y + size.y},
                               ImGui::GetCursorPosY());
    const MenuRect& now_at = nav.level_rects[depth];
    settling |= !was_at || was_at->min_x != now_at.min_x || was_at->min_y != now_at.min_y ||
                was_at->max_x != now_at.max_x || was_at->max_y != now_at.max_y;
    nav.level_scrolls[depth] = ImGui::GetScrollY();
    draw->ChannelsMerge();
    ImGui::End();
    if (next && next_pos && depth + 1 < kMaxDepth) {
      std::vector<std::string_view>& deeper = prefixes[depth + 1];
      deeper.assign(prefix.begin(), prefix.end());
      deeper.push_back(*next);
      level(depth + 1, deeper, *next_pos, at.x);
    }
  }

  static MenuRect item_menu_rect() {
    const ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
    return MenuRect{a.x, a.y, b.x, b.y};
  }

  static void highlight(bool on) {
    if (!on) return;
    ImDrawList* draw = ImGui::GetWindowDrawList();
    draw->ChannelsSetCurrent(0);
    draw->AddRectFilled(ImGui::GetItemRectMin(), ImGui::GetItemRectMax(),
                        ImGui::GetColorU32(ImGuiCol_HeaderHovered));
    draw->ChannelsSetCurrent(1);
  }
};

// How many levels of the open menu were drawn: none while no menu is open.
std::size_t drawn_levels(const MenuNav& nav) {
  std::size_t n = 0;
  while (nav.active && n < nav.level_rects.size() && nav.level_rects[n].min_x <= nav.level_rects[n].max_x) ++n;
  return n;
}

// One top-level menu: its rows (the items whose path begins with the title), its submenus opening from
// them, at least 220 points wide; "(coming soon)" for a title without rows. The row chosen, and whether
// the pointer was over any of its levels.
struct TopMenuOutcome {
  std::optional<std::string> chosen;
  bool hovered = false;
  bool settling = false;
};
TopMenuOutcome top_menu_contents(AppState& state, MenuNav& nav, const std::vector<MenuItem>& items,
                                 const i18n::Language& language, GuiId open_row, std::string_view title,
                                 ImVec2 pos) {
  MenuDrawer drawer{state, nav, items, language, open_row, std::nullopt, false};
  const std::array<std::string_view, 1> top{title};
  drawer.level(0, top, pos);
  return {std::move(drawer.chosen), drawer.hovered, drawer.settling};
}

// The menu bar's titles, the keys of an open menu, the open menu itself, and the row chosen this frame.
void menu_strip(AppState& state, float bar_bottom) {
  const i18n::Language& language = i18n::current_language();
  std::optional<std::size_t>& open = state.menu_open_top;
  std::array<GuiId, kMenuTitles.size()> top_ids{};
  state.menu_titles.clear();
  // The titles' texts are written over last frame's, within their storage: a steady bar makes no strings.
  state.menu_title_labels.resize(kMenuTitles.size());
  static std::string label_buffer;
  bool bar_hovered = false;
  // The titles stand edge to edge, each as wide as its text and the usual gap, the text centred; they
  // are not filled: the open or hovered one has a square 1-point outline in the secondary text colour.
  const ImGuiStyle& style = ImGui::GetStyle();
  const float gap = style.ItemSpacing.x;
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0, style.ItemSpacing.y));
  ImGui::PushStyleVar(ImGuiStyleVar_SelectableTextAlign, ImVec2(0.5f, 0.5f));
  for (ImGuiCol c : {ImGuiCol_Header, ImGuiCol_HeaderHovered, ImGuiCol_HeaderActive})
    ImGui::PushStyleColor(c, ImVec4(0, 0, 0, 0));
  const ImU32 outline = toolkit_colour(theme_palette().text_secondary);
  // Under a window that holds the keys the titles are greyed and open nothing, and a menu left open
  // closes: no row runs behind that window.
  const bool held = !workspace_takes_pointer(state);
  if (held) open.reset();
  ImGui::BeginDisabled(held);
  for (std::size_t i = 0; i < kMenuTitles.size(); ++i) {
    state.menu_title_labels[i].assign(i18n::tr(kMenuTitles[i]));
    const char* const label =
        join_id(label_buffer, {state.menu_title_labels[i], "###menu.", kMenuTitles[i]}).data();
    top_ids[i] = ImGui::GetID(label);
    const ImVec2 text = ImGui::CalcTextSize(label, nullptr, true);
    // A title opens on the press, as menus do, not on the release.
    const bool pressed =
        ImGui::Selectable(label, open == i, ImGuiSelectableFlags_SelectOnClick, ImVec2(text.x + gap, 0));
    if (open == i || ImGui::IsItemHovered())
      ImGui::GetWindowDrawList()->AddRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax(), outline, 0.0f, 0,
                                          1.0f);
    if (pressed) {
      open = open == i ? std::nullopt : std::optional<std::size_t>(i);
      state.menu_open_path.clear();
    } else if (open && open != i && ImGui::IsItemHovered()) {
      open = i;  // with a menu open, the pointer moves between titles
      state.menu_open_path.clear();
    }
    bar_hovered |= ImGui::IsItemHovered();
    if (held && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
      ImGui::SetTooltip("%s", std::string(i18n::tr("Finish or cancel the open window first")).c_str());
    const ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
    state.menu_titles.push_back(CanvasRect{a.x, a.y, b.x, b.y});
    ImGui::SameLine();
  }
  ImGui::EndDisabled();
  ImGui::PopStyleColor(3);
  ImGui::PopStyleVar(2);

  const std::size_t levels_before = drawn_levels(state.menu_nav);
  bool levels_settling = false;
  MenuNav nav = menu_nav_reconcile(std::move(state.menu_nav), open);
  const MenuNavAction action = menu_nav_handle_keys(nav, top_ids, state.frame_keys);
  GuiId open_row = 0;
  std::optional<std::string> chosen;
  switch (action.kind) {
    case MenuNavAction::Kind::CloseAll:
      open.reset();
      break;
    case MenuNavAction::Kind::OpenTop:
      open = action.top;
      state.menu_open_path.clear();
      break;
    case MenuNavAction::Kind::OpenSubmenu:
      open_row = action.row_id;
      break;
    case MenuNavAction::Kind::CloseSubmenu:
      if (!state.menu_open_path.empty()) state.menu_open_path.pop_back();
      break;
    case MenuNavAction::Kind::Choose:
      chosen = action.command;
      break;
    case MenuNavAction::Kind::None:
      break;
  }
  nav = menu_nav_reconcile(std::move(nav), open);

  if (open && !chosen) {
    // Built only while a menu shows, once per frame, so its enabled flags are those of this frame; only
    // the open menu's rows, which are all its levels read.
    // Rebuilt into last frame's rows, whose strings keep their storage.
    static std::vector<MenuItem> items;
    build_menu_rows_into(items, menu_state_of(state), state.engine.preferences, kMenuTitles[*open]);
    const TopMenuOutcome shown = top_menu_contents(state, nav, items, language, open_row, kMenuTitles[*open],
                                                   ImVec2(state.menu_titles[*open].left, bar_bottom));
    chosen = shown.chosen;
    levels_settling = shown.settling;
    if (!chosen && ImGui::IsMouseClicked(0) && !shown.hovered && !bar_hovered) open.reset();
  }
  if (chosen) open.reset();
  if (!open) state.menu_open_path.clear();
  state.menu_nav = menu_nav_reconcile(std::move(nav), open);
  // A level that appeared, moved, or went (its window is no longer drawn, though the next frame's press
  // is hit-tested against it) makes the next press wait for the frame that shows the levels as they are.
  state.menu_levels_settling = levels_settling || drawn_levels(state.menu_nav) != levels_before;
  state.menu_marker = menu_nav_marker(state.menu_nav, state.menu_marker, state.frame_count);
  if (chosen) run_chosen_menu_row(state, *chosen, ImGui::GetIO().KeyAlt);
}

// The document's title in the medium face at 13 points: centred on the bar while it clears the menus
// and the controls by 16 points, else pushed to the side with room; cut with "…" when even that space
// is short, and left out when 80 points or less remain.
void document_title(const std::string& title, float left, float right, RectF bar) {
  ImFont* font = interface_font(InterfaceFont::Medium);
  if (!font) return;
  constexpr float kSize = 13;
  const auto width = [&](std::string_view t) {
    return font->CalcTextSizeA(kSize, FLT_MAX, 0, t.data(), t.data() + t.size()).x;
  };
  const float w = width(title);
  const float y = std::round((bar.y0 + bar.y1 - kSize) * 0.5f);
  const float lo = left + 16, hi = right - 16 - w;
  ImDrawList* draw = ImGui::GetWindowDrawList();
  const ImU32 colour = toolkit_colour(theme_palette().text_secondary);
  if (lo <= hi) {
    const float x = std::clamp((bar.x0 + bar.x1) * 0.5f - w * 0.5f, lo, hi);
    draw->AddText(font, kSize, ImVec2(std::round(x), y), colour, title.data(), title.data() + title.size());
    return;
  }
  if (right - left <= 80) return;
  static constexpr std::string_view kEllipsis = "\u2026";
  const float room = right - left - 32;
  std::string cut = title;
  while (!cut.empty() && width(cut) + width(kEllipsis) > room) {
    size_t end = cut.size() - 1;
    while (end > 0 && (static_cast<unsigned char>(cut[end]) & 0xC0) == 0x80) --end;  // whole characters
    cut.resize(end);
  }
  cut += kEllipsis;
  draw->AddText(font, kSize, ImVec2(left + 16, y), colour, cut.data(), cut.data() + cut.size());
}

}  // namespace

void ImGuiDrawUi::title_bar(AppState& state) {
  // The row is the application bar's height, so that the 28-point buttons at its end fit in it.
  const float bar = main_window_metrics(compact_layout(state.ui.theme)).application_bar;
  const ImVec2 padding = ImGui::GetStyle().FramePadding;
  ImGui::PushStyleVar(ImGuiStyleVar_FramePadding,
                      ImVec2(padding.x, std::max(padding.y, (bar - ImGui::GetFontSize()) * 0.5f)));
  if (ImGui::BeginMainMenuBar()) {
    ImGui::PopStyleVar();
    top_ = ImGui::GetWindowSize().y;
    menu_strip(state, top_);
    const ImVec2 at = ImGui::GetWindowPos(), size = ImGui::GetWindowSize();
    const float free_left = ImGui::GetCursorScreenPos().x,
                free_right = at.x + size.x - 6 - kTopBarControlsWidth;
    document_title(title_bar_text(state), free_left, free_right,
                   RectF{at.x, at.y, at.x + size.x, at.y + size.y});
    top_bar_controls(state, theme_palette(), at.x + size.x - 6, at.y, size.y);
    // The free space moves the window, unless a menu is open: a press there then closes the menu.
    const CanvasRect free{free_left, at.y, free_right, at.y + size.y};
    if (free.right > free.left && !ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId)) {
      mark_widget_rect(state, kTitleDragWidget, free);
      const ImVec2 m = ImGui::GetIO().MousePos;
      if (ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left) && ImGui::IsWindowHovered() &&
          !ImGui::IsAnyItemHovered() && free.contains(m.x, m.y))
        state.maximize_toggle_request = true;
    }
    ImGui::EndMainMenuBar();
  } else {
    ImGui::PopStyleVar();
  }
}

namespace {

// A 9 x 16 point gap with a 1-point line in the border colour down its middle.
void status_separator(Rgba8 colour) {
  ImGui::SameLine();
  ImGui::Dummy(ImVec2(9, 16));
  const ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
  const float x = std::floor((a.x + b.x) * 0.5f) + 0.5f;
  ImGui::GetWindowDrawList()->AddLine(ImVec2(x, a.y), ImVec2(x, b.y), toolkit_colour(colour), 1.0f);
  ImGui::SameLine();
}

void status_text(Rgba8 colour, std::string_view text) {
  ImGui::PushStyleColor(ImGuiCol_Text, toolkit_colour(colour));
  ImGui::TextUnformatted(text.data(), text.data() + text.size());
  ImGui::PopStyleColor();
}

// The active view's zoom as a percentage, 1 to 3200; a typed or dragged zoom cancels a pending fit.
void status_zoom_field(AppState& state, CanvasView& view, float width) {
  float percent = view.zoom * 100.0f;
  ImGui::SetNextItemWidth(width);
  if (ImGui::DragFloat("###statusZoom", &percent, 1.0f, 1.0f, 3200.0f, "%.0f%%",
                       ImGuiSliderFlags_AlwaysClamp)) {
    view.zoom = status_zoom_from_percent(percent, view.zoom);
    view.fit_pending = false;
  }
  // Tab leaves the field with the zoom typed, as Return does: the bar has no other field to go on to.
  end_typing_on_tab(key_pressed_this_frame(state, Key::Tab));
  const ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
  mark_widget_rect(state, "qv-status-zoom", CanvasRect{a.x, a.y, b.x, b.y});
}

// The status bar's texts, kept from frame to frame (the bar is drawn on the interface thread only).
StatusTextCache& status_texts() {
  static StatusTextCache texts;
  return texts;
}

// The status message in the interface's language, made again only when it or the language changes.
i18n::ShownMessage& shown_status() {
  static i18n::ShownMessage shown;
  return shown;
}

// The chosen readout and the square that switches it (its rows listed as "qv-status-readout:{kind}").
void status_readout(AppState& state, const doc::Document& doc, const ThemePalette& pal) {
  const std::string_view tool =
      i18n::tr(tool_label(static_cast<Tool>(std::min<size_t>(state.ui.active_tool, kToolCount - 1))));
  const std::string profile = state.ui.status_info == "profile" ? document_profile_text(doc) : std::string();
  const std::string_view text = status_texts().readout(doc, state.ui.status_info, tool, profile);
  sized_text(InterfaceFont::Proportional, 12.0f, pal.text_secondary, text);
  ImGui::SameLine();
  const ImVec2 at = ImGui::GetCursorScreenPos();
  const bool clicked = ImGui::InvisibleButton("###statusReadoutChooser", ImVec2(18, 18));
  mark_widget_rect(state, "qv-status-readout", CanvasRect{at.x, at.y, at.x + 18, at.y + 18});
  ImDrawList* draw = ImGui::GetWindowDrawList();
  if (ImGui::IsItemHovered()) {
    draw->AddRectFilled(at, ImVec2(at.x + 18, at.y + 18), toolkit_colour(pal.hover_fill), pal.corner_radius);
    ImGui::SetTooltip("%s", std::string(i18n::tr("Show")).c_str());
  }
  paint_icon("chevron-right", at.x + 3.5f, at.y + 3.5f, 11, pal.text_secondary);
  if (clicked) ImGui::OpenPopup("###statusReadoutMenu");
  ImGui::SetNextWindowSizeConstraints(ImVec2(200, 0), ImVec2(FLT_MAX, FLT_MAX));
  if (ImGui::BeginPopup("###statusReadoutMenu")) {
    for (const auto& [kind, label] : status_readout_kinds()) {
      if (menu_item(std::string(i18n::tr(label)).c_str(), nullptr, state.ui.status_info == kind))
        state.ui.status_info = std::string(kind);
      const ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
      mark_widget_rect(state, "qv-status-readout:" + std::string(kind), CanvasRect{a.x, a.y, b.x, b.y});
    }
    ImGui::EndPopup();
  }
}

}  // namespace

// The document's readouts on the left (the compact themes: zoom and one chosen readout; the others:
// zoom, mode, size and layer count), then the last message, and Fit with the job's bar at the right end.
void ImGuiDrawUi::status_bar(AppState& state) {
  const ImVec2 size = ImGui::GetIO().DisplaySize;
  const bool compact = compact_layout(state.ui.theme);
  const float height = main_window_metrics(compact).status_bar;
  const ThemePalette& pal = theme_palette();
  ImGui::SetNextWindowPos(ImVec2(0, size.y - height));
  ImGui::SetNextWindowSize(ImVec2(size.x, height));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(10, std::max(0.0f, (height - 18) * 0.5f)));
  if (ImGui::Begin("###statusBar", nullptr, kBarFlags)) {
    const ImVec2 at = ImGui::GetWindowPos();
    mark_widget_rect(state, "qv-status-bar", CanvasRect{at.x, at.y, at.x + size.x, at.y + height});
    ImGui::GetWindowDrawList()->AddLine(ImVec2(at.x, at.y + 0.5f), ImVec2(at.x + size.x, at.y + 0.5f),
                                        toolkit_colour(pal.border), 1.0f);
    const std::optional<size_t> active = state.engine.active_document;
    const doc::Document* doc =
        active && *active < state.engine.slots.size() ? state.engine.slots[*active].document.get() : nullptr;
    if (!doc || *active >= state.views.size()) {
      status_text(pal.text_secondary, i18n::tr("No document"));
    } else {
      // The zoom field's frame is taller than the padding leaves a compact bar: centred in the bar, it
      // stays inside it, and the texts on its line with it.
      ImGui::SetCursorPosY(std::max(0.0f, (height - ImGui::GetFrameHeight()) * 0.5f));
      status_zoom_field(state, state.views[*active], compact ? 64.0f : 78.0f);
      if (compact) {
        ImGui::SameLine(0, 12);
        status_readout(state, *doc, pal);
      } else {
        StatusTextCache& texts = status_texts();
        for (const std::string_view text : {texts.mode(*doc), texts.size(*doc), texts.layer_count(*doc)}) {
          status_separator(pal.border);
          status_text(pal.text_secondary, text);
        }
      }
    }
    if (!state.ui.status_message.empty()) {
      status_separator(pal.border);
      status_text(
          status_message_warns(state.ui.status_message, state.ui.status_error) ? pal.warning : pal.text_faint,
          shown_path_text(state, shown_status()(state.ui.status_message)));
    }
    RightToLeftRow right{size.x - 8, size.y - height, size.y};
    status_fit_group(state, right);
  }
  ImGui::End();
  ImGui::PopStyleVar();
  bottom_ = size.y - height;
}

namespace {

// The panels under a window that holds the keys: greyed, they take no click.
class PanelsScope {
 public:
  explicit PanelsScope(const AppState& state) { ImGui::BeginDisabled(!workspace_takes_pointer(state)); }
  ~PanelsScope() { ImGui::EndDisabled(); }
  PanelsScope(const PanelsScope&) = delete;
  PanelsScope& operator=(const PanelsScope&) = delete;
};

}  // namespace

void ImGuiDrawUi::options_bar(AppState& state) {
  const PanelsScope scope(state);
  top_ = draw_options_bar(state, top_, edge_bar_tools());
}

// The tools panel down the left edge, the colour swatches below it: apart, so neither window covers
// the other's buttons.
void ImGuiDrawUi::toolbar(AppState& state) {
  const PanelsScope scope(state);
  const ToolStripLayout layout = tool_strip_layout(compact_layout(state.ui.theme), bottom_ - top_);
  const float corner_top = std::max(top_, bottom_ - tool_strip_corner_height(layout));
  left_ = draw_tools_panel(state, top_, corner_top, bottom_ - top_, edge_bar_tools());
  draw_color_swatches(state, bottom_, layout);
}

void ImGuiDrawUi::dock(AppState& state, FrameRequests& requests) {
  const PanelsScope scope(state);
  right_ = draw_right_panels(state, requests, *canvas_textures_, top_, bottom_, pointer_down_);
}

void ImGuiDrawUi::dialogs(AppState& state) {
  // A window that the menus or the canvas opened in this frame sees none of the frame's keys: the
  // Return that chose "Save As…" does not also confirm the browser it opened.
  const auto opened = [&] {
    if (note_modal_change(state, true)) escape_ = false;
  };
  opened();
  // The notices' cards lie over the workspace, under every dialog.
  notice_cards(state);
  // The palette comes first of what the frame always draws, above the panels.
  command_palette_window(state);
  opened();
  filter_gallery_window(state);
  liquify_window(state);
  profile_prompt_ = draw_profile_prompts(state, escape_ && !state.pending_close);
  // Escape closes one dialog a frame: a profile prompt shown takes it first, and a shortcut being
  // captured takes it as the end of the capture.
  const bool escape = escape_ && !state.pending_close && !profile_prompt_ && !shortcut_capture_active(state);
  // While a job's overlay covers the window, Escape cancels the job instead of closing a dialog under it.
  const bool job_covers = job_overlay_job(state).has_value();
  const bool dialogs_open = !state.dialogs.empty();
  draw_open_dialogs(state, *canvas_textures_, escape && !job_covers);
  // An option window or the spelling check lies under any dialog: a dialog open takes the Escape.
  draw_option_windows(state, escape && !dialogs_open && !job_covers);
  check_spelling_window(state, escape && !dialogs_open && !job_covers && !state.ui.option_window);
  // Raw Develop covers the whole window; an Escape no dialog or job took is its Cancel.
  camera_raw_window(state, *canvas_textures_, escape && !dialogs_open && !job_covers);
  // So does Adaptive Wide Angle's window, whose Cancel is Escape too.
  adaptive_wide_angle_dialog(state, escape && !dialogs_open && !job_covers);
  // A job on the document being worked on covers everything the frame drew.
  show_job_overlay(state, escape && job_covers);
  // Escape with nothing else to close stops a playing action, also before its job's card shows.
  if (escape && !job_covers && !dialogs_open && state.action_playback) stop_action_playback(state);
  opened();
  forget_widget_rects(state, "closeGuard.");
  // While the Save dialog that the prompt's Save opened is up, the prompt waits under it.
  if (!state.pending_close || state.file_dialog) return;
  const std::optional<size_t> asked = pending_close_document(state);
  if (!asked) return;
  const ImVec2 size = ImGui::GetIO().DisplaySize;
  // The backdrop dims the whole window and takes every click outside the prompt: nothing under it is
  // reached, and a click on it is the prompt's Cancel.
  bool backdrop_clicked = modal_backdrop("###closeGuardBackdrop", 100);
  ImGui::SetNextWindowPos(ImVec2(size.x * 0.5f, size.y * 0.4f), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
  constexpr ImGuiWindowFlags kFlags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoCollapse |
                                      ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoSavedSettings |
                                      ImGuiWindowFlags_NoMove;
  std::optional<CloseChoice> choice;
  const bool revert = state.pending_close->command == "file.revert";
  if (ImGui::Begin("###closeGuard", nullptr, kFlags)) {
    ImGui::BringWindowToDisplayFront(ImGui::GetCurrentWindow());
    // The first frame only measures the window: its buttons are not where they will be drawn.
    const bool placed = !ImGui::IsWindowAppearing();
    const auto mark = [&](const char* id) {
      if (placed) mark_widget(state, id);
    };
    if (placed) {
      const ImVec2 at = ImGui::GetWindowPos(), extent = ImGui::GetWindowSize();
      mark_widget_rect(state, "closeGuard.panel", CanvasRect{at.x, at.y, at.x + extent.x, at.y + extent.y});
    }
    // One document at a time, named in the question, which wraps within the panel's width.
    const std::string question =
        pending_close_question(state, document_shown_name(state.engine.slots[*asked]));
    (void)prompt_window_body(window_frame_style(theme_palette()), [&] {
      prompt_column(420, i18n::tr(revert ? "Revert" : "Unsaved changes"), [&] {
        ImGui::Dummy(ImVec2(0, 4));
        // The line spans the column, not the window: a line as wide as the window would widen the
        // window that sizes itself to its content, frame after frame.
        if (ImGui::BeginChild("##closeGuardRule", ImVec2(420, 1), false, ImGuiWindowFlags_NoScrollbar))
          separator_line();
        ImGui::EndChild();
        ImGui::Dummy(ImVec2(0, 8));
        ImGui::TextWrapped("%s", question.c_str());
        ImGui::Dummy(ImVec2(0, 12));
      });
    });
    // The panel is 420 points wide; the row of answers ends at its right edge.
    ImGui::Dummy(ImVec2(420, 0));
    // The keys answer as the buttons do: Tab the next, Space and Return the focused (Save as it opens).
    // The measuring frame takes none, as it shows no button where it will be.
    const std::optional<std::string_view> keyed =
        placed ? unsaved_prompt_keys(revert, state.pending_close->button_focus, state.frame_keys) : std::nullopt;
    const std::span<const std::string_view> names = unsaved_prompt_button_names(revert);
    const uint8_t focus = std::min<uint8_t>(state.pending_close->button_focus, unsaved_prompt_first_focus(revert));
    bool discard = false, cancel = false, save = false;
    unsaved_prompt_buttons(
        revert, discard, cancel, save,
        [&](std::string_view button) { mark(("closeGuard." + std::string(button)).c_str()); }, names[focus]);
    if (keyed == "save") save = true;
    else if (keyed == "cancel") cancel = true;
    else if (keyed) discard = true;  // Don't Save, or Revert
    if (backdrop_clicked && ImGui::IsWindowHovered(ImGuiHoveredFlags_AllowWhenBlockedByActiveItem))
      backdrop_clicked = false;
    if (save)
      choice = CloseChoice::Save;
    else if (discard)
      choice = CloseChoice::DontSave;
    else if (cancel || escape_ || backdrop_clicked)
      choice = CloseChoice::Cancel;
  }
  ImGui::End();
  if (choice) resolve_pending_close(state, *choice);
}

void ImGuiDrawUi::brush_settings_window(AppState& state) {
  const PanelsScope scope(state);
  const float right = right_ > left_ ? right_ : ImGui::GetIO().DisplaySize.x;
  qv::ui::brush_settings_window(state, left_, right, top_);
}

void ImGuiDrawUi::canvas_area(AppState& state, std::array<uint8_t, 3> c) {
  const ImVec2 size = ImGui::GetIO().DisplaySize;
  const float bottom = bottom_ > top_ ? bottom_ : size.y;
  const float right = right_ > 0 ? right_ : size.x;
  // Frames without the right-hand panels (Tab, full screen) leave no rectangles of them behind.
  if (right_ >= size.x) {
    state.dock_frame.dock = state.dock_frame.strip = {};
    state.dock_frame.groups.clear();
  }
  ImGui::GetBackgroundDrawList()->AddRectFilled(ImVec2(left_, top_), ImVec2(right, bottom),
                                                IM_COL32(c[0], c[1], c[2], 255));
  state.canvas_area = CanvasRect{left_, top_, right, bottom};
  draw_central_area(state, *canvas_textures_, CanvasRect{left_, top_, right, bottom});
}

bool ImGuiDrawUi::timeline_window(AppState& state, bool& play_toggled) {
  const PanelsScope scope(state);
  return qv::ui::timeline_window(state, play_toggled);
}

ImGuiContext* create_headless_context(float width, float height) {
  ImGuiContext* ctx = ImGui::CreateContext();
  configure_toolkit_input();
  ImGuiIO& io = ImGui::GetIO();
  io.IniFilename = nullptr;
  io.DisplaySize = ImVec2(width, height);
  io.DeltaTime = 1.0f / 60.0f;
  // As the window's renderer does: a draw list past 65,536 vertices continues at a vertex offset
  // instead of failing the toolkit's check, so a frame draws here whatever it draws in the window.
  io.BackendFlags |= ImGuiBackendFlags_RendererHasVtxOffset;
  unsigned char* px = nullptr;
  int w = 0, h = 0;
  io.Fonts->GetTexDataAsRGBA32(&px, &w, &h);
  return ctx;
}

void run_headless_frame(AppState& state, ImGuiDrawUi& draw, FrameInput& input, bool pointer_from_events) {
  FrameRequests requests;
  raw_input_hook(state, input);
  if (pointer_from_events) {
    ImGuiIO& io = ImGui::GetIO();
    for (const InputEvent& e : input.events) {
      if (const auto* m = std::get_if<PointerMove>(&e)) {
        io.MousePos = ImVec2(m->x, m->y);
      } else if (const auto* b = std::get_if<PointerButton>(&e); b && b->button < 3) {
        io.MousePos = ImVec2(b->x, b->y);
        io.MouseDown[toolkit_button(b->button)] = b->pressed;
      }
    }
  }
  ImGui::NewFrame();
  draw.begin_frame(state, input);
  logic_pass(state, input, requests);
  draw_pass(state, input, requests, draw);
  finish_frame_tooltips();
  ImGui::Render();
}

std::array<uint8_t, 3> ImGuiDrawUi::theme_canvas() {
  const Rgba8 c = theme_palette().canvas;
  return {c.r, c.g, c.b};
}

void ImGuiDrawUi::floating_windows(AppState& state) {
  const PanelsScope scope(state);
  draw_panel_windows(state);
}

void ImGuiDrawUi::file_dialog(AppState& state) {
  // The browser that a dialog's OK or the prompt's Save opened in this frame waits for keys of its own.
  (void)note_modal_change(state, true);
  if (state.file_dialog) draw_file_browser(*state.file_dialog, state.frame_keys);
}

}  // namespace qv::ui
