#include "ui/tools/type_session.hpp"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "base/text.hpp"
#include "compose/bounds.hpp"
#include "compose/content.hpp"
#include "doc/tree.hpp"
#include "edit/text_range.hpp"
#include "i18n/i18n.hpp"
#include "text/font_collection.hpp"
#include "text/render.hpp"
#include "text/spell.hpp"
#include "ui/canvas/gestures/tools.hpp"
#include "ui/menus/command_entry.hpp"
#include "ui/menus/key_input.hpp"
#include "ui/tools/type_options.hpp"

namespace qv::ui {

namespace type_session_detail {

using nlohmann::json;

json finite_or_null(double v) {
  return std::isfinite(v) ? json(v) : json();
}

double view_zoom_of(const AppState& state) {
  const auto a = state.engine.active_document;
  const double z = a && *a < state.views.size() ? static_cast<double>(state.views[*a].zoom) : 1.0;
  return std::isfinite(z) ? std::max(z, 0.01) : 1.0;
}

// How far from a layer or a handle a press still reaches it: 6 screen points in document pixels.
double pointer_tolerance(const AppState& state) {
  return 6.0 / view_zoom_of(state);
}

uint64_t char_count(std::string_view text) {
  return edit::char_offset_of_byte(text, text.size());
}

std::string normalised_breaks(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r') {
      out.push_back('\n');
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

// The slot whose document has id `document`; the active one for 0 (an edit that names none).
engine::DocumentSlot* slot_of(AppState& state, uint64_t document) {
  if (document == 0) return engine::active_slot(state.engine);
  for (engine::DocumentSlot& s : state.engine.slots)
    if (s.document && s.document->id == document) return &s;
  return nullptr;
}

// The edit's document made the active one while the scope lives, since the engine's commands act on
// the active document: a tab switched during the edit must not receive the edit's commands.
class EditDocumentScope {
 public:
  EditDocumentScope(AppState& state, uint64_t document)
      : state_(state), saved_(state.engine.active_document) {
    if (document == 0) {
      found_ = engine::active_slot(state.engine) != nullptr;
      return;
    }
    for (size_t i = 0; i < state.engine.slots.size(); ++i)
      if (state.engine.slots[i].document && state.engine.slots[i].document->id == document) {
        state.engine.active_document = i;
        found_ = true;
        switched_ = saved_ != std::optional<size_t>(i);
        return;
      }
  }
  ~EditDocumentScope() {
    if (switched_) state_.engine.active_document = saved_;
  }
  EditDocumentScope(const EditDocumentScope&) = delete;
  EditDocumentScope& operator=(const EditDocumentScope&) = delete;
  bool found() const { return found_; }

 private:
  AppState& state_;
  std::optional<size_t> saved_;
  bool found_ = false, switched_ = false;
};

const doc::TextContent* text_of_layer(const doc::Document& d, uint64_t layer,
                                      const doc::Layer** out = nullptr) {
  const doc::Layer* l = doc::find_layer(d, layer);
  if (out) *out = l;
  return l ? std::get_if<doc::TextContent>(&l->content) : nullptr;
}

// The edit's text layer in the active document, when the active document is the edit's.
const doc::TextContent* edited_text(AppState& state) {
  if (!state.text_edit) return nullptr;
  const engine::DocumentSlot* slot = engine::active_slot(state.engine);
  if (!slot || !slot->document) return nullptr;
  if (state.text_edit->document != 0 && slot->document->id != state.text_edit->document) return nullptr;
  return text_of_layer(*slot->document, state.text_edit->layer);
}

std::string next_coalesce_key(AppState& state) {
  return "type-" + std::to_string(state.gesture_counter++);
}

bool run_edit(AppState& state, json params) {
  return static_cast<bool>(run_ui_command(state, "type.edit", std::move(params)));
}

// Text space to layout space and back: vertical text is laid out as horizontal lines turned a quarter.
std::array<double, 2> to_layout(bool vertical, double x, double y) {
  return vertical ? std::array<double, 2>{y, -x} : std::array<double, 2>{x, y};
}
std::array<double, 2> from_layout(bool vertical, double x, double y) {
  return vertical ? std::array<double, 2>{-y, x} : std::array<double, 2>{x, y};
}

std::optional<std::array<double, 2>> inverse_apply(const geom::Affine& t, double x, double y) {
  const auto& m = t.m;
  const double det = m[0] * m[3] - m[1] * m[2];
  if (!(std::abs(det) >= 1e-12)) return std::nullopt;
  const double dx = x - m[4], dy = y - m[5];
  return std::array<double, 2>{(m[3] * dx - m[2] * dy) / det, (-m[1] * dx + m[0] * dy) / det};
}
std::array<double, 2> text_point(const geom::Affine& t, double x, double y) {
  return inverse_apply(t, x, y).value_or(std::array<double, 2>{x, y});
}

uint64_t char_of_byte(std::string_view text, uint64_t byte) {
  return edit::char_offset_of_byte(text, std::min<uint64_t>(byte, text.size()));
}

void set_caret(ActiveTextEdit& e, uint64_t target, uint64_t count, bool extend) {
  e.caret = std::min(target, count);
  if (!extend) e.anchor = e.caret;
}

}  // namespace type_session_detail

using namespace type_session_detail;

std::optional<TypeLayerLayout> type_layout_for_layer(AppState& state, uint64_t layer) {
  const engine::DocumentSlot* slot = engine::active_slot(state.engine);
  if (!slot || !slot->document) return std::nullopt;
  const doc::Document& d = *slot->document;
  const doc::TextContent* content = text_of_layer(d, layer);
  if (!content) return std::nullopt;
  TypeLayerLayout out;
  out.transform = content->transform;
  out.text = content->text;
  if (const auto* box = std::get_if<doc::TextShape::Box>(&content->shape.value)) out.box = *box;
  const std::array<uint64_t, 3> key{d.id, slot->revision, layer};
  auto& entries = state.type_layouts.entries;
  const auto hit =
      std::find_if(entries.begin(), entries.end(), [&](const TypeLayoutEntry& e) { return e.key == key; });
  if (hit != entries.end()) {
    std::rotate(hit, hit + 1, entries.end());  // the most recently used last
    out.layout = entries.back().layout;
    return out;
  }
  // The edit that drew this revision laid it out already: the text module hands that layout over.
  text::SharedTextLayout shared;
  {
    text::FontsLock fonts = text::global_fonts();
    shared = text::shared_layout_text(fonts.layout(), fonts.fonts(), *content, d.resolution_dpi);
  }
  if (shared.made) ++state.type_layouts.layouts_made;
  std::shared_ptr<const text::TextLayout> made = std::move(shared.layout);
  if (entries.size() >= TypeLayoutCache::kEntries) entries.erase(entries.begin());
  entries.push_back({key, made});
  out.layout = std::move(made);
  return out;
}

uint64_t type_caret_at_point(AppState& state, uint64_t layer, double x, double y) {
  const auto got = type_layout_for_layer(state, layer);
  if (!got) return 0;
  const auto local = text_point(got->transform, x, y);
  const auto at = to_layout(got->layout->vertical, local[0], local[1]);
  const uint64_t byte =
      text::layout_hit_test(*got->layout, static_cast<float>(at[0]), static_cast<float>(at[1]));
  return char_of_byte(got->text, byte);
}

std::optional<uint64_t> type_layer_at_point(AppState& state, double x, double y) {
  const engine::DocumentSlot* slot = engine::active_slot(state.engine);
  if (!slot || !slot->document) return std::nullopt;
  const std::shared_ptr<const doc::Document> d = slot->document;  // kept while layouts are made
  std::vector<uint64_t> candidates;
  for (const doc::LayerEntry& e : doc::collect_layer_paths(*d))
    if (e.layer->visible && std::holds_alternative<doc::TextContent>(e.layer->content))
      candidates.push_back(e.layer->id);
  const double t = pointer_tolerance(state);
  for (auto it = candidates.rbegin(); it != candidates.rend(); ++it) {
    const doc::Layer* layer = doc::find_layer(*d, *it);
    // The drawn pixels answer without laying any text out; only a miss there asks the layout.
    if (const auto b = compose::layer_content_bounds(*layer, doc::canvas_rect(*d));
        b && b->x0 < b->x1 && b->y0 < b->y1 && b->x0 - t <= x && x <= b->x1 + t && b->y0 - t <= y &&
        y <= b->y1 + t)
      return *it;
    const auto got = type_layout_for_layer(state, *it);
    if (!got) continue;
    const auto bounds = text::layout_text_bounds(*got->layout);
    if (!bounds) continue;
    const auto local = text_point(got->transform, x, y);
    const auto p = to_layout(got->layout->vertical, local[0], local[1]);
    if (bounds->x0 - t <= p[0] && p[0] <= bounds->x1 + t && bounds->y0 - t <= p[1] && p[1] <= bounds->y1 + t)
      return *it;
  }
  return std::nullopt;
}

void type_tool_create(AppState& state, std::array<double, 2> press, std::array<double, 2> release) {
  if (state.text_edit) {
    state.text_edit->handle_drag = false;
    state.text_edit->selecting = false;
    return;
  }
  const double threshold = 4.0 / view_zoom_of(state);
  const ToolOptions& o = state.ui.tool_options;
  const auto& fg = state.engine.foreground_color;
  const auto rounded = [](double v) { return finite_or_null(std::round(v)); };
  json params{{"text", "Lorem Ipsum"},
              {"font", o.type_font},
              {"fontStyle", o.type_style},
              {"size", finite_or_null(o.type_size)},
              {"align", o.type_align},
              {"color", hex_colour({colour_component_byte(fg[0]), colour_component_byte(fg[1]),
                                    colour_component_byte(fg[2])})}};
  const double w = std::abs(release[0] - press[0]), h = std::abs(release[1] - press[1]);
  if (w >= threshold && h >= threshold) {
    params["box"] = json::array({rounded(std::min(press[0], release[0])),
                                 rounded(std::min(press[1], release[1])), rounded(w), rounded(h)});
  } else {
    params["x"] = rounded(press[0]);
    params["y"] = rounded(press[1]);
  }
  const std::string key = next_coalesce_key(state);
  params["coalesce"] = key;
  const UiCommandOutcome made = run_ui_command(state, "type.create", std::move(params));
  if (!made || !made->is_object()) return;
  const auto layer = made->find("layer");
  if (layer == made->end() || !layer->is_number_unsigned()) return;
  const uint64_t id = layer->get<uint64_t>();
  // New text is made smooth; any other choice of the options is applied in the same undo step.
  if (o.type_aa != "smooth")
    (void)run_edit(state, {{"layer", id}, {"antialias", o.type_aa}, {"coalesce", key}});
  const engine::DocumentSlot* slot = engine::active_slot(state.engine);
  ActiveTextEdit e;
  e.layer = id;
  e.caret = 11;  // the placeholder selected whole
  e.anchor = 0;
  e.coalesce_key = key;
  e.created = true;
  e.document = slot && slot->document ? slot->document->id : 0;
  state.text_edit = std::move(e);
}

namespace type_session_detail {

// The eight handles of a box in text space: corners clockwise from the top left, then the middles of
// the top, right, bottom and left edges.
std::array<std::array<double, 2>, 8> box_handles(const doc::TextShape::Box& b) {
  const double l = b.x, t = b.y, r = b.x + b.width, bt = b.y + b.height, mx = l + b.width / 2,
               my = t + b.height / 2;
  return {{{l, t}, {r, t}, {r, bt}, {l, bt}, {mx, t}, {r, my}, {mx, bt}, {l, my}}};
}

void resize_box(AppState& state, double x, double y) {
  ActiveTextEdit& e = *state.text_edit;
  const auto got = edited_text(state) ? type_layout_for_layer(state, e.layer) : std::nullopt;
  if (!got || !got->box) return;
  const doc::TextShape::Box& b = *got->box;
  const auto p = text_point(got->transform, x, y);
  const double right = double(b.x) + b.width, bottom = double(b.y) + b.height;
  const uint8_t h = e.handle;
  const double left = (h == 0 || h == 3 || h == 7) ? std::min(p[0], right - 4) : b.x;
  const double new_right = (h == 1 || h == 2 || h == 5) ? std::max(p[0], double(b.x) + 4) : right;
  const double top = (h == 0 || h == 1 || h == 4) ? std::min(p[1], bottom - 4) : b.y;
  const double new_bottom = (h == 2 || h == 3 || h == 6) ? std::max(p[1], double(b.y) + 4) : bottom;
  const geom::Point corner = got->transform.apply({left, top});
  (void)run_edit(state,
                 {{"layer", e.layer},
                  {"box", json::array({finite_or_null(corner.x), finite_or_null(corner.y),
                                       finite_or_null(new_right - left), finite_or_null(new_bottom - top)})},
                  {"coalesce", e.coalesce_key}});
}

}  // namespace type_session_detail

bool text_pixels_are_current(const doc::Document& document, const doc::Layer& layer) {
  const auto* content = std::get_if<doc::TextContent>(&layer.content);
  const raster::Surface* stored = compose::layer_surface(layer);
  if (!content || !stored) return false;
  geom::Rect fresh;
  {
    auto fonts = text::global_fonts();
    auto drawn = text::layout_and_render_text(fonts.layout(), fonts.fonts(), *content,
                                              document.resolution_dpi, doc::layer_pixel_format(document));
    // Text the engine cannot draw would be refused again by the redraw: the stored pixels stand.
    if (!drawn) return true;
    fresh = compose::nonzero_bounds(drawn->raster.pixels);
  }
  const geom::Rect kept = compose::nonzero_bounds(*stored);
  const auto near = [](int64_t a, int64_t b) { return std::abs(a - b) <= 1; };
  return near(fresh.x0, kept.x0) && near(fresh.y0, kept.y0) && near(fresh.x1, kept.x1) &&
         near(fresh.y1, kept.y1);
}

bool type_pointer(AppState& state, const CanvasPointerEvent& event, const KeyMods& mods) {
  using Phase = CanvasPointerEvent::Phase;
  if (current_tool(state) != Tool::Type) return false;
  if (event.phase == Phase::Press) {
    if (!state.text_edit) {
      const auto hit = type_layer_at_point(state, event.x, event.y);
      if (!hit) return false;  // the canvas records the gesture; its release makes new text
      const engine::DocumentSlot* slot = engine::active_slot(state.engine);
      if (slot->active_layer_id != *hit) (void)run_ui_command(state, "layer.select", {{"layer", *hit}});
      ActiveTextEdit e;
      e.layer = *hit;
      e.coalesce_key = next_coalesce_key(state);
      // Text that was never drawn here, or whose stored pixels are not what its fonts draw now (read
      // from a file made where other fonts were installed), is drawn again in the edit's undo step, so
      // the edit shows what it changes.
      slot = engine::active_slot(state.engine);
      if (const doc::Layer* layer = slot && slot->document ? doc::find_layer(*slot->document, *hit) : nullptr;
          layer && !text_pixels_are_current(*slot->document, *layer))
        (void)run_edit(state, {{"layer", *hit}, {"coalesce", e.coalesce_key}});
      e.caret = e.anchor = type_caret_at_point(state, *hit, event.x, event.y);
      e.selecting = true;
      slot = engine::active_slot(state.engine);
      e.document = slot && slot->document ? slot->document->id : 0;
      state.text_edit = std::move(e);
      return true;
    }
    ActiveTextEdit& e = *state.text_edit;
    if (edited_text(state)) {
      if (const auto got = type_layout_for_layer(state, e.layer); got && got->box) {
        const double t = pointer_tolerance(state);
        const auto handles = box_handles(*got->box);
        for (size_t i = 0; i < handles.size(); ++i) {
          const geom::Point h = got->transform.apply({handles[i][0], handles[i][1]});
          if (std::abs(h.x - event.x) <= t && std::abs(h.y - event.y) <= t) {
            e.handle_drag = true;
            e.handle = static_cast<uint8_t>(i);
            return true;
          }
        }
      }
      if (type_layer_at_point(state, event.x, event.y) == std::optional<uint64_t>(e.layer)) {
        const uint64_t at = type_caret_at_point(state, e.layer, event.x, event.y);
        ActiveTextEdit& live = *state.text_edit;
        live.caret = at;
        if (!mods.shift) live.anchor = at;
        live.selecting = true;
        live.select_unit = 0;
        const int clicks =
            ImGui::GetCurrentContext() ? ImGui::GetMouseClickedCount(ImGuiMouseButton_Left) : 1;
        if (clicks == 2)
          type_select_word(state);
        else if (clicks >= 3)
          type_select_paragraph(state);
        return true;
      }
    }
    end_type_edit(state);  // a press anywhere else ends the edit and does nothing more
    return true;
  }
  if (!state.text_edit) return false;
  ActiveTextEdit& e = *state.text_edit;
  if (event.phase == Phase::Drag) {
    const bool taken = e.handle_drag || e.selecting;
    if (e.handle_drag) {
      resize_box(state, event.x, event.y);
    } else if (e.selecting && edited_text(state)) {
      const uint64_t at = type_caret_at_point(state, e.layer, event.x, event.y);
      if (state.text_edit) extend_selection_to(state, at);
    }
    return taken;
  }
  // The release of a press the edit took.
  if (!e.handle_drag && !e.selecting) return false;
  e.handle_drag = false;
  e.selecting = false;
  return true;
}

namespace {

std::vector<char32_t> characters_of(const std::string& text) {
  std::vector<char32_t> chars;
  for (size_t i = 0; i < text.size();) chars.push_back(base::utf8_next(text, i));
  return chars;
}

// The characters of the unit around index i: 1 the word (nothing between two non-word characters),
// 2 the paragraph, from the line break before it to the one after it, neither included.
std::pair<uint64_t, uint64_t> unit_around(const std::vector<char32_t>& chars, uint64_t index, uint8_t unit) {
  const size_t i = std::min<size_t>(index, chars.size());
  size_t start = i, end = i;
  const auto inside = [&](char32_t c) { return unit == 1 ? text::is_word_character(c) : c != U'\n'; };
  while (start > 0 && inside(chars[start - 1])) --start;
  while (end < chars.size() && inside(chars[end])) ++end;
  return {start, end};
}

void select_unit(AppState& state, uint8_t unit) {
  const doc::TextContent* content = edited_text(state);
  if (!content) return;
  ActiveTextEdit& e = *state.text_edit;
  const auto [start, end] = unit_around(characters_of(content->text), e.caret, unit);
  e.anchor = e.unit_start = start;
  e.caret = e.unit_end = end;
  e.select_unit = unit;
}

}  // namespace

void type_select_word(AppState& state) {
  select_unit(state, 1);
}
void type_select_paragraph(AppState& state) {
  select_unit(state, 2);
}

void extend_selection_to(AppState& state, uint64_t at) {
  ActiveTextEdit& e = *state.text_edit;
  const doc::TextContent* content = e.select_unit == 0 ? nullptr : edited_text(state);
  if (!content) {
    e.caret = at;
    return;
  }
  // By whole units: the one the clicks selected stays selected, and the drag adds the units it reaches
  // (the toolkit sends drags while the button is down, the pointer still on the clicked word).
  const auto [start, end] = unit_around(characters_of(content->text), at, e.select_unit);
  if (start < e.unit_start) {
    e.anchor = e.unit_end;
    e.caret = start;
  } else {
    e.anchor = e.unit_start;
    e.caret = std::max(end, e.unit_end);
  }
}

uint64_t type_word_boundary(std::string_view text, uint64_t index, bool forward) {
  std::vector<char32_t> chars;
  for (size_t i = 0; i < text.size();) chars.push_back(base::utf8_next(text, i));
  size_t i = std::min<size_t>(index, chars.size());
  if (forward) {
    while (i < chars.size() && !text::is_word_character(chars[i])) ++i;
    while (i < chars.size() && text::is_word_character(chars[i])) ++i;
  } else {
    while (i > 0 && !text::is_word_character(chars[i - 1])) --i;
    while (i > 0 && text::is_word_character(chars[i - 1])) --i;
  }
  return i;
}

uint64_t type_line_edge(AppState& state, uint64_t layer, uint64_t index, bool end) {
  const auto got = type_layout_for_layer(state, layer);
  if (!got || got->layout->lines.empty()) return index;
  // The line the caret is drawn on: at a soft wrap that is the line after the break.
  const text::TextLayout& layout = *got->layout;
  const size_t line = text::layout_caret_line(layout, edit::byte_offset_of_char(got->text, index));
  return char_of_byte(got->text, end ? text::layout_line_caret_end(layout, line) : layout.lines[line].text_start);
}

namespace type_session_detail {

// The caret one line up or down in layout order; the caret itself without a layout.
uint64_t line_move_target(AppState& state, uint64_t layer, uint64_t caret, uint64_t count, bool down) {
  const auto got = type_layout_for_layer(state, layer);
  if (!got) return caret;
  const auto bounds = text::layout_text_bounds(*got->layout);
  if (!bounds) return caret;
  const text::CaretGeometry g =
      text::layout_caret_position(*got->layout, edit::byte_offset_of_char(got->text, caret));
  const float half = std::max(g.bottom - g.top, 1.0f) * 0.5f;
  const float y = down ? g.bottom + half : g.top - half;
  if (y < bounds->y0) return 0;
  if (y > bounds->y1) return count;
  return char_of_byte(got->text, text::layout_hit_test(*got->layout, g.x, y));
}

}  // namespace type_session_detail

namespace type_session_detail {

// Replaces characters [start, end) of the edited text (`count` characters long) with `text` in the
// edit's undo step. A result longer than a text layer takes is refused before anything is sent (a
// deletion never is), with the reason in the status line. False when nothing changed.
// Whether replacing `removed` of `count` characters with `added` would pass the most a text layer
// takes; the reason is then in the status line.
bool refused_for_length(AppState& state, uint64_t added, uint64_t removed, uint64_t count) {
  const uint64_t kept = count - removed;
  if (!(added > removed && (added > kMaxTypedCharacters || kept > kMaxTypedCharacters - added))) return false;
  say_status(state.ui,
             i18n::phrase("A text layer holds at most {count} characters: nothing was inserted",
                          {{"count", i18n::name_phrase(std::to_string(kMaxTypedCharacters))}}),
             true);
  return true;
}

bool replace_edited_range(AppState& state, uint64_t start, uint64_t end, const std::string& text,
                          uint64_t count) {
  if (refused_for_length(state, char_count(text), end - start, count)) return false;
  const ActiveTextEdit& e = *state.text_edit;
  return run_edit(state, {{"layer", e.layer},
                          {"replace", {{"start", start}, {"end", end}, {"text", text}}},
                          {"coalesce", e.coalesce_key}});
}

}  // namespace type_session_detail

void insert_type_text(AppState& state, std::string_view given) {
  const doc::TextContent* content = edited_text(state);
  if (!content) return;
  ActiveTextEdit& e = *state.text_edit;
  const std::string text = normalised_breaks(given);
  const uint64_t count = char_count(content->text);
  const uint64_t start = std::min({e.caret, e.anchor, count}),
                 end = std::min(std::max(e.caret, e.anchor), count);
  if (start == end && text.empty()) return;
  const uint64_t added = char_count(text);
  if (!replace_edited_range(state, start, end, text, count)) return;
  if (!state.text_edit) return;
  state.text_edit->caret = state.text_edit->anchor = start + added;
}

void apply_ime_text(AppState& state, std::string_view given, bool commit) {
  const doc::TextContent* content = edited_text(state);
  if (!content) return;
  ActiveTextEdit& e = *state.text_edit;
  const std::string text = normalised_breaks(given);
  const uint64_t count = char_count(content->text);
  uint64_t start = std::min({e.caret, e.anchor, count}), end = std::min(std::max(e.caret, e.anchor), count);
  if (e.preedit && e.preedit->second <= count && e.preedit->first <= count - e.preedit->second) {
    start = e.preedit->first;
    end = e.preedit->first + e.preedit->second;
  }
  if (text.empty() && start == end) {
    e.preedit.reset();
    return;
  }
  const uint64_t added = char_count(text);
  if (!replace_edited_range(state, start, end, text, count)) return;
  if (!state.text_edit) return;
  ActiveTextEdit& live = *state.text_edit;
  live.caret = live.anchor = start + added;
  if (!commit && added > 0)
    live.preedit = std::pair<uint64_t, uint64_t>{start, added};
  else
    live.preedit.reset();
}

void adjust_kern_pair(AppState& state, uint64_t layer, uint64_t index, double by) {
  const engine::DocumentSlot* slot = engine::active_slot(state.engine);
  const doc::TextContent* content = slot && slot->document ? text_of_layer(*slot->document, layer) : nullptr;
  if (!content || index == 0) return;
  const std::string& text = content->text;
  const uint64_t at = edit::byte_offset_of_char(text, index);
  if (at >= text.size()) return;
  size_t before = edit::byte_offset_of_char(text, index - 1), after = at;
  if (base::utf8_next(text, before) == U'\n' || base::utf8_next(text, after) == U'\n') return;
  (void)run_edit(state, {{"layer", layer}, {"kernPair", {{"at", index}, {"by", finite_or_null(by)}}}});
}

namespace type_session_detail {

// One key press of an edit. False when the press is not the edit's (a chord with Ctrl it does not use).
bool type_key_press(AppState& state, const KeyEvent& k, std::string_view text, bool vertical) {
  ActiveTextEdit& e = *state.text_edit;
  const uint64_t count = char_count(text);
  const bool cmd = k.mods.command || k.mods.ctrl, alt = k.mods.alt, shift = k.mods.shift;
  const bool selection = e.caret != e.anchor;
  const uint64_t layer = e.layer;
  // In vertical text the columns run right to left: Down and Up step through the characters, Left
  // and Right through the columns.
  Key key = k.key;
  if (vertical) {
    if (key == Key::ArrowDown)
      key = Key::ArrowRight;
    else if (key == Key::ArrowUp)
      key = Key::ArrowLeft;
    else if (key == Key::ArrowLeft)
      key = Key::ArrowDown;
    else if (key == Key::ArrowRight)
      key = Key::ArrowUp;
  }
  const auto move = [&](uint64_t target) { set_caret(*state.text_edit, target, count, shift); };
  const auto erase_to = [&](uint64_t other) {
    if (selection) {
      insert_type_text(state, "");
    } else if (other != e.caret) {
      e.anchor = other;  // the range between is deleted, and the caret stays at its start
      insert_type_text(state, "");
    }
  };
  switch (key) {
    case Key::ArrowLeft:
    case Key::ArrowRight: {
      const bool forward = key == Key::ArrowRight;
      if (alt && !selection && !shift) {
        adjust_kern_pair(state, layer, e.caret, (forward ? 1 : -1) * (cmd ? 100.0 : 20.0));
      } else if (alt || cmd) {
        move(type_word_boundary(text, e.caret, forward));
      } else if (selection && !shift) {
        move(forward ? std::max(e.caret, e.anchor) : std::min(e.caret, e.anchor));
      } else {
        move(forward ? e.caret + 1 : (e.caret > 0 ? e.caret - 1 : 0));
      }
      return true;
    }
    case Key::ArrowUp:
    case Key::ArrowDown: {
      // Vertical text: the line moves are Left (the next column) and Right (the one before).
      const bool down = key == Key::ArrowDown;
      if (cmd)
        move(down ? count : 0);
      else
        move(line_move_target(state, layer, e.caret, count, down));
      return true;
    }
    case Key::Home:
    case Key::End:
      // With Cmd or Ctrl the text's start or end, else the drawn line's.
      if (cmd)
        move(key == Key::End ? count : 0);
      else
        move(type_line_edge(state, layer, e.caret, key == Key::End));
      return true;
    case Key::Backspace:
      erase_to(cmd   ? type_line_edge(state, layer, e.caret, false)
               : alt ? type_word_boundary(text, e.caret, false)
                     : (e.caret > 0 ? e.caret - 1 : 0));
      return true;
    case Key::Delete:
      erase_to(alt ? type_word_boundary(text, e.caret, true) : std::min(e.caret + 1, count));
      return true;
    case Key::Enter:
      if (cmd)
        end_type_edit(state);
      else
        insert_type_text(state, "\n");
      return true;
    case Key::Escape:
      end_type_edit(state);
      return true;
    case Key::A:
      if (cmd) {
        e.anchor = 0;
        e.caret = count;
      }
      return true;
    case Key::C:
    case Key::X:
      if (cmd && !alt) {
        if (selection) {
          const uint64_t a = std::min(e.caret, e.anchor), b = std::max(e.caret, e.anchor);
          const uint64_t from = edit::byte_offset_of_char(text, a), to = edit::byte_offset_of_char(text, b);
          ImGui::SetClipboardText(std::string(text.substr(from, to - from)).c_str());
          if (key == Key::X) insert_type_text(state, "");
        }
        return true;
      }
      return !cmd;
    case Key::V:
      if (cmd && !alt) {
        if (const char* pasted = ImGui::GetClipboardText()) insert_type_text(state, pasted);
        return true;
      }
      return !cmd;
    default:
      return !cmd;  // a plain key never switches tools while text is typed
  }
}

}  // namespace type_session_detail

namespace type_session_detail {

// The typing of one frame gathered into one edit: a held key's repeats and typed text arrive many to a
// frame, and one "type.edit" per event would lay out and draw the whole layer for each of them
// before the window could show a frame. The keys that need no layout (typed text, Backspace and
// Delete without Cmd, Enter) change `text` here; the first other event, and the frame's end, send
// what they changed as one replacement in the edit's undo step.
struct FrameTyping {
  bool pending = false;
  std::string original;            // the layer's text when the run began
  std::string text;                // the text as the keys leave it
  size_t head = 0;                 // bytes at the front that no key changed
  size_t tail = 0;                 // bytes at the back that no key changed
  uint64_t caret = 0, anchor = 0;  // the edit's before the run, restored when the run is refused
};

// Characters [start, end) of the run's text become `with`; false (and nothing changed) when the text
// would pass the most a layer takes.
bool replace_typed(AppState& state, FrameTyping& t, uint64_t start, uint64_t end, std::string_view with) {
  const uint64_t count = char_count(t.text);
  if (refused_for_length(state, char_count(with), end - start, count)) return false;
  const size_t from = edit::byte_offset_of_char(t.text, start), to = edit::byte_offset_of_char(t.text, end);
  t.head = std::min(t.head, from);
  t.tail = std::min(t.tail, t.text.size() - to);
  t.text.replace(from, to - from, with);
  return true;
}

// Takes the event into the frame's run when it is one that needs no layout; false for any other.
bool take_plain_typing(AppState& state, const InputEvent& event, const std::string& layer_text,
                       FrameTyping& t) {
  ActiveTextEdit& e = *state.text_edit;
  if (e.preedit) return false;
  std::string inserted;
  bool erase = false, forward = false, word = false;
  if (const auto* text = std::get_if<TextEvent>(&event)) {
    if (text->composition) return false;
    inserted = normalised_breaks(text->text);
  } else if (const auto* w = std::get_if<WindowKeyEvent>(&event)) {
    const KeyEvent k = key_event_from(*w);
    if (k.mods.ctrl || k.mods.command) return false;
    if (!k.pressed) return true;  // a plain key let go: nothing to do, and no widget sees it
    if (k.key == Key::Enter) {
      inserted = "\n";
    } else if (k.key == Key::Backspace || k.key == Key::Delete) {
      erase = true;
      forward = k.key == Key::Delete;
      word = k.mods.alt;
    } else {
      return false;
    }
  } else {
    return false;
  }
  if (!t.pending) {
    t.pending = true;
    t.original = t.text = layer_text;
    t.head = t.tail = layer_text.size();
    t.caret = e.caret;
    t.anchor = e.anchor;
  }
  const uint64_t count = char_count(t.text);
  uint64_t start = std::min(e.caret, e.anchor), end = std::max(e.caret, e.anchor);
  if (erase && start == end) {
    // Deleting without a selection takes the character (or the word) beside the caret; at the ends of
    // the text there is nothing to take.
    const uint64_t other = word      ? type_word_boundary(t.text, e.caret, forward)
                           : forward ? std::min(e.caret + 1, count)
                                     : (e.caret > 0 ? e.caret - 1 : 0);
    if (other == e.caret) return true;
    start = std::min(other, e.caret);
    end = std::max(other, e.caret);
  }
  if (start == end && inserted.empty()) return true;
  if (!replace_typed(state, t, start, end, inserted)) return true;
  e.caret = e.anchor = start + char_count(inserted);
  return true;
}

// Sends the frame's run as one replacement of the bytes it changed; a refused edit puts the caret back.
void send_frame_typing(AppState& state, FrameTyping& t) {
  t.pending = false;
  if (!state.text_edit || t.text == t.original) return;
  const size_t end = t.original.size() - t.tail;
  const std::string with = t.text.substr(t.head, t.text.size() - t.tail - t.head);
  const ActiveTextEdit& e = *state.text_edit;
  const bool sent = run_edit(state, {{"layer", e.layer},
                                     {"replace",
                                      {{"start", char_of_byte(t.original, t.head)},
                                       {"end", char_of_byte(t.original, end)},
                                       {"text", with}}},
                                     {"coalesce", e.coalesce_key}});
  if (!sent && state.text_edit) {
    state.text_edit->caret = t.caret;
    state.text_edit->anchor = t.anchor;
  }
}

}  // namespace type_session_detail

bool type_text_input(AppState& state, std::vector<InputEvent>& events) {
  type_session_upkeep(state);
  if (!state.text_edit) return false;
  if (!edited_text(state)) {
    state.text_edit.reset();  // nothing left to edit: nothing is sent
    return false;
  }
  std::vector<bool> consumed(events.size(), false);
  FrameTyping typing;
  for (size_t i = 0; i < events.size() && state.text_edit; ++i) {
    const doc::TextContent* content = edited_text(state);
    if (!content) break;
    ActiveTextEdit& e = *state.text_edit;
    {
      const std::string_view now = typing.pending ? std::string_view(typing.text) : content->text;
      const uint64_t count = char_count(now);
      e.caret = std::min(e.caret, count);
      e.anchor = std::min(e.anchor, count);
    }
    if (const auto* t = std::get_if<TextEvent>(&events[i]); t && (t->text == "\n" || t->text == "\r"))
      continue;  // Enter arrives as its key
    if (const auto* w = std::get_if<WindowKeyEvent>(&events[i]); w && is_modifier_key(key_event_from(*w).key))
      continue;  // the toolkit keeps its modifier state
    if (take_plain_typing(state, events[i], content->text, typing)) {
      consumed[i] = true;
      continue;
    }
    if (typing.pending) {
      send_frame_typing(state, typing);
      content = edited_text(state);
      if (!state.text_edit || !content) break;
    }
    const std::string text = content->text;  // a copy: the event may replace the document
    const bool vertical = content->orientation == doc::TextOrientation::Vertical;
    if (const auto* t = std::get_if<TextEvent>(&events[i])) {
      consumed[i] = true;
      if (t->composition || e.preedit)
        apply_ime_text(state, t->text, !t->composition);
      else
        insert_type_text(state, t->text);
      continue;
    }
    const auto* w = std::get_if<WindowKeyEvent>(&events[i]);
    if (!w) continue;
    const KeyEvent k = key_event_from(*w);
    if (!k.pressed) {
      consumed[i] = !(k.mods.ctrl || k.mods.command);
      continue;
    }
    consumed[i] = type_key_press(state, k, text, vertical);
  }
  if (typing.pending && state.text_edit) send_frame_typing(state, typing);
  size_t at = 0;
  std::erase_if(events, [&](const InputEvent&) { return consumed[at++]; });
  return state.text_edit.has_value();
}

void type_session_upkeep(AppState& state) {
  if (!state.text_edit) return;
  if (current_tool(state) != Tool::Type) {
    end_type_edit(state);
    return;
  }
  engine::DocumentSlot* slot = slot_of(state, state.text_edit->document);
  if (!slot || !slot->document || !text_of_layer(*slot->document, state.text_edit->layer)) {
    state.text_edit.reset();  // its layer or its document is gone: nothing to send
    return;
  }
  // Another document came to the front: the edit is committed in its own document.
  if (slot != engine::active_slot(state.engine)) end_type_edit(state);
}

void end_type_edit(AppState& state) {
  const std::optional<ActiveTextEdit> edit = std::exchange(state.text_edit, std::nullopt);
  if (!edit || !edit->created) return;
  EditDocumentScope scope(state, edit->document);
  if (!scope.found()) return;
  const engine::DocumentSlot* slot = engine::active_slot(state.engine);
  const doc::TextContent* text =
      slot && slot->document ? text_of_layer(*slot->document, edit->layer) : nullptr;
  if (!text) return;
  if (base::trim_unicode_space(text->text).empty()) {
    (void)run_ui_command(state, "layer.delete", json{{"layer", edit->layer}});
    return;
  }
  // The name: the first line with something on it, trimmed, at most 40 characters.
  std::string_view rest = text->text, name;
  while (name.empty() && !rest.empty()) {
    const size_t end = rest.find('\n');
    name = base::trim_unicode_space(rest.substr(0, end));
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
  }
  size_t cut = 0;
  for (int chars = 0; chars < 40 && cut < name.size(); ++chars)
    cut += std::max<size_t>(base::utf8_sequence_length(name.substr(cut)), 1);
  json params{{"layer", edit->layer}, {"name", std::string(name.substr(0, std::min(cut, name.size())))}};
  if (!edit->coalesce_key.empty()) params["coalesce"] = edit->coalesce_key;
  (void)run_ui_command(state, "type.edit", std::move(params));
}

void cancel_type_edit(AppState& state) {
  const std::optional<ActiveTextEdit> edit = std::exchange(state.text_edit, std::nullopt);
  if (!edit) return;
  EditDocumentScope scope(state, edit->document);
  if (!scope.found()) return;
  const engine::DocumentSlot* slot = engine::active_slot(state.engine);
  if (!slot || !slot->last_coalesce_key || *slot->last_coalesce_key != edit->coalesce_key) return;
  (void)run_ui_command_at_once(state, "edit.undo", json::object());
}

namespace type_session_detail {

// The mark of box text that does not fit its box, at a box corner on screen: a white square edged in
// red with a red plus.
void overflow_marker(OverlayShapes& out, ScreenPoint at) {
  constexpr Rgba8 kRed{214, 60, 50, 255};
  const float x = at[0], y = at[1], h = 6.5f;
  OverlayShape fill;
  fill.kind = OverlayShape::Kind::Polygon;
  fill.points = {{x - h, y - h}, {x + h, y - h}, {x + h, y + h}, {x - h, y + h}};
  fill.colour = {255, 255, 255, 255};
  OverlayShape edge = fill;
  edge.kind = OverlayShape::Kind::Polyline;
  edge.closed = true;
  edge.colour = kRed;
  edge.width = 1.5f;
  out.push_back(std::move(fill));
  out.push_back(std::move(edge));
  out.push_back(overlay_line({x - 3, y}, {x + 3, y}, kRed, 1.8f));
  out.push_back(overlay_line({x, y - 3}, {x, y + 3}, kRed, 1.8f));
}

// The screen corners of a text box: top left, top right, bottom right, bottom left.
std::array<ScreenPoint, 4> box_corners(const TypeLayerLayout& got, const CanvasMapping& map) {
  const doc::TextShape::Box& b = *got.box;
  const std::array<std::array<double, 2>, 4> at{
      {{b.x, b.y}, {b.x + b.width, b.y}, {b.x + b.width, b.y + b.height}, {b.x, b.y + b.height}}};
  std::array<ScreenPoint, 4> corners;
  for (size_t i = 0; i < 4; ++i) {
    const geom::Point d = got.transform.apply({at[i][0], at[i][1]});
    const auto s = map.doc_to_screen(d.x, d.y);
    corners[i] = {static_cast<float>(s[0]), static_cast<float>(s[1])};
  }
  return corners;
}

Rgba8 scaled_colour(Rgba8 c, double f) {
  const auto s = [&](uint8_t v) { return static_cast<uint8_t>(std::lround(v * f)); };
  return {s(c.r), s(c.g), s(c.b), s(c.a)};
}

}  // namespace type_session_detail

void type_edit_overlay(AppState& state, const CanvasMapping& map, double time_s, OverlayShapes& out) {
  out.clear();
  state.text_input_rect.reset();
  if (!state.text_edit || !edited_text(state)) return;
  const ActiveTextEdit e = *state.text_edit;
  const auto got = type_layout_for_layer(state, e.layer);
  if (!got) return;
  const text::TextLayout& L = *got->layout;
  const bool vertical = L.vertical;
  const auto screen = [&](double lx, double ly) {
    const auto t = from_layout(vertical, lx, ly);
    const geom::Point d = got->transform.apply({t[0], t[1]});
    const auto s = map.doc_to_screen(d.x, d.y);
    return ScreenPoint{static_cast<float>(s[0]), static_cast<float>(s[1])};
  };
  const Rgba8 accent = theme_palette().accent;
  const auto line = [&](ScreenPoint a, ScreenPoint b, Rgba8 c, float width) {
    OverlayShape s;
    set_overlay_line(s, a, b, c, width);
    out.push_back(std::move(s));
  };
  const std::string& text = got->text;
  const auto byte = [&](uint64_t index) { return edit::byte_offset_of_char(text, index); };

  // 1. The caret, and the input method's place beside it.
  text::CaretGeometry caret{0, -12.0f * std::max(L.scale, 1.0f), 3};
  if (!L.lines.empty()) caret = text::layout_caret_position(L, byte(e.caret));
  const ScreenPoint c0 = screen(caret.x, caret.top), c1 = screen(caret.x, caret.bottom);
  state.text_input_rect = CanvasRect{std::min(c0[0], c1[0]) - 1, std::min(c0[1], c1[1]) - 1,
                                     std::max(c0[0], c1[0]) + 1, std::max(c0[1], c1[1]) + 1};

  // 2. The box with its handles, or the baselines.
  if (got->box) {
    const std::array<ScreenPoint, 4> corners = box_corners(*got, map);
    overlay_box_with_handles(out, corners, accent);
    if (L.truncated) overflow_marker(out, corners[2]);
  } else {
    const Rgba8 dim = scaled_colour(accent, 0.8);
    for (const text::LayoutLine& l : L.lines) {
      const float y = vertical ? l.baseline : l.baseline + l.descent / 4;
      line(screen(std::min(l.start, 0.0f), y), screen(std::max(l.end, l.start + 1), y), dim, 1);
    }
  }

  // The clusters of each line inside a byte range, as a span of x.
  const auto span_on_line = [&](uint32_t index, uint64_t from, uint64_t to) {
    float lo = std::numeric_limits<float>::infinity(), hi = -lo;
    for (const text::LayoutCluster& c : L.clusters)
      if (c.line == index && c.text_start >= from && c.text_end <= to) {
        lo = std::min(lo, c.position);
        hi = std::max(hi, c.position + c.advance);
      }
    return std::pair<float, float>{lo, hi};
  };

  // 3. The composition's underline.
  if (e.preedit) {
    const uint64_t from = byte(e.preedit->first), to = byte(e.preedit->first + e.preedit->second);
    for (uint32_t i = 0; i < L.lines.size(); ++i) {
      const auto [lo, hi] = span_on_line(i, from, to);
      const float y = L.lines[i].baseline + L.lines[i].descent / 2;
      if (hi > lo) line(screen(lo, y), screen(hi, y), accent, 1.5f);
    }
  }

  // 4. The selection's highlight; 5. without one, the caret.
  if (e.caret != e.anchor) {
    const uint64_t from = byte(std::min(e.caret, e.anchor)), to = byte(std::max(e.caret, e.anchor));
    const Rgba8 wash = scaled_colour(Rgba8{accent.r, accent.g, accent.b, 255}, 110.0 / 255.0);
    for (uint32_t i = 0; i < L.lines.size(); ++i) {
      const text::LayoutLine& l = L.lines[i];
      auto [lo, hi] = span_on_line(i, from, to);
      if (from <= l.text_end && to > l.text_end && i + 1 < L.lines.size()) {
        lo = std::min(lo, l.end);
        hi = std::max(hi, l.end + (l.ascent + l.descent) / 4);
      }
      if (!(hi > lo)) continue;
      OverlayShape s;
      s.kind = OverlayShape::Kind::Polygon;
      s.points = {screen(lo, l.baseline - l.ascent), screen(hi, l.baseline - l.ascent),
                  screen(hi, l.baseline + l.descent), screen(lo, l.baseline + l.descent)};
      s.colour = wash;
      out.push_back(std::move(s));
    }
    return;
  }
  const bool shown = e.selecting || static_cast<int64_t>(std::floor(time_s * 1000.0 / 530.0)) % 2 == 0;
  if (!shown) return;
  const bool dark = theme_palette().text.r > 128;
  line(c0, c1, dark ? Rgba8{255, 255, 255, 255} : Rgba8{0, 0, 0, 255}, 1.5f);
  line(c0, c1, Rgba8{0, 0, 0, 255}, 0.75f);
}

void type_overflow_overlay(AppState& state, const CanvasMapping& map, OverlayShapes& out) {
  const Tool tool = current_tool(state);
  if (state.text_edit || (tool != Tool::Move && tool != Tool::Type)) return;
  const engine::DocumentSlot* slot = engine::active_slot(state.engine);
  if (!slot || !slot->document || !slot->active_layer_id) return;
  const doc::TextContent* content = text_of_layer(*slot->document, *slot->active_layer_id);
  if (!content || !std::holds_alternative<doc::TextShape::Box>(content->shape.value)) return;
  const auto got = type_layout_for_layer(state, *slot->active_layer_id);
  if (got && got->box && got->layout->truncated) overflow_marker(out, box_corners(*got, map)[2]);
}

}  // namespace qv::ui
