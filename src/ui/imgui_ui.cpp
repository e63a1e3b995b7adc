/*
 * Draws the window's own interface with ImGui: the menu bar and its submenus, the status bar, the
 * canvas background, and the document picture with its grid, guides and rulers. begin_frame resets
 * the vertical range that title_bar and status_bar then narrow, and canvas_area fills what is
 * left, so the calls belong in that order. Menus are drawn as plain windows, one per level, from a
 * flat item list; the open title, the open submenus and the key highlight live in the application
 * state between frames. Canvas drawing goes to the background draw list, behind the ImGui windows,
 * and follows one plan made per frame.
 */
#include "ui/imgui_ui.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "i18n/i18n.hpp"
#include "ui/canvas_frame.hpp"
#include "ui/canvas_guides.hpp"
#include "ui/canvas_snap.hpp"
#include "prefs/pref_rules.hpp"
#include "ui/dock_layout.hpp"
#include "ui/menu_model.hpp"
#include "ui/menu_router.hpp"
#include "ui/menu_table.hpp"

namespace qv::ui {

namespace {
constexpr float kStatusBarHeight = 24.0f;
constexpr ImGuiWindowFlags kBarFlags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                                       ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBringToFrontOnFocus |
                                       ImGuiWindowFlags_NoFocusOnAppearing;
}  // namespace

void ImGuiDrawUi::begin_frame(const FrameInput& input) {
  escape_ = false;
  // Only a plain press of Escape counts; with a modifier held, or on release, the flag stays
  // false.
  for (const InputEvent& e : input.events)
    if (auto* k = std::get_if<WindowKeyEvent>(&e); k && k->pressed && k->key == kKeyEscape && k->mods == 0) escape_ = true;
  pointer_down_ = input.pointer_down;
  const ImVec2 size = ImGui::GetIO().DisplaySize;
  // The full height, until title_bar and status_bar claim their parts; a frame that draws neither
  // gives the canvas all of it.
  top_ = 0;
  bottom_ = size.y;
}

namespace {

// NoNav leaves keyboard movement to MenuNav; otherwise ImGui's own navigation could act on the
// same keys.
constexpr ImGuiWindowFlags kLevelFlags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_AlwaysAutoResize |
                                         ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoFocusOnAppearing |
                                         ImGuiWindowFlags_NoNav | ImGuiWindowFlags_NoMove;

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

