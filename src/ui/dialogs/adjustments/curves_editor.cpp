// The Curves branch of the adjustment editor: one channel's curve on a square graph over its histogram,
// points added, moved and removed with the pointer and the keyboard, the selected point's values as
// fields. The line is the compositor's own interpolation of the points, so what is drawn is applied.
#include <imgui.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "i18n/i18n.hpp"
#include "ui/dialogs/adjustments/adjust_editor.hpp"
#include "ui/dialogs/adjustments/adjust_painters.hpp"
#include "ui/dialogs/adjustments/editor_rows.hpp"
#include "ui/menus/shortcuts.hpp"
#include "ui/toolkit/choice_combo.hpp"
#include "ui/toolkit/fonts.hpp"
#include "ui/toolkit/histogram_paint.hpp"

namespace qv::ui::adjust_rows {

namespace {

using nlohmann::json;
using Point = std::array<float, 2>;

// The limit applies to adding points only; a longer list in the parameters is read and edited in
// full.
constexpr size_t kMaxPoints = 16;

// Into `out`, which keeps its storage: the editor reads every channel's points on each frame.
void read_points_into(std::vector<Point>& out, const json& params, std::string_view key) {
  out.clear();
  const auto it = params.find(key);
  if (it != params.end() && it->is_array()) {
    for (const json& e : *it) {
      // A malformed entry is skipped on its own and the rest of the curve kept; numbers after the
      // first two in an entry are ignored.
      if (!e.is_array() || e.size() < 2 || !e[0].is_number() || !e[1].is_number()) continue;
      out.push_back({static_cast<float>(e[0].get<double>()), static_cast<float>(e[1].get<double>())});
    }
  }
  // A curve needs two ends. With none or one valid point the straight line from 0, 0 to 255, 255
  // takes over, and later code relies on there being at least two points.
  if (out.size() < 2) out.assign({Point{0, 0}, Point{255, 255}});
}

// Points may hold fractions while being edited, such as one just added under the pointer; rounding
// happens here. With the Lab channel table every write also removes the "points" key.
void write_points(json& params, std::string_view key, const std::vector<Point>& points, bool lab) {
  json list = json::array();
  for (const auto& [x, y] : points) list.push_back(json::array({json_number(std::round(x)), json_number(std::round(y))}));
  params[std::string(key)] = std::move(list);
  if (lab) params.erase("points");
}

// The drag of a gesture on the graph, kept between frames with the selection and the channel.
enum class Drag : int { Idle = 0, Dragging = 1, Removed = 2 };
// ImGui redraws everything each frame, so a gesture lives only in this record: it is loaded at the
// start of the editor, changed along the way and stored at the end.
struct CurveEditState {
  std::optional<size_t> selected;
  Drag drag = Drag::Idle;
  // The dragged point's place in the list; it has meaning only while dragging, and every insertion
  // or removal has to set it anew.
  size_t index = 0;
  // The point minus the pointer, in curve units, as measured at the press.
  Point offset{0, 0};
  size_t channel = 0;
  bool focused = false;
  bool keys_focus = false;  // the keys' walk has the graph
};

CurveEditState load_state(uint64_t editor) {
  ImGuiStorage* m = ImGui::GetStateStorage();
  CurveEditState s;
  // -1 stands for no selection, as store_state writes it.
  const int sel = m->GetInt(state_key(editor, "curve-selected"), -1);
  if (sel >= 0) s.selected = static_cast<size_t>(sel);
  s.drag = static_cast<Drag>(m->GetInt(state_key(editor, "curve-drag"), 0));
  // A negative number would turn into a huge index when cast to size_t, so it is raised to 0
  // first.
  s.index = static_cast<size_t>(std::max(m->GetInt(state_key(editor, "curve-index"), 0), 0));
  s.offset = {m->GetFloat(state_key(editor, "curve-offset-x"), 0), m->GetFloat(state_key(editor, "curve-offset-y"), 0)};
  s.channel = static_cast<size_t>(std::max(m->GetInt(state_key(editor, "curve-channel"), 0), 0));
  s.focused = m->GetBool(state_key(editor, "curve-focus"), false);
  s.keys_focus = m->GetBool(state_key(editor, "curve-keys-focus"), false);
  return s;
}

void store_state(uint64_t editor, const CurveEditState& s) {
  ImGuiStorage* m = ImGui::GetStateStorage();
  m->SetInt(state_key(editor, "curve-selected"), s.selected ? static_cast<int>(*s.selected) : -1);
  m->SetInt(state_key(editor, "curve-drag"), static_cast<int>(s.drag));
  m->SetInt(state_key(editor, "curve-index"), static_cast<int>(s.index));
  m->SetFloat(state_key(editor, "curve-offset-x"), s.offset[0]);
  m->SetFloat(state_key(editor, "curve-offset-y"), s.offset[1]);
  m->SetInt(state_key(editor, "curve-channel"), static_cast<int>(s.channel));
  m->SetBool(state_key(editor, "curve-focus"), s.focused);
  m->SetBool(state_key(editor, "curve-keys-focus"), s.keys_focus);
}

// The x range point `i` may move in: one past its neighbours, never an upper bound below the lower.
std::array<float, 2> x_limits(const std::vector<Point>& points, size_t i) {
  // With points at x 0, 100 and 255, the middle one may move from 1 to 254, and the first from 0
  // to 99. Neighbours at 50 and 51 would give 51 to 50, so the upper bound is raised to 51;
  // std::clamp requires that order.
  const float lo = i == 0 ? 0.0f : points[i - 1][0] + 1;
  const float hi = i + 1 >= points.size() ? 255.0f : points[i + 1][0] - 1;
  return {lo, std::max(hi, lo)};
}

// The first and last points stay, so a removal never leaves fewer than two.
bool removable(const std::vector<Point>& points, size_t i) {
  return i != 0 && i + 1 < points.size() && points.size() >= 3;
}

// Where a new point at x goes: a point closer than 2 in x is taken instead; none when full.
struct Placement {
  std::optional<size_t> existing;
  bool full = false;
};
// With a point at 100, an x of 101.5 takes that point while 102 asks for a new one. Nearness is
// tested first, so an existing point can still be taken when the list is full.
Placement place(const std::vector<Point>& points, float x) {
  for (size_t i = 0; i < points.size(); ++i)
    if (std::abs(points[i][0] - x) < 2) return {i, false};
  return {std::nullopt, points.size() >= kMaxPoints};
}
// Keeps the list ordered by x, which x_limits depends on, and returns the new point's index for
// the selection. Adding 128 between 0 and 255 returns 1; an equal x goes after the existing one.
size_t insert_sorted(std::vector<Point>& points, Point p) {
  size_t at = 0;
  while (at < points.size() && !(points[at][0] > p[0])) ++at;
  points.insert(points.begin() + static_cast<std::ptrdiff_t>(at), p);
  return at;
}

bool key_pressed(ImGuiKey key) { return key_presses(key) > 0; }

// A premultiplied colour in the toolkit's straight form.
Rgba8 from_premultiplied(Rgba8 c) {
  // Zero alpha is handled apart because the colour is divided by alpha below. For instance 66 at
  // alpha 191 becomes 66 × 255 / 191 = 88, and the minimum caps a component larger than its alpha.
  if (c.a == 0) return {0, 0, 0, 0};
  const auto un = [&](uint8_t v) { return static_cast<uint8_t>(std::min(255, v * 255 / c.a)); };
  return {un(c.r), un(c.g), un(c.b), c.a};
}

// Taking front and back needs a non-empty list, which read_points_into provides. Three or more
// points count as a real curve even if they all lie on the diagonal.
bool is_identity_like(const std::vector<Point>& points) {
  return points.size() <= 2 && points.front()[1] == 0 && points.back()[1] == 255;
}

}  // namespace

// One frame runs in a fixed order: read the channel's points, apply pointer and then keys to them,
// paint, then apply the number fields. The parameters are written once at the end, so a value
// typed in a field reaches the graph on the next frame. The changed flag marks a new curve, while
// commit marks the end of an edit.
AdjustEditResult curves_editor(json& params, const AdjustEditorContext& context) {
  const ThemePalette& p = theme_palette();
  AdjustEditResult result;
  bool changed = false;
  const std::span<const AdjustChannelEntry> table = adjust_channel_table(params, context.grey);
  const bool lab = !table.empty() && table[0].key == "lightness";
  CurveEditState st = load_state(context.id);

  const size_t channel = indexed_choice_row("Channel:", table, context.id);
  // The selection and the drag are indices into one channel's points and would pick unrelated
  // points in another's.
  if (channel != st.channel) {
    st.selected.reset();
    st.drag = Drag::Idle;
    st.channel = channel;
  }
  const std::string_view entry_key = channel < table.size() ? table[channel].key : std::string_view();
  const std::string_view key = entry_key.empty() ? std::string_view("points") : entry_key;
  // Reused from frame to frame to save the allocation; the content is read afresh each time, so
  // nothing carries over but the storage.
  static thread_local std::vector<Point> points;
  read_points_into(points, params, key);

  ImGui::Dummy(ImVec2(0, 4));
  // The graph is square with its input scale under it (14 points) and a little room below that.
  const ImVec2 room = ImGui::GetContentRegionAvail();
  // With 260 by 240 points of room and fit_height set, the side is min(260, 222) = 222. The lower
  // limit of 120 also keeps the plot's size well above zero, and to_curve divides by it.
  const float side =
      std::clamp(context.fit_height ? std::min(room.x, room.y - 18.0f) : room.x, 120.0f, 300.0f);
  const ImVec2 origin = ImGui::GetCursorScreenPos();
  const AdjustSalt salt = adjust_salt(context.id, "curve-graph");
  // The button covers the input scale too. It stays active while the mouse is held, even outside
  // its area, and that is what lets a drag leave the graph and return.
  ImGui::InvisibleButton(salt.hidden_id(), ImVec2(side, side + 14));
  note_last_item_rect(salt);
  const bool area_active = ImGui::IsItemActive();
  const bool area_pressed = ImGui::IsItemActivated();
  const bool area_hovered = ImGui::IsItemHovered();
  // Tab reaching the graph focuses it as a click does (its arrows then move the picked point), and Tab
  // leaving it ends that.
  if (const bool has_keys = ImGui::IsItemFocused(); has_keys != st.keys_focus) {
    st.focused = has_keys;
    st.keys_focus = has_keys;
  }
  // The insets are 19 and 5 in both directions, which keeps the plot square: a side of 300 gives
  // 276 by 276. The larger ones leave room for the two colour scales.
  const float left = origin.x + 19, top = origin.y + 5, right = origin.x + side - 5, bottom = origin.y + side - 19;
  const auto to_screen = [&](Point c) {
    return ImVec2(left + (right - left) * c[0] / 255.0f, bottom - (bottom - top) * c[1] / 255.0f);
  };
  // The inverse of to_screen. A pointer outside the plot gives values outside 0..255, so the
  // callers clamp them.
  const auto to_curve = [&](ImVec2 s) {
    return Point{(s.x - left) / (right - left) * 255.0f, (bottom - s.y) / (bottom - top) * 255.0f};
  };
  const auto clamp255 = [](Point c) { return Point{std::clamp(c[0], 0.0f, 255.0f), std::clamp(c[1], 0.0f, 255.0f)}; };

  const ImGuiIO& io = ImGui::GetIO();
  const bool pointer_known = ImGui::IsMousePosValid();
  const bool command = io.KeyCtrl;
  if (io.MouseClicked[0] && !area_hovered && !area_pressed) st.focused = false;

  // Pointer.
  if (area_active) {
    if (area_pressed && io.MouseDown[0] && pointer_known) {
      st.focused = true;
      std::optional<size_t> hit;
      // A point is grabbed within 9 points on screen, the limit included. The nearest wins, and of
      // two equally near the earlier one.
      float best = 9.0f;
      for (size_t i = 0; i < points.size(); ++i) {
        const ImVec2 d = to_screen(points[i]);
        const float dist = std::hypot(d.x - io.MousePos.x, d.y - io.MousePos.y);
        if (dist <= best && (!hit || dist < best)) {
          best = dist;
          hit = i;
        }
      }
      const Point pointer = clamp255(to_curve(io.MousePos));
      // Needed only for adding a point. Existing ones are tested first and can be grabbed slightly
      // outside the plot, as the end points in its corners require.
      const bool inside = io.MousePos.x >= left && io.MousePos.x <= right && io.MousePos.y >= top && io.MousePos.y <= bottom;
      if (hit && command) {
        // An end point is not removed, but the click still clears the selection and starts no
        // drag.
        if (removable(points, *hit)) {
          points.erase(points.begin() + static_cast<std::ptrdiff_t>(*hit));
          changed = true;
          result.commit = true;
        }
        st.selected.reset();
        st.drag = Drag::Idle;
      } else if (hit) {
        st.selected = *hit;
        st.drag = Drag::Dragging;
        st.index = *hit;
        // Keeping the grip stops the point from jumping to the pointer. Grabbed at 103, a point at
        // 100 has an offset of -3, and a pointer at 120 then puts it at 117.
        st.offset = {points[*hit][0] - pointer[0], points[*hit][1] - pointer[1]};
      } else if (inside && !command) {
        // Too far away on screen to be hit, a point may still be close in x, for example straight
        // above the pointer. It is taken, and with a zero offset the drag brings it to the
        // pointer.
        const Placement at = place(points, pointer[0]);
        if (at.existing) {
          st.selected = *at.existing;
          st.drag = Drag::Dragging;
          st.index = *at.existing;
          st.offset = {0, 0};
        } else if (at.full) {
          st.selected.reset();
          st.drag = Drag::Idle;
        } else {
          const size_t i = insert_sorted(points, pointer);
          st.selected = i;
          st.drag = Drag::Dragging;
          st.index = i;
          st.offset = {0, 0};
          // Not committed yet: adding and then dragging the point is one gesture, which ends when
          // the button is released.
          changed = true;
        }
      } else {
        st.drag = Drag::Idle;
      }
    } else if (!area_pressed && pointer_known && st.drag != Drag::Idle) {
      // Each of the frame's moves in turn: a point dragged off the graph and back within one slow frame
      // goes and comes back where the pointer returned, as it does when each move has a frame.
      for (const std::array<float, 2>& at : held_item_path()) {
        // The margin of 12 around the plot lets a point be pushed against the edge without being
        // lost.
        const bool near = at[0] >= left - 12 && at[0] <= right + 12 && at[1] >= top - 12 && at[1] <= bottom + 12;
        const Point pointer = clamp255(to_curve(ImVec2(at[0], at[1])));
        const Point target{pointer[0] + st.offset[0], pointer[1] + st.offset[1]};
        if (st.drag == Drag::Dragging && st.index < points.size()) {
          const size_t i = st.index;
          if (!near && removable(points, i)) {
            points.erase(points.begin() + static_cast<std::ptrdiff_t>(i));
            // The gesture goes on in this state, so the pointer's return can put the point back;
            // the end points never get here and stop at the edge instead.
            st.drag = Drag::Removed;
            st.selected.reset();
            changed = true;
          } else {
            const auto [lo, hi] = x_limits(points, i);
            const Point moved{std::max(std::clamp(std::round(target[0]), lo, hi), lo),
                              std::clamp(std::round(target[1]), 0.0f, 255.0f)};
            // A pointer that is held still, or moves by less than a whole step, reports no change.
            if (moved != points[i]) {
              points[i] = moved;
              changed = true;
            }
          }
        } else if (st.drag == Drag::Removed && near) {
          // The offset can carry the target past 0 or 255 even though the pointer itself was
          // clamped.
          const Point back = clamp255(target);
          const Placement at_back = place(points, back[0]);
          if (at_back.existing) {
            st.selected = *at_back.existing;
            st.drag = Drag::Dragging;
            st.index = *at_back.existing;
            changed = true;
          } else if (at_back.full) {
            st.selected.reset();
          } else {
            const size_t i = insert_sorted(points, back);
            st.selected = i;
            st.drag = Drag::Dragging;
            st.index = i;
            changed = true;
          }
        }
      }
    }
  } else if (st.drag != Drag::Idle) {
    // The button was released: the whole gesture is committed once here, however many frames
    // changed the curve.
    st.drag = Drag::Idle;
    result.commit = true;
  }

  // Keyboard.
  if (st.focused && st.selected && *st.selected < points.size()) {
    const size_t i = *st.selected;
    const bool plain = !io.KeyCtrl && !io.KeyShift && !io.KeyAlt && !io.KeySuper;
    // When the selected point is an end point, the test fails and the key has no effect.
    if (plain && (key_pressed(ImGuiKey_Delete) || key_pressed(ImGuiKey_Backspace)) && removable(points, i)) {
      points.erase(points.begin() + static_cast<std::ptrdiff_t>(i));
      st.selected.reset();
      changed = true;
      result.commit = true;
    } else if (plain || (io.KeyShift && !io.KeyCtrl && !io.KeyAlt && !io.KeySuper)) {
      const float step = io.KeyShift ? 10.0f : 1.0f;
      float dx = 0, dy = 0;
      // Presses are counted, not just noticed, so three to the right and one to the left within a
      // slow frame move the point by 2, or by 20 with Shift.
      dx += step * static_cast<float>(key_presses(ImGuiKey_RightArrow) - key_presses(ImGuiKey_LeftArrow));
      dy += step * static_cast<float>(key_presses(ImGuiKey_UpArrow) - key_presses(ImGuiKey_DownArrow));
      if (dx != 0 || dy != 0) {
        const auto [lo, hi] = x_limits(points, i);
        const Point moved{std::clamp(std::round(points[i][0] + dx), lo, hi), std::clamp(std::round(points[i][1] + dy), 0.0f, 255.0f)};
        if (moved != points[i]) {
          points[i] = moved;
          changed = true;
          result.commit = true;
        }
      }
    }
  }

  // Painting.
  ImDrawList* dl = ImGui::GetWindowDrawList();
  // Reaches 2 points beyond the button on each side and has to be paired with the PopClipRect
  // after the handles.
  dl->PushClipRect(ImVec2(origin.x - 2, origin.y - 2), ImVec2(origin.x + side + 2, origin.y + side + 16), true);
  dl->AddRectFilled(ImVec2(left, top), ImVec2(right, bottom), toolkit_colour(p.control_fill));
  if (context.histogram)
    paint_histogram({left, top, right, bottom}, histogram_table(context, channel),
                    from_premultiplied(dark_palette() ? Rgba8{66, 66, 66, 191} : Rgba8{143, 143, 143, 191}));
  for (int q = 1; q <= 3; ++q) {
    const float x = left + (right - left) * static_cast<float>(q) / 4, y = top + (bottom - top) * static_cast<float>(q) / 4;
    dl->AddLine(ImVec2(x, top), ImVec2(x, bottom), toolkit_colour(p.separator), 1);
    dl->AddLine(ImVec2(left, y), ImVec2(right, y), toolkit_colour(p.separator), 1);
  }
  // Scales by 1.6 and rounds, so 100 becomes 160. The cap is applied before the cast, since 160
  // would give 256 and not fit a byte.
  const auto brighten = [](uint8_t c) { return static_cast<uint8_t>(std::min(255.0f, c * 1.6f + 0.5f)); };
  const Rgba8 diagonal{brighten(p.separator.r), brighten(p.separator.g), brighten(p.separator.b), brighten(p.separator.a)};
  dl->AddLine(ImVec2(left, bottom), ImVec2(right, top), toolkit_colour(diagonal), 1);
  if (st.focused)
    dl->AddRect(ImVec2(left, top), ImVec2(right, bottom), toolkit_colour(p.accent), 0, 0, 1.5f);
  else
    dl->AddRect(ImVec2(left, top), ImVec2(right, bottom), toolkit_colour(p.control_border), 0, 0, 1);
  const Rgba8 colour = channel_display_colour(entry_key);
  gradient_rect_mesh(dl, {left, bottom + 4, right, bottom + 12}, rgb(0x000000), colour, false);
  gradient_rect_mesh(dl, {origin.x, top, origin.x + 8, bottom}, rgb(0x000000), colour, true);
  const RectF plot{left, top, right, bottom};
  const auto curve_in = [](const std::vector<Point>& pts) { return std::span<const std::array<float, 2>>(pts); };
  // The first channel's view also shows the other channels' curves, drawn first so that its own
  // line lies on top.
  if (channel != 0) {
    paint_curve_line(dl, plot, curve_in(points), colour, 1.5f);
  } else {
    for (size_t i = 1; i < table.size(); ++i) {
      // A second buffer, because the edited points are still needed for the handles, the fields
      // and the final write.
      static thread_local std::vector<Point> other;
      read_points_into(other, params, table[i].key);
      if (is_identity_like(other)) continue;
      const Rgba8 c = channel_display_colour(table[i].key);
      // 80 % of the channel's colour, as a straight colour of that opacity.
      paint_curve_line(dl, plot, curve_in(other), Rgba8{c.r, c.g, c.b, static_cast<uint8_t>(c.a * 0.8f + 0.5f)}, 1);
    }
    paint_curve_line(dl, plot, curve_in(points), p.text, 1.5f);
  }
  // Drawn after the lines so that no curve covers a handle; the selected one swaps its fill for
  // the text colour.
  for (size_t i = 0; i < points.size(); ++i) {
    const ImVec2 c = to_screen(points[i]);
    const bool selected = st.selected && *st.selected == i;
    dl->AddRectFilled(ImVec2(c.x - 3.5f, c.y - 3.5f), ImVec2(c.x + 3.5f, c.y + 3.5f),
                      toolkit_colour(selected ? p.text : p.control_fill));
    dl->AddRect(ImVec2(c.x - 3.5f, c.y - 3.5f), ImVec2(c.x + 3.5f, c.y + 3.5f),
                selected ? IM_COL32(0, 0, 0, 255) : toolkit_colour(p.text), 0, 0, 1);
  }
  dl->PopClipRect();

  // Readout of the selected point.
  ImGui::Dummy(ImVec2(0, 6));
  {
    // Tested again because the pointer or the keys may have removed the point in this frame.
    // Without a selection the fields show 0 and are disabled.
    const bool have = st.selected && *st.selected < points.size();
    float fx = have ? points[*st.selected][0] : 0, fy = have ? points[*st.selected][1] : 0;
    const float was_x = fx, was_y = fy;
    caption_label("Input:");
    ImGui::SameLine();
    ImGui::BeginDisabled(!have);
    const AdjustSalt sx = adjust_salt(context.id, "curve-input"),
                     sy = adjust_salt(context.id, "curve-output");
    const Response rx = numeric_unit_field(fx, {0, 255}, "", 52, sx);
    note_widget_rect(sx, rx.rect);
    ImGui::SameLine();
    caption_label("Output:");
    ImGui::SameLine();
    const Response ry = numeric_unit_field(fy, {0, 255}, "", 52, sy);
    note_widget_rect(sy, ry.rect);
    ImGui::EndDisabled();
    const bool edited = have && ((rx.changed && fx != was_x) || (ry.changed && fy != was_y));
    bool moved = false;
    if (edited) {
      const size_t i = *st.selected;
      const auto [lo, hi] = x_limits(points, i);
      // Typed values obey the same limits as a drag: between neighbours at 64 and 192, an input of
      // 200 becomes 191.
      const Point next{std::clamp(std::round(fx), lo, hi), std::clamp(std::round(fy), 0.0f, 255.0f)};
      if (next != points[i]) {
        points[i] = next;
        changed = true;
        moved = true;
      }
    }
    // Both calls are made before the results are combined, so the short circuit of || cannot skip
    // the second field.
    const bool fx_done = edit_finished(state_key(context.id, sx), rx.pressed, moved && rx.changed);
    const bool fy_done = edit_finished(state_key(context.id, sy), ry.pressed, moved && ry.changed);
    if (fx_done || fy_done) result.commit = true;
  }

  // Hint.
  // Put together again only when the language or the modifier's name changes: the editor draws it on
  // every frame.
  static constexpr std::string_view kHint =
      "Click to add a point · drag off or {key}-click or Delete to remove";
  static thread_local std::string hint, hint_template, hint_modifier;
  const std::string modifier = display_shortcut("Cmd");
  if (const std::string_view translated = i18n::tr(kHint);
      hint.empty() || translated != hint_template || modifier != hint_modifier) {
    hint = i18n::tr_format(kHint, {{"key", modifier}});
    hint_template.assign(translated);
    hint_modifier = modifier;
  }
  sized_text(InterfaceFont::Proportional, 11, p.text_faint, hint);

  store_state(context.id, st);
  // An untouched curve is not written, so merely opening the editor never puts the default line
  // into the parameters.
  if (changed) write_points(params, key, points, lab);
  result.changed = changed;
  return result;
}

}  // namespace qv::ui::adjust_rows
