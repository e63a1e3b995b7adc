/*
 * Runs the Slice and Slice Select tools: a press picks a gesture, drags move its current point,
 * and the release turns it into at most one slice command. The gesture lives in
 * `state.canvas.tools.slice`, and the document is left alone until the release. Meanwhile
 * `slice_overlay` draws the pending rectangle from the same record with matching rounding. The
 * selection is a number in the slice table, whereas commands address a stored slice by its id, so
 * the number is looked up again after a slice is moved or resized. The options dialog and the
 * number badges read the same table.
 */
#include "ui/canvas/gestures/slice_tools.hpp"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>
#include <string_view>

#include "base/messages.hpp"
#include "base/numeric.hpp"
#include "doc/slice_json.hpp"
#include "engine/catalogue.hpp"
#include "engine/engine.hpp"
#include "i18n/i18n.hpp"
#include "ui/canvas/gestures/tools.hpp"
#include "ui/state/app_state.hpp"
#include "ui/toolkit/fonts.hpp"

namespace qv::ui {

namespace {

using nlohmann::json;

constexpr Rgba8 kFallbackColour{56, 181, 255, 255};
constexpr Rgba8 kSelectionColour{255, 176, 0, 255};
constexpr Rgba8 kAutoBadge{110, 110, 110, 255};
constexpr Rgba8 kWhite{255, 255, 255, 255};
constexpr float kBadgeText = 10;

// Truncated toward zero after clamping to the 32-bit range; NaN is 0.
int32_t to_i32(double v) { return base::saturate_cast<int32_t>(v); }

bool is_slice_tool(Tool tool) { return tool == Tool::Slice || tool == Tool::SliceSelect; }

// A slice command through the interface's command entry (its error goes to the status line); one the
// catalogue does not hold yet says so there instead of failing as unknown.
base::expected<json, std::string> run_slice_command(AppState& state, std::string_view id, json params) {
  // With no hook there is nothing to run the command through, so that case gives the same answer
  // as a command the catalogue lacks.
  if (!engine::find_command_spec(state.engine, id) || !state.hooks.run_ui) {
    // Said as a phrase, so that it follows a change of language; the caller gets the English words.
    say_status(state.ui, i18n::phrase("needs `{id}`", {{"id", i18n::name_phrase(id)}}), true);
    return base::unexpected(base::compose("needs `{id}`", {{"id", id}}));
  }
  return state.hooks.run_ui(state, id, std::move(params));
}

std::optional<uint64_t> number_member(const json& answer) {
  if (!answer.is_object()) return std::nullopt;
  const auto it = answer.find("number");
  if (it == answer.end()) return std::nullopt;
  // The unsigned test comes first because the signed one also accepts unsigned values, and a huge
  // one would turn negative there. The signed branch is still needed: a JSON number built from a
  // plain int 5 is stored as signed.
  if (it->is_number_unsigned()) return it->get<uint64_t>();
  if (it->is_number_integer() && it->get<int64_t>() >= 0) return static_cast<uint64_t>(it->get<int64_t>());
  return std::nullopt;
}

// The pointer is borrowed from the slot, so fetch it again after a command has run rather than
// keeping it.
const doc::Document* active_document(const AppState& state) {
  const engine::DocumentSlot* slot = engine::active_slot(state.engine);
  return slot && slot->document ? slot->document.get() : nullptr;
}

// The colour channels are multiplied by the alpha, and adding 127 before the division rounds to
// the nearest value. With alpha 179, (56, 181, 255) becomes (39, 127, 179).
Rgba8 with_alpha(Rgba8 c, uint8_t a) {
  const auto pre = [&](uint8_t v) { return static_cast<uint8_t>((v * a + 127) / 255); };
  return {pre(c.r), pre(c.g), pre(c.b), a};
}

struct ScreenBox {
  float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};
// Sorting the two mapped corners keeps x0 <= x1 and y0 <= y1 even if the mapping mirrors an axis.
// `overlaps` and the badge's size test depend on that order.
ScreenBox screen_box(const CanvasMapping& view, double x0, double y0, double x1, double y1) {
  const auto a = view.doc_to_screen(x0, y0);
  const auto b = view.doc_to_screen(x1, y1);
  return {static_cast<float>(std::min(a[0], b[0])), static_cast<float>(std::min(a[1], b[1])),
          static_cast<float>(std::max(a[0], b[0])), static_cast<float>(std::max(a[1], b[1]))};
}

void outline(OverlayShapes& out, const ScreenBox& b, Rgba8 colour, float width) {
  OverlayShape s;
  s.kind = OverlayShape::Kind::Polyline;
  s.points = {{b.x0, b.y0}, {b.x1, b.y0}, {b.x1, b.y1}, {b.x0, b.y1}};
  s.closed = true;
  s.colour = colour;
  s.width = width;
  out.push_back(std::move(s));
}

// Dashes along one edge, only where the edge crosses the canvas: a table of thousands of automatic
// slices on a large document costs the dashes that can be seen.
void dashed_edge(OverlayShapes& out, ScreenPoint a, ScreenPoint b, float dash, float gap, Rgba8 colour,
                 const CanvasRect& clip) {
  // Edges must run exactly along an axis: one whose y values differ is treated as vertical, at the
  // x of `a`.
  const bool horizontal = a[1] == b[1];
  const float fixed = horizontal ? a[1] : a[0];
  if (horizontal ? (fixed < clip.top || fixed > clip.bottom) : (fixed < clip.left || fixed > clip.right)) return;
  const float lo = horizontal ? std::min(a[0], b[0]) : std::min(a[1], b[1]);
  const float hi = horizontal ? std::max(a[0], b[0]) : std::max(a[1], b[1]);
  // The visible part of the edge: its own range cut to the canvas along the direction it runs.
  const float from = std::max(lo, horizontal ? clip.left : clip.top);
  const float to = std::min(hi, horizontal ? clip.right : clip.bottom);
  if (!(from < to)) return;
  // Must be above 0, or the loop below would not advance.
  const float period = dash + gap;
  // Dashes keep their phase from the edge's start, so scrolling does not make them crawl.
  for (float t = lo + std::floor((from - lo) / period) * period; t < to; t += period) {
    // The first dash may begin before the canvas and is cut or dropped here. With an edge from
    // -100, the canvas from 0 and a period of 6, the loop starts at -4: the dash from -4 to -1 is
    // skipped and the next is drawn from 2 to 5.
    const float s = std::max(t, from), e = std::min(t + dash, to);
    if (s >= e) continue;
    out.push_back(horizontal ? overlay_line({s, fixed}, {e, fixed}, colour, 1) : overlay_line({fixed, s}, {fixed, e}, colour, 1));
  }
}

// Opposite edges start their dashes at the same coordinate, so their patterns line up.
void dashed_outline(OverlayShapes& out, const ScreenBox& b, float dash, float gap, Rgba8 colour, const CanvasRect& clip) {
  dashed_edge(out, {b.x0, b.y0}, {b.x1, b.y0}, dash, gap, colour, clip);
  dashed_edge(out, {b.x1, b.y0}, {b.x1, b.y1}, dash, gap, colour, clip);
  dashed_edge(out, {b.x0, b.y1}, {b.x1, b.y1}, dash, gap, colour, clip);
  dashed_edge(out, {b.x0, b.y0}, {b.x0, b.y1}, dash, gap, colour, clip);
}

void square(OverlayShapes& out, float cx, float cy, float side, Rgba8 colour) {
  OverlayShape s;
  s.kind = OverlayShape::Kind::Polygon;
  const float h = side / 2;
  s.points = {{cx - h, cy - h}, {cx + h, cy - h}, {cx + h, cy + h}, {cx - h, cy + h}};
  s.colour = colour;
  out.push_back(std::move(s));
}

// Boxes that merely touch the canvas edge count as overlapping.
bool overlaps(const ScreenBox& b, const CanvasRect& r) {
  return b.x0 <= r.right && b.x1 >= r.left && b.y0 <= r.bottom && b.y1 >= r.top;
}

}  // namespace

// Finds the topmost slice under the point. Entries without a stored id rank 0 and stored ones rank
// by their place in the document's list, from 1. If an automatic slice and the first and third
// stored slices all cover the point, the ranks are 0, 1 and 3 and the third wins.
std::optional<doc::SliceLayoutEntry> slice_at_point(const doc::Document& document, std::array<double, 2> point) {
  // Floored first, because the conversion truncates toward zero: -0.5 must fall in pixel -1, not
  // in pixel 0.
  const int32_t px = to_i32(std::floor(point[0])), py = to_i32(std::floor(point[1]));
  const std::vector<doc::SliceLayoutEntry> table = doc::slice_layout(document);
  const auto& stored = document.slices.list;
  const doc::SliceLayoutEntry* best = nullptr;
  size_t best_rank = 0;
  for (const doc::SliceLayoutEntry& e : table) {
    // The right and bottom edges are exclusive, so a point on a shared border belongs to one of
    // two adjoining slices.
    if (px < e.rect.x0 || px >= e.rect.x1 || py < e.rect.y0 || py >= e.rect.y1) continue;
    size_t rank = 0;
    if (e.stored_id)
      for (size_t i = 0; i < stored.size(); ++i)
        if (stored[i].id == *e.stored_id) {
          rank = i + 1;
          break;
        }
    // On equal ranks the later table entry wins.
    if (!best || rank >= best_rank) {
      best = &e;
      best_rank = rank;
    }
  }
  return best ? std::optional<doc::SliceLayoutEntry>(*best) : std::nullopt;
}

// Entries without a stored id hold an empty optional, which equals no id, so they are passed over.
std::optional<uint64_t> slice_number_for_id(uint32_t id, const doc::Document& document) {
  for (const doc::SliceLayoutEntry& e : doc::slice_layout(document))
    if (e.stored_id == id) return e.number;
  return std::nullopt;
}

namespace {

// The handles' places as fractions of the rectangle, in the order of `slice_handle_at`.
constexpr std::array<std::array<uint8_t, 2>, 8> kHandleAt{{{0, 0}, {1, 0}, {2, 0}, {2, 1}, {2, 2}, {1, 2}, {0, 2}, {0, 1}}};

// Handles grab 8 screen points around them at the view's zoom.
double slice_handle_tolerance(const AppState& state) {
  const auto a = state.engine.active_document;
  const double zoom = a && *a < state.views.size() ? static_cast<double>(state.views[*a].zoom) : 1.0;
  // The tolerance is in document pixels: 4 at a zoom of 2, and 16 at 0.5. The floor of 0.01 keeps
  // the division finite, and a zoom that is no finite number counts as 1.
  return 8.0 / (std::isfinite(zoom) ? std::max(zoom, 0.01) : 1.0);
}

// The stored user slice that table entry `number` shows, with its rectangle; nothing for others.
std::optional<doc::SliceLayoutEntry> selected_user_slice(const AppState& state, const doc::Document& document) {
  // A number that the current table does not hold gives nothing, just like an automatic or
  // layer-based slice.
  if (!state.ui.selected_slice) return std::nullopt;
  for (const doc::SliceLayoutEntry& e : doc::slice_layout(document))
    if (e.number == *state.ui.selected_slice)
      return e.stored_id && e.origin == doc::SliceOrigin::User ? std::optional(e) : std::nullopt;
  return std::nullopt;
}

// "slice.set" with `rect` (x0, y0, x1, y1) for the gesture's slice; the selection follows the slice.
void send_slice_rect(AppState& state, uint32_t slice_id, const std::array<int32_t, 4>& rect) {
  // The command takes a position and a size. The subtraction is done in 64 bits, since the
  // distance between two 32-bit edges may not fit in 32.
  const int64_t w = std::max<int64_t>(int64_t{rect[2]} - rect[0], 0), h = std::max<int64_t>(int64_t{rect[3]} - rect[1], 0);
  const json params{{"slice", slice_id}, {"rect", json::array({rect[0], rect[1], w, h})}};
  // A refused command leaves the selection as it was.
  if (run_slice_command(state, "slice.set", params)) {
    // The document is fetched anew here, so the number comes from the table as it stands after the
    // command.
    const doc::Document* now = active_document(state);
    state.ui.selected_slice = now ? slice_number_for_id(slice_id, *now) : std::nullopt;
  }
}

}  // namespace

// Distance is the larger of the x and y offsets, so each handle has a square grab area. For a
// rectangle from (0, 0) to (100, 50), the point (97, 3) is 3 from the top right corner, which is
// handle 2, and 22 from the middle of the right side; a tolerance of 8 gives handle 2.
std::optional<uint8_t> slice_handle_at(const std::array<int32_t, 4>& rect, std::array<double, 2> point, double tolerance) {
  if (!std::isfinite(point[0]) || !std::isfinite(point[1]) || !(tolerance >= 0)) return std::nullopt;
  // Indexed by the 0, 1 and 2 of `kHandleAt`: near edge, middle, far edge. The sum is made in
  // double so that two large edges cannot overflow.
  const std::array<double, 3> xs{double(rect[0]), (double(rect[0]) + rect[2]) / 2, double(rect[2])};
  const std::array<double, 3> ys{double(rect[1]), (double(rect[1]) + rect[3]) / 2, double(rect[3])};
  std::optional<uint8_t> best;
  double best_d = 0;
  for (uint8_t i = 0; i < kHandleAt.size(); ++i) {
    const double d = std::max(std::abs(point[0] - xs[kHandleAt[i][0]]), std::abs(point[1] - ys[kHandleAt[i][1]]));
    // The strict comparison keeps the earlier handle on a tie, so a rectangle of no size answers
    // with handle 0.
    if (d <= tolerance && (!best || d < best_d)) {
      best = i;
      best_d = d;
    }
  }
  return best;
}

std::array<int32_t, 4> slice_resize_rect(const std::array<int32_t, 4>& rect, uint8_t handle, int32_t dx, int32_t dy) {
  std::array<int32_t, 4> r = rect;
  // An unknown handle moves nothing.
  if (handle >= kHandleAt.size()) return r;
  const auto [hx, hy] = kHandleAt[handle];
  // A place of 0 moves the left or top edge, 2 the right or bottom one, and 1 leaves that axis
  // alone. Handle 3 is {2, 1}, so it moves the right edge and ignores `dy`.
  if (hx == 0) r[0] = base::saturating_add_i32(r[0], dx);
  if (hx == 2) r[2] = base::saturating_add_i32(r[2], dx);
  if (hy == 0) r[1] = base::saturating_add_i32(r[1], dy);
  if (hy == 2) r[3] = base::saturating_add_i32(r[3], dy);
  // An edge dragged past its opposite swaps with it: the left edge of 10 to 50 moved by 60 gives
  // 70 and 50, returned as 50 to 70.
  return {std::min(r[0], r[2]), std::min(r[1], r[3]), std::max(r[0], r[2]), std::max(r[1], r[3])};
}

// Returns true for any event while a slice tool is current, even with no document or with slices
// locked, and false for other tools. Press, drag and release must arrive in that order, since the
// release works from what the press stored.
bool slice_tool_pointer(AppState& state, const CanvasPointerEvent& event) {
  const Tool tool = current_tool(state);
  if (!is_slice_tool(tool)) return false;
  const engine::DocumentSlot* slot = engine::active_slot(state.engine);
  if (!slot || !slot->document) return true;
  const engine::DocumentPtr document = slot->document;
  SliceGesture& g = state.canvas.tools.slice;
  // The lock stops a press from starting a gesture; selecting by a click still works.
  const bool locked = state.engine.remembered_settings.slices_locked;
  const std::array<double, 2> at{event.x, event.y};
  using Phase = CanvasPointerEvent::Phase;
  if (event.phase == Phase::Press) {
    if (tool == Tool::SliceSelect) {
      // The selected slice's handles lie over its neighbours' edges: they are looked at first.
      if (const auto selected = locked ? std::nullopt : selected_user_slice(state, *document)) {
        const std::array<int32_t, 4> r{selected->rect.x0, selected->rect.y0, selected->rect.x1, selected->rect.y1};
        if (const auto handle = slice_handle_at(r, at, slice_handle_tolerance(state))) {
          // The gesture keeps the slice's id and its rectangle at the press, so later steps apply
          // the whole offset to the original and rounding does not add up.
          g = {SliceGesture::Mode::Resizing, *selected->stored_id, at, at, r, *handle};
          return true;
        }
      }
      const std::optional<doc::SliceLayoutEntry> hit = slice_at_point(*document, at);
      state.ui.selected_slice = hit ? std::optional<uint64_t>(hit->number) : std::nullopt;
      // A click that selects nothing, or a slice that a drag will not move, says so.
      if (!hit) {
        show_tool_hint(state, i18n::phrase("No slice here: click inside a slice to select it"));
        // Cleared after the hint is set, so that an empty click is shown as information and not as
        // an error.
        state.ui.status_error = false;
      } else if (hit->origin != doc::SliceOrigin::User) {
        const std::string number = slice_badge_text(*hit);
        say_status(state.ui, i18n::phrase(hit->origin == doc::SliceOrigin::Auto
                                              ? "Slice {number} is automatic: promote it to move it"
                                              : "Slice {number} follows its layer and does not move",
                                          {{"number", i18n::name_phrase(number)}}));
      }
      // Automatic and layer-based slices are selected but not moved: their place is not their own.
      if (hit && hit->stored_id && hit->origin == doc::SliceOrigin::User && !locked)
        g = {SliceGesture::Mode::Moving, *hit->stored_id, at, at, {hit->rect.x0, hit->rect.y0, hit->rect.x1, hit->rect.y1}};
    } else if (!locked) {
      // No slice exists yet, so the id is 0 and the start rectangle is empty; drawing does not
      // read either.
      g = {SliceGesture::Mode::Drawing, 0, at, at, {}};
    }
    return true;
  }
  if (event.phase == Phase::Drag) {
    // A drag with no gesture under way, for example after a press with slices locked, is ignored.
    if (g.mode != SliceGesture::Mode::Idle) g.current = at;
    return true;
  }
  // The gesture is ended before a command runs, so no return below can leave it active. A second
  // release finds Idle and sends nothing.
  const SliceGesture::Mode mode = std::exchange(g.mode, SliceGesture::Mode::Idle);
  if (mode == SliceGesture::Mode::Moving) {
    const int32_t dx = to_i32(std::round(at[0] - g.start[0]));
    const int32_t dy = to_i32(std::round(at[1] - g.start[1]));
    // A click, or a drag that rounds to no offset such as 0.4 pixels, sends no command.
    if (dx == 0 && dy == 0) return true;
    const auto& r = g.start_rect;
    // Both edges of an axis get the same offset, so the size stays unless an edge is held at the
    // end of the 32-bit range.
    send_slice_rect(state, g.slice_id,
                    {base::saturating_add_i32(r[0], dx), base::saturating_add_i32(r[1], dy),
                     base::saturating_add_i32(r[2], dx), base::saturating_add_i32(r[3], dy)});
    return true;
  }
  if (mode == SliceGesture::Mode::Resizing) {
    const std::array<int32_t, 4> r = slice_resize_rect(g.start_rect, g.handle, to_i32(std::round(at[0] - g.start[0])),
                                                       to_i32(std::round(at[1] - g.start[1])));
    // An unchanged slice sends nothing; one dragged flat is no slice and is left as it was.
    if (r != g.start_rect && r[2] > r[0] && r[3] > r[1]) send_slice_rect(state, g.slice_id, r);
    return true;
  }
  if (mode == SliceGesture::Mode::Drawing) {
    // Rounded outward to take in partly covered pixels: 10.2 to 14.1 gives 10 to 15, a width of 5.
    const int32_t x0 = to_i32(std::floor(std::min(g.start[0], at[0]))), x1 = to_i32(std::ceil(std::max(g.start[0], at[0])));
    const int32_t y0 = to_i32(std::floor(std::min(g.start[1], at[1]))), y1 = to_i32(std::ceil(std::max(g.start[1], at[1])));
    const int64_t w = int64_t{x1} - x0, h = int64_t{y1} - y0;
    // At least one side must exceed 2 pixels, so 3 by 1 makes a slice and 2 by 2 does not.
    // Rounding outward alone turns a click at 10.5 into a width of 1, which is why a width of 1 is
    // not proof of a drag.
    if (w >= 1 && h >= 1 && (w > 2 || h > 2)) {
      // The new slice is selected by the number in the answer; an answer without one clears the
      // selection, and a refusal keeps it.
      if (auto made = run_slice_command(state, "slice.new", json{{"rect", json::array({x0, y0, w, h})}}))
        state.ui.selected_slice = number_member(*made);
      return true;
    }
    // A click, or a drag too small to be meant as a slice: it selects what lies under the release.
    const std::optional<doc::SliceLayoutEntry> hit = slice_at_point(*document, at);
    state.ui.selected_slice = hit ? std::optional<uint64_t>(hit->number) : std::nullopt;
  }
  return true;
}

json slice_options_fields(const doc::Document& document, const doc::SliceLayoutEntry& entry) {
  const json slice = doc::slice_to_json(document, entry);
  // A key that the slice's JSON does not hold becomes null in the form.
  const auto member = [&](const char* key) {
    const auto it = slice.find(key);
    return it == slice.end() ? json() : *it;
  };
  json fields{{"__command", "slice.set"},
              {"__label", "Slice Options"},
              {"__form", true},
              {"__choices", {{"kind", json::array({"image", "noImage"})}}},
              {"number", entry.number},
              {"kind", member("kind")}};
  for (const char* key : {"name", "url", "target", "alt", "message", "cellText"}) fields[key] = member(key);
  const json background = member("background");
  // A background that is absent or not a string is entered as "none".
  fields["background"] = background.is_string() ? background : json("none");
  return fields;
}

// Opens nothing without a selection, without a document, or when the table has no entry of that
// number. The origin is not tested, so automatic and layer-based slices open it too.
void open_slice_options_dialog(AppState& state) {
  if (!state.ui.selected_slice) return;
  const doc::Document* document = active_document(state);
  if (!document) return;
  for (const doc::SliceLayoutEntry& e : doc::slice_layout(*document))
    if (e.number == *state.ui.selected_slice) {
      (void)push_dialog(state, DialogKind::Command, slice_options_fields(*document, e));
      return;
    }
}

Rgba8 slice_overlay_colour(std::string_view text) {
  while (text.starts_with('#')) text.remove_prefix(1);
  // Exactly six digits are read; a three-digit short form gives the fallback.
  if (text.size() != 6) return kFallbackColour;
  uint32_t v = 0;
  for (const char c : text) {
    const int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
    if (d < 0) return kFallbackColour;
    // Each digit shifts the value by four bits: "38B5FF" ends as 0x38B5FF, the red 56, green 181
    // and blue 255 of the fallback colour.
    v = v * 16 + static_cast<uint32_t>(d);
  }
  return rgb(v);
}

std::string slice_badge_text(const doc::SliceLayoutEntry& entry) {
  std::string text = std::to_string(entry.number);
  // Pads to two digits: 3 becomes "03", while 12 and 100 stay as they are.
  if (text.size() < 2) text.insert(0, 2 - text.size(), '0');
  if (entry.origin == doc::SliceOrigin::Layer) text += " \u25aa";
  return text;
}

// Shapes are appended from back to front: automatic slices, the other slices, then the gesture's
// rectangle.
SliceOverlay slice_overlay(const AppState& state, const CanvasMapping& view) {
  SliceOverlay out;
  const doc::Document* document = active_document(state);
  if (!document) return out;
  const bool tool_active = is_slice_tool(current_tool(state));
  // With another tool current, the slices show if extras and slices are both switched on and the
  // document stores at least one slice.
  if (!tool_active && !(state.ui.menu_choice.show_extras && state.ui.menu_choice.show.slices && !document->slices.list.empty())) return out;
  const auto& prefs = state.engine.preferences.guides_grid_and_slices;
  const Rgba8 colour = slice_overlay_colour(prefs.slice_color);
  const std::vector<doc::SliceLayoutEntry> table = doc::slice_layout(*document);
  const CanvasRect& clip = view.rect;
  const auto draw = [&](const doc::SliceLayoutEntry& e) {
    const ScreenBox b = screen_box(view, e.rect.x0, e.rect.y0, e.rect.x1, e.rect.y1);
    if (!overlaps(b, clip)) return;
    const bool automatic = e.origin == doc::SliceOrigin::Auto;
    if (automatic) dashed_outline(out.shapes, b, 3, 3, with_alpha(colour, 179), clip);
    else outline(out.shapes, b, colour, 1);
    // An empty selection equals no number, and nothing is marked as selected while another tool is
    // current.
    const bool selected = tool_active && state.ui.selected_slice == e.number;
    if (selected) {
      outline(out.shapes, b, kSelectionColour, 2);
      if (e.origin == doc::SliceOrigin::User) {
        // The squares sit at the eight places that `slice_handle_at` tests. User slices alone get
        // them, as the press handler resizes no others.
        const float mx = (b.x0 + b.x1) / 2, my = (b.y0 + b.y1) / 2;
        for (const auto& [x, y] : {std::pair{b.x0, b.y0}, {mx, b.y0}, {b.x1, b.y0}, {b.x1, my}, {b.x1, b.y1}, {mx, b.y1},
                                   {b.x0, b.y1}, {b.x0, my}})
          square(out.shapes, x, y, 5, kSelectionColour);
      }
    }
    // Measured in screen units, so a small slice gains its number as the view zooms in. An
    // automatic slice keeps the grey badge even when selected.
    if (prefs.show_slice_numbers && b.x1 - b.x0 > 18 && b.y1 - b.y0 > 12)
      out.badges.push_back({{b.x0 + 2, b.y0 + 2}, slice_badge_text(e), automatic ? kAutoBadge : selected ? kSelectionColour : colour});
  };
  // Automatic slices first, so the user's own lie on top of them.
  if (tool_active && !state.ui.hide_auto_slices)
    for (const doc::SliceLayoutEntry& e : table)
      if (e.origin == doc::SliceOrigin::Auto) draw(e);
  for (const doc::SliceLayoutEntry& e : table)
    if (e.origin != doc::SliceOrigin::Auto) draw(e);

  const SliceGesture& g = state.canvas.tools.slice;
  if (g.mode == SliceGesture::Mode::Drawing) {
    // The same outward rounding as at the release, so the outline matches the rectangle that
    // "slice.new" would receive.
    const ScreenBox b = screen_box(view, std::floor(std::min(g.start[0], g.current[0])), std::floor(std::min(g.start[1], g.current[1])),
                                   std::ceil(std::max(g.start[0], g.current[0])), std::ceil(std::max(g.start[1], g.current[1])));
    // The solid white line goes down first and shows through the gaps of the dashes.
    outline(out.shapes, b, kWhite, 1);
    dashed_outline(out.shapes, b, 4, 4, colour, clip);
  } else if (g.mode == SliceGesture::Mode::Resizing) {
    // Uses the release's own helper and rounding, including the swap of crossed edges. A rectangle
    // dragged flat is still outlined here, though the release does not send it.
    const auto r = slice_resize_rect(g.start_rect, g.handle, to_i32(std::round(g.current[0] - g.start[0])),
                                     to_i32(std::round(g.current[1] - g.start[1])));
    outline(out.shapes, screen_box(view, r[0], r[1], r[2], r[3]), kSelectionColour, 2);
  } else if (g.mode == SliceGesture::Mode::Moving) {
    const double dx = std::round(g.current[0] - g.start[0]), dy = std::round(g.current[1] - g.start[1]);
    const auto& r = g.start_rect;
    outline(out.shapes, screen_box(view, r[0] + dx, r[1] + dy, r[2] + dx, r[3] + dy), kSelectionColour, 2);
  }
  return out;
}

// Expects to be called within an ImGui frame when there are badges to paint.
void paint_slice_badges(ImDrawList* painter, std::span<const SliceBadge> badges) {
  if (!painter || badges.empty()) return;
  ImFont* font = interface_font(InterfaceFont::Proportional);
  if (!font) font = ImGui::GetFont();
  for (const SliceBadge& b : badges) {
    const char* begin = b.text.data();
    const char* end = begin + b.text.size();
    // Measured with the font and size used for drawing, without wrapping. The box is 6 wider and 2
    // taller than the text, which leaves a margin of 3 at the sides and 1 above and below.
    const ImVec2 size = font->CalcTextSizeA(kBadgeText, FLT_MAX, 0, begin, end);
    const ImVec2 a(b.at[0], b.at[1]);
    painter->AddRectFilled(a, ImVec2(a.x + size.x + 6, a.y + size.y + 2), toolkit_colour(b.fill));
    painter->AddText(font, kBadgeText, ImVec2(a.x + 3, a.y + 1), toolkit_colour(kWhite), begin, end);
  }
}

}  // namespace qv::ui