  // Draws the menu level whose path is prefix, then calls itself for the open submenu. Items whose
  // path does not start with prefix are skipped. A longer path yields a submenu row named by its
  // next part, drawn once, at the first item that has it; an equal path is a row of this level.
  // With prefix {A}, an item at {A, B} gives the row B, and an item at {A} gives its own row.
  void level(std::size_t depth, std::vector<std::string_view> prefix, ImVec2 pos) {
    const std::string name = "###menuLevel" + std::to_string(depth);
    ImGui::SetNextWindowPos(pos);
    // A level longer than the room below it scrolls (by the wheel, or to the row the keys reach).
    const float room = std::max(ImGui::GetIO().DisplaySize.y - pos.y - 4.0f, 64.0f);
    // At y 700 on a display 720 high only 16 would remain, so the floor of 64 applies.
    ImGui::SetNextWindowSizeConstraints(ImVec2(0, 0), ImVec2(FLT_MAX, room));
    if (!ImGui::Begin(name.c_str(), nullptr, kLevelFlags)) {
      ImGui::End();
      return;
    }
    hovered |= ImGui::IsWindowHovered();
    menu_nav_begin_level(nav, depth, ImGui::GetID(name.c_str()));
    // Hover opens a submenu only while the pointer moves; a pointer at rest would otherwise undo
    // what the keys have just opened.
    const bool moved = ImGui::GetIO().MouseDelta.x != 0 || ImGui::GetIO().MouseDelta.y != 0;
    std::vector<std::string_view> submenus;
    std::optional<ImVec2> next_pos;
    std::optional<std::string_view> next;
    auto& open_path = state.menu_open_path;
    for (const MenuItem& item : items) {
      if (item.path.size() < prefix.size() || !std::equal(prefix.begin(), prefix.end(), item.path.begin())) continue;
      // Read again for every row, because tracking an earlier row may have moved the highlight.
      // SIZE_MAX stands for none and matches no row.
      const std::size_t hl = depth < nav.highlights.size() && nav.highlights[depth] ? *nav.highlights[depth]
                                                                                    : SIZE_MAX;
      if (item.path.size() > prefix.size()) {
        const std::string_view sub = item.path[prefix.size()];
        if (std::find(submenus.begin(), submenus.end(), sub) != submenus.end()) continue;
        submenus.push_back(sub);
        // The part from ### on alone makes the ImGui id, so the row keeps its identity when the
        // language changes.
        const std::string label = std::string(i18n::tr(sub)) + "###sub." + std::string(sub);
        const GuiId row = ImGui::GetID(label.c_str());
        // The place the entry gets when it is added below, so it must be read before
        // menu_nav_add_entry.
        const std::size_t index = nav.entries.size() > depth ? nav.entries[depth].size() : 0;
        // Taken before the path changes below, so a submenu opened by hover alone is not drawn
        // before the next frame.
        const bool is_open = open_path.size() > depth && open_path[depth] == sub;
        // A submenu whose rows are all disabled cannot be opened either.
        const bool any = std::any_of(items.begin(), items.end(), [&](const MenuItem& m) {
          return m.enabled && m.path.size() > prefix.size() && m.path[prefix.size()] == sub &&
                 std::equal(prefix.begin(), prefix.end(), m.path.begin());
        });
        const bool clicked = ImGui::MenuItem(label.c_str(), ">", false, any);
        highlight(hl == index);
        const bool row_hovered = any && ImGui::IsItemHovered();
        (void)menu_nav_add_entry(nav, depth, MenuNavEntry{std::nullopt, row, any});
        if (menu_nav_track_entry(nav, depth, index, hl == index, row_hovered, moved).scroll_into_view)
          ImGui::SetScrollHereY();
        if (any && (clicked || (row_hovered && moved) || row == open_row)) {
          // Cuts off this level and everything deeper before the new name is added: at depth 1,
          // {X, Y, Z} becomes {X, W}.
          open_path.resize(depth);
          open_path.emplace_back(sub);
        }
        if (any && (is_open || clicked || row == open_row)) {
          next = sub;
          next_pos = ImVec2(ImGui::GetItemRectMax().x, ImGui::GetItemRectMin().y);
        }
        continue;
      }
      if (item.id == kSeparatorId) {
        ImGui::Separator();
        continue;
      }
      const std::string label = std::string(i18n::tr_id(language, item.id, item.label)) + "###" + item.id;
      const std::string keys = item.shortcut ? display_shortcut(*item.shortcut) : std::string();
      const std::size_t index = nav.entries.size() > depth ? nav.entries[depth].size() : 0;
      const bool clicked = ImGui::MenuItem(label.c_str(), keys.empty() ? nullptr : keys.c_str(),
                                           item.checked == CheckState::On, item.enabled);
      highlight(hl == index);
      (void)menu_nav_add_entry(nav, depth, MenuNavEntry{item.id, ImGui::GetID(label.c_str()), item.enabled});
      if (menu_nav_track_entry(nav, depth, index, hl == index, ImGui::IsItemHovered(), moved).scroll_into_view)
        ImGui::SetScrollHereY();
      if (clicked && item.enabled) chosen = item.id;
    }
    const ImVec2 at = ImGui::GetWindowPos(), size = ImGui::GetWindowSize();
    (void)menu_nav_level_drawn(nav, depth, MenuRect{at.x, at.y, at.x + size.x, at.y + size.y},
                               ImGui::GetCursorPosY());
    ImGui::End();
    // Only the submenu noted last in the loop goes on, so at most one is drawn below each level.
    if (next && next_pos) {
      prefix.push_back(*next);
      level(depth + 1, std::move(prefix), *next_pos);
    }
  }

