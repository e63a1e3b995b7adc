// The walk is the toolkit's own tabbing, widened: the toolkit tabs only between the controls marked as
// taking typed input, so every control of the walk is marked so; and its Tab from a control that is not
// being typed in goes back to the first one, so the walk makes its own step from the focused control.
#include "ui/toolkit/focus_walk.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <utility>

namespace qv::ui {

namespace {

// The window whose ring the keys put up, until a click takes it down, whether a step of the walk was
// taken in this frame, and the steps still to take: the toolkit moves the focus once a frame, and a held
// Tab's repeats queued behind a slow frame are steps each.
struct RingOwner {
  ImGuiID window = 0;
  bool shown = false;
  bool stepped = false;
  int pending = 0;
  bool press = false;  // a Space waiting for the steps before it
  bool enter = false;        // the frame's Return, for the ringed button to take
  bool enter_taken = false;  // the ringed button took it this frame
  int step_frame = -1;  // the toolkit's frame of the last step: the focus lands in the next one
  int arrow_steps = 0;  // the frame's arrow keys, for the ringed control to take
  // The window drawn under a `FocusedWalk` that had the focus, and the toolkit's frame it was drawn in.
  ImGuiID focused_window = 0;
  int focused_frame = -1;
  ImGuiID keys_item = 0;  // the slider or number field last drawn with the focus (`note_key_taking_item`)
};
RingOwner& ring_owner() {
  static RingOwner owner;
  return owner;
}

// The focused control lies in `window` or in a child of it.
bool focus_in(const ImGuiContext& g, const ImGuiWindow* window) {
  return g.NavId != 0 && g.NavWindow && g.NavWindow->RootWindow == window->RootWindow;
}

// The focused control lies in `window` itself or in a child window of it (a panel's scrolled list); a
// pop-up opened from it is a window of its own.
bool focus_within(const ImGuiContext& g, const ImGuiWindow* window) {
  if (g.NavId == 0) return false;
  for (const ImGuiWindow* w = g.NavWindow; w; w = (w->Flags & ImGuiWindowFlags_ChildWindow) ? w->ParentWindow : nullptr)
    if (w == window) return true;
  return false;
}

// A pop-up other than the walked window's own (a drop-down list of it) is open over it and holds the keys.
bool popup_over(const ImGuiContext& g, const ImGuiWindow* walked) {
  if (g.OpenPopupStack.Size == 0) return false;
  const ImGuiWindow* top = g.OpenPopupStack.back().Window;
  return !top || top->RootWindow != walked->RootWindow;
}

// The focused control of `window` holds the keys: a Tab put the ring up in it, or the control takes keys
// (a slider, a number or text field); a click on a button or a list row leaves Tab to the window (hiding
// the panels).
FocusedWindowKeys keys_held_in(const ImGuiContext& g, const ImGuiWindow* window) {
  if (!window || !focus_within(g, window)) return {};
  const RingOwner& owner = ring_owner();
  const bool ringed = owner.shown && owner.window == window->ID;
  if (!ringed && g.NavId != owner.keys_item && g.NavId != g.InputTextState.ID) return {};
  return {true, ringed};
}

void note_focused_window(const ImGuiContext& g, const ImGuiWindow* window) {
  if (!focus_within(g, window)) return;
  RingOwner& owner = ring_owner();
  owner.focused_window = window->ID;
  owner.focused_frame = g.FrameCount;
}

}  // namespace

void focus_walk_begin(const FocusWalkKeys& keys) {
  ImGuiContext& g = *GImGui;
  ImGuiWindow* window = g.CurrentWindow;
  RingOwner& owner = ring_owner();
  for (const bool clicked : g.IO.MouseClicked)
    if (clicked) owner.shown = false;
  owner.stepped = false;
  owner.enter_taken = false;
  ImGui::PushItemFlag(ImGuiItemFlags_Inputable, true);
  // A window that appears puts the toolkit's focus on its first control, unseen, and the first Tab would
  // go on from there past that control: the walk starts before the first control instead.
  if (ImGui::IsWindowAppearing() && g.NavInitRequest && g.NavWindow == window) g.NavInitRequest = false;
  if (owner.window != window->ID) {
    owner.pending = 0;
    owner.press = false;
  }
  owner.pending += keys.step;
  owner.press = owner.press || keys.press;
  if (owner.press && owner.pending == 0) {
    owner.press = false;
    if (owner.shown && owner.window == window->ID && focus_in(g, window) && g.ActiveId == 0) {
      // As the toolkit's own activation does it: the control presses this frame and lets go the next.
      g.NavActivateId = g.NavActivateDownId = g.NavActivatePressedId = g.NavId;
      g.NavActivateFlags = ImGuiActivateFlags_None;
    }
  }
  // Return is the ringed button's only while the ring stands still on a control of this window that no
  // typing holds: a field ringed by Tab is typed in, and its Return ends the typing.
  owner.enter = keys.enter && owner.pending == 0 && owner.shown && owner.window == window->ID &&
                focus_in(g, window) && g.ActiveId == 0;
  // A field that types the Tab itself keeps it.
  if (g.ActiveId != 0 && (g.ActiveIdUsingKeyInputMask & (1ull << ImGuiKey_Tab))) owner.pending = 0;
  if (owner.pending == 0) return;
  const int step = owner.pending > 0 ? 1 : -1;
  owner.pending -= step;
  // The keys go to this window: a control of another window (a panel clicked last) keeps no focus, and
  // a list of this window with a scroll area of its own is left at the list.
  if (!focus_in(g, window)) {
    ImGui::FocusWindow(window);
  } else if (g.NavWindow->RootWindowForNav != window->RootWindowForNav) {
    ImGuiWindow* child = g.NavWindow;
    while (child->ParentWindow && child->ParentWindow->RootWindowForNav != window->RootWindowForNav)
      child = child->ParentWindow;
    g.NavId = child->ChildId;
    g.NavWindow = child->ParentWindow ? child->ParentWindow : window;
  }
  const ImGuiDir clip = step > 0 ? ImGuiDir_Down : ImGuiDir_Up;
  ImGui::NavMoveRequestSubmit(ImGuiDir_None, clip, ImGuiNavMoveFlags_Tabbing,
                              ImGuiScrollFlags_KeepVisibleEdgeX | ImGuiScrollFlags_KeepVisibleEdgeY);
  // Forward from the focused control, backward from it or round from the end; a focus on something that
  // is not a stop (nothing yet, a drag area) starts forward at the first stop (in focus_walk_end).
  g.NavTabbingDir = step;
  g.NavTabbingCounter = 0;
  g.NavTabbingResultFirst.Clear();
  owner.window = window->ID;
  owner.shown = owner.stepped = true;
  owner.step_frame = g.FrameCount;
}

bool ringed_button_takes_enter(unsigned int id) {
  ImGuiContext& g = *GImGui;
  RingOwner& owner = ring_owner();
  if (id == 0 || g.NavId != id || !owner.shown || owner.stepped) return false;
  const ImGuiWindow* walked = ImGui::FindWindowByID(owner.window);
  if (!walked || g.CurrentWindow->RootWindow != walked->RootWindow) return false;
  if (!owner.enter) return false;
  owner.enter = false;
  owner.enter_taken = true;
  return true;
}

bool ringed_item_takes_enter() {
  const ImGuiLastItemData& item = GImGui->LastItemData;
  // A button that is unavailable presses nothing, and the Return is not the window's either.
  return (item.InFlags & ImGuiItemFlags_Disabled) == 0 && ringed_button_takes_enter(item.ID);
}

bool focus_walk_enter_taken() { return ring_owner().enter_taken; }

void keep_enter_from_window() {
  RingOwner& owner = ring_owner();
  owner.enter = false;
  owner.enter_taken = true;
}

FocusRing focus_walk_end() {
  ImGui::PopItemFlag();
  ImGuiContext& g = *GImGui;
  ImGuiWindow* window = g.CurrentWindow;
  RingOwner& owner = ring_owner();
  owner.enter = false;  // a Return no button of the walk took is the window's
  FocusRing ring;
  ring.moving = std::exchange(owner.stepped, false);
  // A forward step that never met the focused control among the stops goes to the first one.
  if (ring.moving && g.NavMoveSubmitted && (g.NavMoveFlags & ImGuiNavMoveFlags_Tabbing) && g.NavTabbingDir == 1 &&
      g.NavTabbingCounter < 0 && g.NavMoveResultLocal.ID == 0)
    g.NavTabbingDir = 0;
  if (!owner.shown || owner.window != window->ID || !focus_in(g, window) || !g.NavIdIsAlive) return ring;
  const ImRect at = ImGui::WindowRectRelToAbs(g.NavWindow, g.NavWindow->NavRectRel[g.NavLayer]);
  const RectF rect{at.Min.x, at.Min.y, at.Max.x, at.Max.y};
  // Drawn with the control's own window (a child's is drawn over its parent), within the dialog.
  ImDrawList* list = g.NavWindow->DrawList;
  list->PushClipRect(window->OuterRectClipped.Min, window->OuterRectClipped.Max, false);
  paint_focus_ring_round(list, rect);
  list->PopClipRect();
  ring.rect = rect;
  return ring;
}

bool focus_walk_moving() {
  const RingOwner& owner = ring_owner();
  // Asked between frames: the toolkit's count is still the last frame's. Each frame with steps waiting
  // takes one, so steps left by a window that is no longer drawn (closed by a request) move nothing: the
  // keys and presses that wait for the focus would otherwise wait for good.
  return GImGui && owner.step_frame == GImGui->FrameCount;
}

void take_ring_arrow_steps(int steps) { ring_owner().arrow_steps = steps; }

int ringed_item_arrow_steps() {
  ImGuiContext& g = *GImGui;
  RingOwner& owner = ring_owner();
  if (owner.arrow_steps == 0 || !owner.shown || owner.stepped || g.NavId == 0 || g.NavId != g.LastItemData.ID)
    return 0;
  // The ring is put up in the window that walks; the control may lie in a child of it (a scrolled body).
  const ImGuiWindow* walked = ImGui::FindWindowByID(owner.window);
  if (!walked || !focus_in(g, walked) || g.CurrentWindow->RootWindow != walked->RootWindow || popup_over(g, walked))
    return 0;
  return std::exchange(owner.arrow_steps, 0);
}

FocusedWalk::FocusedWalk(const FocusWalkKeys& keys) {
  const ImGuiContext& g = *GImGui;
  note_focused_window(g, g.CurrentWindow);
  walks_ = keys_held_in(g, g.CurrentWindow).held;
  if (walks_) focus_walk_begin(keys);
}

FocusedWalk::~FocusedWalk() {
  if (walks_) (void)focus_walk_end();
  // A click into the window during the frame put the focus there: its keys are the window's from now on.
  note_focused_window(*GImGui, GImGui->CurrentWindow);
}

FocusedWindowKeys focused_window_keys() {
  const ImGuiContext* g = GImGui;
  const RingOwner& owner = ring_owner();
  // Asked between frames: the toolkit's count is still that of the frame the window was drawn in.
  if (!g || owner.focused_frame != g->FrameCount || ImGui::GetTopMostPopupModal()) return {};
  return keys_held_in(*g, ImGui::FindWindowByID(owner.focused_window));
}

void note_key_taking_item(unsigned int id) {
  if (GImGui && id != 0 && GImGui->NavId == id) ring_owner().keys_item = id;
}

void give_keys_to_window() {
  if (!GImGui) return;
  ring_owner().shown = false;
  ring_owner().focused_frame = -1;
  ImGui::FocusWindow(nullptr);
}

void begin_tab_pass() { ImGui::PushItemFlag(ImGuiItemFlags_NoTabStop, true); }
void end_tab_pass() { ImGui::PopItemFlag(); }

void ring_last_item_round(RectF box) {
  ImGuiContext& g = *GImGui;
  ImGuiWindow* window = g.CurrentWindow;
  if (g.NavId == 0 || g.NavId != g.LastItemData.ID || g.NavWindow != window) return;
  window->NavRectRel[window->DC.NavLayerCurrent] =
      ImGui::WindowRectAbsToRel(window, ImRect(box.x0, box.y0, box.x1, box.y1));
}

void paint_focus_ring() {
  const ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
  paint_focus_ring_round(ImGui::GetWindowDrawList(), {a.x, a.y, b.x, b.y});
}

void paint_focus_ring_round(ImDrawList* list, RectF r) {
  const ThemePalette& p = theme_palette();
  const float round = p.rounded_style ? 16.0f : p.corner_radius + 2.0f;
  list->AddRect(ImVec2(r.x0 - 2.5f, r.y0 - 2.5f), ImVec2(r.x1 + 2.5f, r.y1 + 2.5f),
                IM_COL32(p.accent.r, p.accent.g, p.accent.b, 255), round, 0, 2.0f);
}

}  // namespace qv::ui
