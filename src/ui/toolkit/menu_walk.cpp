#include "ui/toolkit/menu_walk.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "ui/toolkit/choice_combo.hpp"

namespace qv::ui {

namespace {

// One row as the frame drew it: where it lay from the cursor it began at (so a scrolled list's row is
// found where it is drawn now), and whether the keys may reach or open it.
struct WalkRow {
  bool enabled = false;
  bool submenu = false;
  bool current = false;  // a choice's current row, which the first arrow walks from
  ImVec2 offset{0, 0}, size{0, 0};
};

// The walk of one menu, kept by its window while the menu shows. Each frame the keys walk the rows the
// frame before drew (a row's index is its place among them), then this frame's rows are counted anew.
struct MenuWalk {
  ImGuiID window = 0;
  int frame = -1;  // the frame its rows were last counted in
  std::vector<WalkRow> shown, drawing;
  std::optional<std::size_t> highlight;
  std::optional<std::size_t> run, open;  // the row the keys run or open this frame
  bool scroll = false;                   // the keys moved the highlight: it is scrolled into view
  bool first_row = false;                // opened by a key: its first enabled row is highlighted
  // Keys that came before the menu's rows were known (the frame it appeared): they walk it next frame.
  int pending_step = 0;
  bool pending_run = false;
};

thread_local std::vector<MenuWalk> g_walks;
thread_local bool g_next_opened_by_key = false;
thread_local std::optional<MenuWalkHighlight> g_shown_highlight;
thread_local int g_shown_frame = -1;
thread_local const ImGuiContext* g_context = nullptr;  // the context the walks above belong to
thread_local int g_context_frame = -1;                  // its latest frame seen

// The walks belong to one toolkit context: another one (a test's, perhaps where the last one was) starts
// with none.
void keep_to_context() {
  const int frame = ImGui::GetFrameCount();
  const bool same = std::exchange(g_context, GImGui) == GImGui && frame >= g_context_frame;
  g_context_frame = frame;
  if (same) return;
  g_walks.clear();
  g_next_opened_by_key = false;
  g_shown_highlight.reset();
  g_shown_frame = -1;
}

// Whether the menu in `root` (a pop-up's window, or our own window drawn as one) takes the keys: the
// toolkit's top pop-up is it, or no toolkit pop-up is open.
bool takes_keys(const ImGuiWindow* root) {
  if (!(root->Flags & (ImGuiWindowFlags_Popup | ImGuiWindowFlags_Tooltip))) return false;
  const ImGuiContext& g = *GImGui;
  if (g.OpenPopupStack.Size == 0) return !(root->Flags & ImGuiWindowFlags_Popup);
  return g.OpenPopupStack.back().Window == root;
}

std::optional<std::size_t> step_from(const std::vector<WalkRow>& rows, std::optional<std::size_t> from, int step) {
  const MenuDirection direction = step > 0 ? MenuDirection::Down : MenuDirection::Up;
  for (int n = std::abs(step); n > 0; --n)
    from = walk_menu_rows(rows.size(), from, direction, [&](std::size_t i) { return rows[i].enabled; });
  return from;
}

// This frame's walk of the menu drawn in the current window, begun at its first row: the keys of the
// frame act on the rows drawn the frame before.
MenuWalk& current_walk() {
  keep_to_context();
  ImGuiWindow* root = ImGui::GetCurrentWindow()->RootWindow;
  const int frame = ImGui::GetFrameCount();
  // Menus that closed are forgotten: one that opens again starts with no row highlighted.
  std::erase_if(g_walks, [&](const MenuWalk& w) { return w.frame < frame - 1 && w.window != root->ID; });
  auto it = std::find_if(g_walks.begin(), g_walks.end(), [&](const MenuWalk& w) { return w.window == root->ID; });
  if (it == g_walks.end()) {
    g_walks.emplace_back().window = root->ID;
    it = g_walks.end() - 1;
  }
  MenuWalk& w = *it;
  if (w.frame == frame) return w;
  const bool fresh = w.frame < frame - 1;
  if (fresh) {
    const ImGuiID id = w.window;
    w = MenuWalk{};
    w.window = id;
    w.first_row = std::exchange(g_next_opened_by_key, false);
  }
  w.shown.swap(w.drawing);
  w.drawing.clear();
  w.frame = frame;
  w.run.reset();
  w.open.reset();
  w.scroll = false;
  // The key that opened a submenu, still down in the frame it appears, is the menu's it came from.
  if (!takes_keys(root) || (fresh && w.first_row)) return w;
  int step = w.pending_step + key_presses(ImGuiKey_DownArrow) - key_presses(ImGuiKey_UpArrow);
  bool run = w.pending_run || key_presses(ImGuiKey_Enter) + key_presses(ImGuiKey_KeyPadEnter) +
                                      key_presses(ImGuiKey_Space) > 0;
  const bool right = key_presses(ImGuiKey_RightArrow) > 0;
  const bool left = key_presses(ImGuiKey_LeftArrow) > 0;
  if (w.shown.empty()) {
    // Its rows are not known yet: the keys wait for them.
    w.pending_step = step;
    w.pending_run = run;
    return w;
  }
  w.pending_step = 0;
  w.pending_run = false;
  if (w.first_row) {
    w.first_row = false;
    w.highlight = step_from(w.shown, std::nullopt, 1);
    w.scroll = true;
  }
  if (step != 0) {
    if (!w.highlight) {
      const auto current = std::find_if(w.shown.begin(), w.shown.end(), [](const WalkRow& r) { return r.current; });
      if (current != w.shown.end()) w.highlight = static_cast<std::size_t>(current - w.shown.begin());
    }
    w.highlight = step_from(w.shown, w.highlight, step);
    w.scroll = true;
  }
  const WalkRow* lit = w.highlight && *w.highlight < w.shown.size() ? &w.shown[*w.highlight] : nullptr;
  if (lit && lit->enabled && lit->submenu && (right || run)) {
    w.open = w.highlight;
  } else if (lit && lit->enabled && run) {
    w.run = w.highlight;
  } else if (left && (root->Flags & ImGuiWindowFlags_ChildMenu)) {
    // Left in a submenu closes it alone: the menu it opened from keeps its highlight.
    const ImGuiContext& g = *GImGui;
    for (int i = g.OpenPopupStack.Size - 1; i >= 0; --i)
      if (g.OpenPopupStack[i].Window == root) {
        ImGui::ClosePopupToLevel(i, true);
        break;
      }
  }
  return w;
}

struct RowStart {
  MenuWalk* walk;
  std::size_t index;
  ImVec2 cursor;
};

// Before a row is drawn: its index, and the highlight under it (when `paint`) if the keys or the
// pointer reached it.
RowStart begin_row(bool paint = true) {
  MenuWalk& w = current_walk();
  const std::size_t index = w.drawing.size();
  const ImVec2 cursor = ImGui::GetCursorScreenPos();
  if (paint && w.highlight == index && index < w.shown.size()) {
    const WalkRow& was = w.shown[index];
    const ImVec2 a(cursor.x + was.offset.x, cursor.y + was.offset.y);
    // Drawn below the row's label, as the pointer's hover is.
    ImGui::GetWindowDrawList()->AddRectFilled(a, ImVec2(a.x + was.size.x, a.y + was.size.y),
                                              ImGui::GetColorU32(ImGuiCol_HeaderHovered));
  }
  return {&w, index, cursor};
}

// After a row was drawn as the last item: it is counted, the pointer moved onto it takes the highlight,
// and one the keys reached is scrolled into view; a greyed one under the pointer says why. True when the
// keys run it.
bool end_row(const RowStart& start, bool enabled, bool submenu, const GreyedReason& why, bool current = false) {
  MenuWalk& w = *start.walk;
  if (!enabled && why && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
    if (const std::string text = why(); !text.empty()) ImGui::SetTooltip("%s", text.c_str());
  // The row's rectangle takes in the spacing round it, as the toolkit's own hover fills it.
  const ImVec2 min = ImGui::GetItemRectMin(), max = ImGui::GetItemRectMax();
  w.drawing.push_back({enabled, submenu, current, ImVec2(min.x - start.cursor.x, min.y - start.cursor.y),
                       ImVec2(max.x - min.x, max.y - min.y)});
  const ImGuiIO& io = ImGui::GetIO();
  const bool moved = io.MouseDelta.x != 0 || io.MouseDelta.y != 0;
  if (enabled && moved && ImGui::IsItemHovered()) w.highlight = start.index;
  if (w.highlight == start.index) {
    if (w.scroll) ImGui::SetScrollHereY();
    if (takes_keys(ImGui::GetCurrentWindow()->RootWindow)) {
      g_shown_highlight = MenuWalkHighlight{start.index, min.x, min.y, max.x, max.y};
      g_shown_frame = ImGui::GetFrameCount();
    }
  }
  return enabled && w.run == start.index;
}

}  // namespace

bool menu_item(const char* label, const char* shortcut, bool selected, bool enabled, const GreyedReason& why) {
  const RowStart start = begin_row();
  bool chosen = ImGui::MenuItem(label, shortcut, selected, enabled);
  if (end_row(start, enabled, false, why) && !chosen) {
    chosen = true;
    ImGui::CloseCurrentPopup();
  }
  return chosen;
}

bool menu_selectable(const char* label, bool selected, int flags, float width, float height,
                     const GreyedReason& why) {
  const RowStart start = begin_row();
  const bool enabled = !(flags & ImGuiSelectableFlags_Disabled);
  bool chosen = ImGui::Selectable(label, selected, flags, ImVec2(width, height));
  if (end_row(start, enabled, false, why, selected) && !chosen) {
    chosen = true;
    if (!(flags & ImGuiSelectableFlags_DontClosePopups)) ImGui::CloseCurrentPopup();
  }
  return chosen;
}

bool begin_menu(const char* label, bool enabled, const GreyedReason& why) {
  const RowStart start = begin_row();
  if (enabled && start.walk->open == start.index && !ImGui::IsPopupOpen(label)) {
    ImGui::OpenPopup(label);
    g_next_opened_by_key = true;
  }
  if (!ImGui::BeginMenu(label, enabled)) {
    g_next_opened_by_key = false;  // no submenu came up to take it
    (void)end_row(start, enabled, true, why);
    return false;
  }
  // The submenu's window is current now: the row, counted in the menu it lies in, is the item that
  // menu drew last, which the toolkit keeps aside while the submenu's window is drawn.
  const ImRect row = GImGui->CurrentWindowStack.back().ParentLastItemDataBackup.Rect;
  start.walk->drawing.push_back({enabled, true, false, ImVec2(row.Min.x - start.cursor.x, row.Min.y - start.cursor.y),
                                 ImVec2(row.GetWidth(), row.GetHeight())});
  return true;
}

MenuRowPress menu_row_press(const char* id, float width, float height) {
  const RowStart start = begin_row(false);
  MenuRowPress out;
  out.pressed = ImGui::InvisibleButton(id, ImVec2(width, height));
  const bool hovered = ImGui::IsItemHovered();
  if (end_row(start, true, false, {}) && !out.pressed) {
    out.pressed = true;
    ImGui::CloseCurrentPopup();
  }
  out.lit = hovered || start.walk->highlight == start.index;
  return out;
}

std::optional<MenuWalkHighlight> menu_walk_highlight() {
  if (!ImGui::GetCurrentContext()) return std::nullopt;
  keep_to_context();
  if (g_shown_frame < ImGui::GetFrameCount() - 1) return std::nullopt;
  return g_shown_highlight;
}

}  // namespace qv::ui