  // Fills the rectangle of the item drawn last, so it has to follow its row directly.
  static void highlight(bool on) {
    if (on)
      ImGui::GetWindowDrawList()->AddRectFilled(ImGui::GetItemRectMin(), ImGui::GetItemRectMax(),
                                                ImGui::GetColorU32(ImGuiCol_HeaderHovered));
  }
};

// The menu bar's titles, the keys of an open menu, the open menu itself, and the row chosen this frame.
void menu_strip(AppState& state, float bar_bottom) {
  const i18n::Language& language = i18n::current_language();
  std::optional<std::size_t>& open = state.menu_open_top;
  std::vector<GuiId> top_ids;
  // Refilled every frame in title order, since the open menu is placed under the entry at its own
  // index.
  state.menu_titles.clear();
  bool bar_hovered = false;
  for (std::size_t i = 0; i < kMenuTitles.size(); ++i) {
    const std::string label = std::string(i18n::tr(kMenuTitles[i])) + "###menu." + std::string(kMenuTitles[i]);
    top_ids.push_back(ImGui::GetID(label.c_str()));
    const ImVec2 text = ImGui::CalcTextSize(label.c_str(), nullptr, true);
    // A title opens on the press, as menus do, not on the release.
    if (ImGui::Selectable(label.c_str(), open == i, ImGuiSelectableFlags_SelectOnClick, ImVec2(text.x, 0))) {
      open = open == i ? std::nullopt : std::optional<std::size_t>(i);
      state.menu_open_path.clear();
    } else if (open && open != i && ImGui::IsItemHovered()) {
      open = i;  // with a menu open, the pointer moves between titles
      state.menu_open_path.clear();
    }
    bar_hovered |= ImGui::IsItemHovered();
    const ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
    state.menu_titles.push_back(Rect{a.x, a.y, b.x, b.y});
    ImGui::SameLine();
  }

  MenuNav nav = menu_nav_reconcile(std::move(state.menu_nav), open);
  const MenuNavAction action = menu_nav_handle_keys(nav, top_ids, state.frame_keys);
  GuiId open_row = 0;
  std::optional<std::string> chosen;
  switch (action.kind) {
    case MenuNavAction::Kind::CloseAll: open.reset(); break;
    case MenuNavAction::Kind::OpenTop: open = action.top; state.menu_open_path.clear(); break;
    case MenuNavAction::Kind::OpenSubmenu: open_row = action.row_id; break;
    case MenuNavAction::Kind::CloseSubmenu:
      if (!state.menu_open_path.empty()) state.menu_open_path.pop_back();
      break;
    case MenuNavAction::Kind::Choose: chosen = action.command; break;
    case MenuNavAction::Kind::None: break;
  }
  // The key action may have changed the open title, so the navigation state is matched to it again
  // before the rows are drawn.
  nav = menu_nav_reconcile(std::move(nav), open);

  if (open && !chosen) {
    // Built only while a menu shows, once per frame, so its enabled flags are those of this frame.
    const std::vector<MenuItem> items = build_menu_items(menu_state_of(state), state.engine.preferences);
    MenuDrawer drawer{state, nav, items, language, open_row, std::nullopt, false};
    drawer.level(0, {kMenuTitles[*open]}, ImVec2(state.menu_titles[*open].left, bar_bottom));
    chosen = std::move(drawer.chosen);
    // A press outside the levels and the titles closes the menu. The title test matters: without
    // it, the press that opens a menu would close it again in the same frame.
    if (!chosen && ImGui::IsMouseClicked(0) && !drawer.hovered && !bar_hovered) open.reset();
  }
  if (chosen) open.reset();
  if (!open) state.menu_open_path.clear();
  state.menu_nav = menu_nav_reconcile(std::move(nav), open);
  state.menu_marker = menu_nav_marker(state.menu_nav, state.menu_marker, state.frame_count);
  // Comes last, when the menu is already closed and its state stored, so the command does not find
  // it half open.
  if (chosen) run_chosen_menu_row(state, *chosen, ImGui::GetIO().KeyAlt);
}

}  // namespace

void ImGuiDrawUi::title_bar(AppState& state) {
  if (ImGui::BeginMainMenuBar()) {
    top_ = ImGui::GetWindowSize().y;
    menu_strip(state, top_);
    ImGui::TextDisabled("%s", state.ui.workspace.c_str());
    ImGui::EndMainMenuBar();
  }
}

void ImGuiDrawUi::status_bar(AppState& state) {
  const ImVec2 size = ImGui::GetIO().DisplaySize;
  ImGui::SetNextWindowPos(ImVec2(0, size.y - kStatusBarHeight));
  ImGui::SetNextWindowSize(ImVec2(size.x, kStatusBarHeight));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(8, 4));
  if (ImGui::Begin("###statusBar", nullptr, kBarFlags)) {
    ImGui::Text("%s  |  %.0f fps  |  %.2f ms", state.gpu.backend_label.c_str(), static_cast<double>(state.fps_estimate),
                state.frame_time_avg_ms);
    if (!state.ui.status_message.empty()) {
      ImGui::SameLine();
      if (state.ui.status_error)
        ImGui::TextColored(ImVec4(1.0f, 0.45f, 0.4f, 1.0f), "|  %s", state.ui.status_message.c_str());
      else
        ImGui::Text("|  %s", state.ui.status_message.c_str());
    }
  }
  ImGui::End();
  ImGui::PopStyleVar();
  // Set whatever Begin returned, so the canvas ends above the bar's place.
  bottom_ = size.y - kStatusBarHeight;
}

void ImGuiDrawUi::dock(AppState& state) { write_dock_layout(state, pointer_down_); }

void ImGuiDrawUi::canvas_area(AppState& state, std::array<uint8_t, 3> c) {
  const ImVec2 size = ImGui::GetIO().DisplaySize;
  // On a display too low for both bars the range is empty, and the bottom of the display is used
  // in its place.
  const float bottom = bottom_ > top_ ? bottom_ : size.y;
  ImGui::GetBackgroundDrawList()->AddRectFilled(ImVec2(0, top_), ImVec2(size.x, bottom), IM_COL32(c[0], c[1], c[2], 255));
  // Stored before the document test, so it holds the area even when no document is open.
  state.canvas_area = Rect{0, top_, size.x, bottom};
  const std::optional<size_t> active = state.engine.active_document;
  // draw_document_canvas uses the slot and its document unchecked, so a missing one must stop
  // here.
  if (!active || *active >= state.engine.slots.size() || !state.engine.slots[*active].document) return;
  sync_document_views(state);
  draw_document_canvas(state, *canvas_textures_, *active, CanvasRect{0, top_, size.x, bottom});
}

namespace {

ImU32 rgb(const Rgb8& c, uint8_t a = 255) { return IM_COL32(c[0], c[1], c[2], a); }

// The transparency grid as cells fixed to the image's top-left corner, only those the clip shows.
void draw_transparency_grid(ImDrawList* dl, const CanvasFramePlan& plan, const CanvasRect& clip) {
  const CanvasRect& im = plan.image;
  if (!plan.grid) {
    dl->AddRectFilled(ImVec2(im.left, im.top), ImVec2(im.right, im.bottom), IM_COL32_WHITE);
    return;
  }
  const float cell = plan.grid_cell;
  const float x0 = std::max(im.left, clip.left), y0 = std::max(im.top, clip.top);
  const float x1 = std::min(im.right, clip.right), y1 = std::min(im.bottom, clip.bottom);
  if (!(x1 > x0 && y1 > y0)) return;
  dl->AddRectFilled(ImVec2(x0, y0), ImVec2(x1, y1), rgb(plan.grid->first));
  // The first column and row that reach into the visible part: with a cell of 8, the image at 100
  // and the clip at 120, 20 / 8 gives column 2. The cell size must be above zero, as the loops
  // advance by it.
  const auto c0 = static_cast<int64_t>(std::floor((x0 - im.left) / cell));
  const auto r0 = static_cast<int64_t>(std::floor((y0 - im.top) / cell));
  const ImU32 second = rgb(plan.grid->second);
  for (int64_t r = r0;; ++r) {
    const float top = im.top + static_cast<float>(r) * cell;
    if (top >= y1) break;
    // Only cells whose column plus row is even get the second colour. With c0 = 2 in row 3 the sum
    // is odd, so the walk starts at column 3, and steps of 2 keep the sum even.
    for (int64_t c = c0 + ((c0 + r) & 1);; c += 2) {
      const float left = im.left + static_cast<float>(c) * cell;
      if (left >= x1) break;
      dl->AddRectFilled(ImVec2(std::max(left, x0), std::max(top, y0)),
                        ImVec2(std::min(left + cell, x1), std::min(top + cell, y1)), second);
    }
  }
}

void draw_styled(ImDrawList* dl, const StyledLine& lines, ImU32 colour) {
  for (const ScreenSegment& g : lines.segments) dl->AddLine(ImVec2(g.a[0], g.a[1]), ImVec2(g.b[0], g.b[1]), colour, 1.0f);
  for (const auto& d : lines.dots) dl->AddCircleFilled(ImVec2(d[0], d[1]), 0.6f, colour, 6);
}

// The view the frame drew with: the plan's view is the one after the wheel, which moves the picture
// only from the next frame on.
ViewState view_after_upkeep(const CanvasFramePlan& plan) { return plan.drawn_view; }

// The two ruler bands over the host's top and left edges, their ticks, labels and the pointer's marks,
// and new guides dragged out of them.
void draw_rulers(AppState& state, ImDrawList* dl, const CanvasRect& host, const CanvasMapping& map) {
  const ImGuiIO& io = ImGui::GetIO();
  const float x0 = host.left, y0 = host.top, x1 = host.right, y1 = host.bottom, b = kRulerBand;
  const ImU32 fill = IM_COL32(20, 20, 21, 255), edge = IM_COL32(38, 38, 42, 255), tick = IM_COL32(96, 96, 104, 255);
  const ImU32 label = IM_COL32(150, 150, 158, 255), marker = IM_COL32(243, 239, 232, 255);
  dl->AddRectFilled(ImVec2(x0 + b, y0), ImVec2(x1, y0 + b), fill);
  dl->AddRectFilled(ImVec2(x0, y0 + b), ImVec2(x0 + b, y1), fill);
  dl->AddRectFilled(ImVec2(x0, y0), ImVec2(x0 + b, y0 + b), fill);
  dl->AddLine(ImVec2(x0 + b, y0 + b), ImVec2(x1, y0 + b), edge);
  dl->AddLine(ImVec2(x0 + b, y0 + b), ImVec2(x0 + b, y1), edge);

  const engine::DocumentSlot* slot = engine::active_slot(state.engine);
  const prefs::UnitsAndRulers& units = state.engine.preferences.units_and_rulers;
  // Without a document the rulers still draw, with 72 dpi and a size of 1 by 1 in place of its
  // values.
  const float resolution = slot && slot->document ? slot->document->resolution_dpi : 72.0f;
  const uint32_t w = slot && slot->document ? slot->document->width : 1, h = slot && slot->document ? slot->document->height : 1;
  ImFont* font = ImGui::GetFont();
  dl->PushClipRect(ImVec2(x0 + b, y0), ImVec2(x1, y0 + b), true);
  for (const RulerTick& t : ruler_ticks(map, true, x0 + b, x1, units.rulers,
                                        ruler_unit_pixels(units.rulers, units.point_size, resolution, w))) {
    const auto q = static_cast<float>(t.screen);
    dl->AddLine(ImVec2(q, y0), ImVec2(q, y0 + b), tick);
    dl->AddText(font, 9.0f, ImVec2(q + 2, y0 + 1), label, t.label.c_str());
    for (size_t j = 0; j < t.minors.size(); ++j) {
      const auto m = static_cast<float>(t.minors[j]);
      // The fifth minor mark is drawn 6 long, the others 3.
      dl->AddLine(ImVec2(m, y0 + b - (j == 4 ? 6.0f : 3.0f)), ImVec2(m, y0 + b), tick);
    }
  }
  dl->PopClipRect();
  dl->PushClipRect(ImVec2(x0, y0 + b), ImVec2(x0 + b, y1), true);
  for (const RulerTick& t : ruler_ticks(map, false, y0 + b, y1, units.rulers,
                                        ruler_unit_pixels(units.rulers, units.point_size, resolution, h))) {
    const auto q = static_cast<float>(t.screen);
    dl->AddLine(ImVec2(x0, q), ImVec2(x0 + b, q), tick);
    // The left band's label runs downwards, one character at a time: "100" gets its digits at q +
    // 2, q + 10.5 and q + 19.
    for (size_t k = 0; k < t.label.size(); ++k) {
      const char ch[2] = {t.label[k], 0};
      dl->AddText(font, 9.0f, ImVec2(x0 + 3, q + 2 + 8.5f * static_cast<float>(k)), label, ch);
    }
    for (size_t j = 0; j < t.minors.size(); ++j) {
      const auto m = static_cast<float>(t.minors[j]);
      dl->AddLine(ImVec2(x0 + b - (j == 4 ? 6.0f : 3.0f), m), ImVec2(x0 + b, m), tick);
    }
  }
  dl->PopClipRect();
  const ImVec2 p = io.MousePos;
  if (p.x >= x0 && p.x <= x1 && p.y >= y0 && p.y <= y1) {
    dl->AddLine(ImVec2(p.x, y0), ImVec2(p.x, y0 + b), marker);
    dl->AddLine(ImVec2(x0, p.y), ImVec2(x0 + b, p.y), marker);
  }

  // Dragging out of a band makes a guide: the top band a horizontal one, the left band a vertical one.
  GuideDrag& drag = state.canvas.guide_drag;
  // The corner square belongs to neither band, so a press there starts nothing.
  const bool in_top = p.x >= x0 + b && p.x < x1 && p.y >= y0 && p.y < y0 + b;
  const bool in_left = p.x >= x0 && p.x < x0 + b && p.y >= y0 + b && p.y < y1;
  if (!io.WantCaptureMouse && (in_top || in_left)) ImGui::SetMouseCursor(in_top ? ImGuiMouseCursor_ResizeNS : ImGuiMouseCursor_ResizeEW);
  if (io.MouseClicked[0] && !io.WantCaptureMouse && (in_top || in_left)) {
    drag.kind = GuideDrag::Kind::New;
    drag.orientation = in_top ? GuideOrientation::Horizontal : GuideOrientation::Vertical;
  }
  // The position follows while the button is held and is set in the press frame too. In the
  // release frame the button is no longer down, so the guide lands at the last held position.
  if (drag.kind == GuideDrag::Kind::New && io.MouseDown[0]) {
    const auto d = map.screen_to_doc(p.x, p.y);
    const bool vertical = drag.orientation == GuideOrientation::Vertical;
    drag.position = snap_guide_coordinate(state, drag.orientation, vertical ? d[0] : d[1]);
  }
  if (drag.kind == GuideDrag::Kind::New && io.MouseReleased[0]) {
    // The stored drag is cleared before the guide is finished, so finish_guide_drag works from the
    // copy and the state shows no drag in progress.
    const GuideDrag done = std::exchange(drag, GuideDrag{});
    finish_guide_drag(state, done);
  }
}

}  // namespace

// Draws one document from bottom to top: shadow, transparency grid, picture, grid lines, border,
// guides, rulers. Pointer and wheel go into the plan first, and the later steps take their
// rectangles from it. The index must name a slot with a document; only the view may be missing,
// and then a default one is used.
void draw_document_canvas(AppState& state, CanvasTextureStore& store, size_t index, const CanvasRect& host) {
  const ImGuiIO& io = ImGui::GetIO();
  CanvasPointerInput input;
  input.pointer = std::array<float, 2>{io.MousePos.x, io.MousePos.y};
  // The canvas takes the wheel only where no window of the interface is under the pointer.
  input.over_canvas = host.contains(io.MousePos.x, io.MousePos.y) && !io.WantCaptureMouse;
  input.wheel.zoom_delta = 1;
  const float wheel = io.MouseWheel, wheel_h = io.MouseWheelH;
  const float line = 40.0f;
  if (io.KeyCtrl && wheel != 0) {
    // The exponential makes steps cancel: one notch up is a factor of about 1.22, one down about
    // 0.82, together 1.
    input.wheel.zoom_delta = std::exp(wheel * 0.2f);
  } else {
    input.wheel.scroll = {wheel_h * line, wheel * line};
    input.wheel.alt_zoom = io.KeyAlt && !io.KeyCtrl && !io.KeySuper;
  }
  input.wheel.line_scroll_points = line;
  const ViewState view = index < state.views.size() ? state.views[index] : ViewState{};
  const CanvasFramePlan plan = plan_canvas_frame(state, store, index, host, view, true, input);

  ImDrawList* dl = ImGui::GetBackgroundDrawList();
  dl->PushClipRect(ImVec2(plan.rect.left, plan.rect.top), ImVec2(plan.rect.right, plan.rect.bottom), true);
  const CanvasRect& im = plan.image;
  // Four rounded rectangles, from the largest, 16 beyond the image, to the smallest, 4 beyond it,
  // all shifted down by 8. Their alphas are 30, 37, 50 and 75, and the overlap darkens towards the
  // image.
  if (plan.shadow)
    for (int i = 4; i >= 1; --i) {
      const float g = static_cast<float>(i) * 4.0f;
      dl->AddRectFilled(ImVec2(im.left - g, im.top + 8 - g), ImVec2(im.right + g, im.bottom + 8 + g),
                        IM_COL32(0, 0, 0, 150 / (i + 1)), g);
    }
  draw_transparency_grid(dl, plan, plan.rect);
  if (plan.texture && plan.texture->texture && plan.texture->texture->native_id) {
    const auto id = reinterpret_cast<ImTextureID>(static_cast<uintptr_t>(plan.texture->texture->native_id));
    // A flipped view swaps the horizontal texture ends; the rectangle stays as it is.
    const ImVec2 uv0(plan.flipped ? 1.0f : 0.0f, 0.0f), uv1(plan.flipped ? 0.0f : 1.0f, 1.0f);
    dl->AddImage(id, ImVec2(im.left, im.top), ImVec2(im.right, im.bottom), uv0, uv1);
  }
  const engine::DocumentSlot& slot = state.engine.slots[index];
  const doc::Document& document = *slot.document;
  const prefs::Preferences& prefs = state.engine.preferences;
  // Grid lines, guides and rulers share this mapping, so they line up with the picture just drawn.
  const CanvasMapping map = CanvasMapping::of(plan.rect, view_after_upkeep(plan), plan.flipped);
  if (state.ui.show_extras && state.ui.view_flags.grid)
    for (const GridLevel& level : grid_levels(prefs.guides_grid_and_slices, prefs.units_and_rulers.point_size,
                                              document.resolution_dpi, document.width, map.zoom)) {
      const StyledLine lines = grid_level_lines(level, prefs.guides_grid_and_slices.grid_style, map, document.width,
                                                document.height, plan.rect);
      draw_styled(dl, lines, IM_COL32(level.color[0], level.color[1], level.color[2], level.color[3]));
    }
  if (plan.border_line) dl->AddRect(ImVec2(im.left, im.top), ImVec2(im.right, im.bottom), IM_COL32(20, 20, 20, 255));
  if (state.ui.show_extras && state.ui.show.canvas_guides) {
    const Rgb8 c = prefs::parse_hex_color(prefs.guides_grid_and_slices.guide_color).value_or(Rgb8{74, 255, 255});
    draw_styled(dl, guide_overlay_lines(document.guides, state.ui.view_flags.guides, state.canvas.guide_drag,
                                        prefs.guides_grid_and_slices.guide_style, map, plan.rect),
                rgb(c));
  }
  dl->PopClipRect();
  // Drawn after the clip is popped, because the bands lie on the host's edges, which plan.rect may
  // leave out.
  if (state.ui.view_flags.rulers) draw_rulers(state, dl, host, map);
}

// Sets up ImGui with a display size given by the caller instead of a window; the caller owns the
// returned context.
ImGuiContext* create_headless_context(float width, float height) {
  ImGuiContext* ctx = ImGui::CreateContext();
  ImGuiIO& io = ImGui::GetIO();
  // Null stops ImGui from reading and writing its settings file.
  io.IniFilename = nullptr;
  io.DisplaySize = ImVec2(width, height);
  io.DeltaTime = 1.0f / 60.0f;
  unsigned char* px = nullptr;
  int w = 0, h = 0;
  // The pixels are not used; the call is made because it builds the font atlas, which has to exist
  // before NewFrame.
  io.Fonts->GetTexDataAsRGBA32(&px, &w, &h);
  return ctx;
}

// Runs one whole frame. The input hook comes first and may change the input that begin_frame then
// reads. begin_frame must precede the drawing, because it resets the range the bars narrow. Logic
// runs before drawing, so the picture shows the state after this frame's input, and Render closes
// the frame that NewFrame opened.
void run_headless_frame(AppState& state, ImGuiDrawUi& draw, FrameInput& input) {
  FrameRequests requests;
  raw_input_hook(state, input);
  ImGui::NewFrame();
  draw.begin_frame(input);
  logic_pass(state, input, requests);
  draw_pass(state, input, requests, draw);
  ImGui::Render();
}

}  // namespace qv::ui
