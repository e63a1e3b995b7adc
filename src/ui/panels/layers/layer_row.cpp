/*
 * Draws the rows of the layer list and turns what the pointer does on them into queued commands.
 * `begin_layer_rows` runs first in a frame and gathers what the rows share: the visible area, the
 * drag, the rename, the open menu and the row hovered before. `layer_row` then takes its space,
 * handles dragging, paints its pieces from left to right and judges clicks last, because those
 * depend on which piece took the pointer. What must outlive a frame (press, drag, hovered row, row
 * records) is kept in the state's widget memory.
 */
#include "ui/panels/layers/layer_row.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>

#include "color/color.hpp"
#include "doc/tree.hpp"
#include "engine/catalogue.hpp"
#include "engine/dispatch.hpp"
#include "engine/engine.hpp"
#include "i18n/i18n.hpp"
#include "ui/dock/panels.hpp"
#include "ui/menus/availability.hpp"
#include "ui/panels/layers/gradient_thumbnail.hpp"
#include "ui/panels/layers/layer_context_menu.hpp"
#include "ui/panels/layers/mask_thumbs.hpp"
#include "ui/panels/layers/smart_filter_rows.hpp"
#include "ui/state/app_state.hpp"
#include "ui/toolkit/icons.hpp"
#include "ui/toolkit/long_touch.hpp"
#include "ui/toolkit/thumbnails.hpp"
#include "ui/toolkit/widget_state.hpp"

namespace qv::ui {

namespace {

using nlohmann::json;

// Each of these keys goes with one stored type, which the calls that store, find or remove it must
// repeat: the record list here, uint64_t for the drag and the menu's layer, uint32_t for the
// hovered row, RowPress for the press.
constexpr uint64_t kDrawnRowsKey = 0x6c61796572726f77ull;     // "layerrow"
constexpr uint64_t kLayerDragKey = 0x6c61796572647267ull;     // "layerdrg": the "layer-drag" state
constexpr uint64_t kContextLayerKey = 0x6c617965726d6e75ull;  // "layermnu": the row whose menu is open
constexpr uint64_t kHoveredRowKey = 0x6c61796572686f76ull;  // "layerhov": the row hovered in the frame
constexpr uint64_t kPressKey = 0x6c61796572707273ull;         // "layerprs": the modifiers at the row's press

// kNameRoom is the width kept for the name: thumbnails shrink towards kMinThumb and indentation is
// cut before the name loses it.
constexpr float kCompactHeight = 32, kRoomyHeight = 46, kNameRoom = 64, kIndentStep = 14, kMinThumb = 14;
constexpr float kContentLeft = 34, kEyeLeft = 6, kEyeRight = 28, kEyeIcon = 15, kHitGrow = 2;

ImVec2 v2(float x, float y) {
  return ImVec2(x, y);
}
RectF grown(RectF r, float d) {
  return {r.x0 - d, r.y0 - d, r.x1 + d, r.y1 + d};
}
bool inside(RectF r, ImVec2 p) {
  return p.x >= r.x0 && p.x <= r.x1 && p.y >= r.y0 && p.y <= r.y1;
}
// Strict comparisons: rectangles that merely touch do not overlap, so a row ending exactly at the
// list's upper edge counts as unseen. `inside`, by contrast, includes the edges.
bool overlaps(RectF a, RectF b) {
  return a.x0 < b.x1 && b.x0 < a.x1 && a.y0 < b.y1 && b.y0 < a.y1;
}
Rgba8 opaque(uint8_t r, uint8_t g, uint8_t b) {
  return {r, g, b, 255};
}

// The modifiers held when the row was pressed: a click's meaning is what the user held when pressing.
struct RowPress {
  uint64_t layer = 0;
  bool alt = false, shift = false, cmd = false;
  double time =
      -1;  // the toolkit's time of the press, which tells the pointer's current press from older ones
  bool alt_alone() const { return alt && !shift && !cmd; }
};

// The theme's colours and radii under the names the row uses. `row_colors` fills them by position,
// so a field added or moved here must be added or moved there too.
struct RowColors {
  Rgba8 raised, tile, border, highlight, text, faint, icon, accent, separator, selected;
  float small_radius = 6, large_radius = 8;
};
RowColors row_colors(const ThemePalette& p) {
  return {p.handle_fill, p.control_fill,     p.control_border, p.hover_fill,
          p.text,        p.text_faint,       p.text_muted,     p.accent,
          p.separator,   p.chrome_highlight, p.corner_radius,  p.radius_menu};
}
float radius_of(float r) {
  return static_cast<float>(corner_radius_byte(r));
}
Rgba8 half(Rgba8 c) {
  return scale_color(c, 0.5f);
}

// The load-as-selection operation of a Cmd-click: intersect with Shift and Alt, add with Shift,
// subtract with Alt.
const char* selection_operation(const RowPress& m) {
  if (m.shift && m.alt) return "intersect";
  if (m.shift) return "add";
  if (m.alt) return "subtract";
  return "new";
}

// A stroke is centred on its path, so the path runs half a stroke outside the square (0.5 for 1
// point, 0.75 for 1.5) and covers none of the thumbnail. The compact layout draws the same frame
// whether the layer is active or not.
void frame_outside(RectF s, bool compact, bool active, const RowColors& c) {
  ImDrawList* dl = ImGui::GetWindowDrawList();
  if (compact) {
    dl->AddRect(v2(s.x0 - 0.5f, s.y0 - 0.5f), v2(s.x1 + 0.5f, s.y1 + 0.5f),
                toolkit_colour(opaque(20, 20, 20)), 0, 0, 1);
  } else if (active) {
    dl->AddRect(v2(s.x0 - 0.75f, s.y0 - 0.75f), v2(s.x1 + 0.75f, s.y1 + 0.75f), toolkit_colour(c.text), 5, 0,
                1.5f);
  } else {
    dl->AddRect(v2(s.x0 - 0.5f, s.y0 - 0.5f), v2(s.x1 + 0.5f, s.y1 + 0.5f), toolkit_colour(c.border), 5, 0,
                1);
  }
}

void centred_icon(std::string_view name, RectF s, float side, Rgba8 tint) {
  paint_icon(name, (s.x0 + s.x1 - side) / 2, (s.y0 + s.y1 - side) / 2, side, tint);
}

// Groups, adjustments and text get an icon on a tile and fills get their paint; raster, shape and
// smart layers show a texture over a checkerboard. That texture is asked for only while the square
// overlaps the visible area, so rows kept alive off screen do not request one.
void layer_thumbnail(AppState& state, const doc::Document& document, const doc::Layer& layer, RectF s,
                     bool compact, const RowColors& c, RectF visible) {
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const auto tile = [&](std::string_view icon) {
    dl->AddRectFilled(v2(s.x0, s.y0), v2(s.x1, s.y1), toolkit_colour(c.tile), 6);
    centred_icon(icon, s, 18, c.icon);
  };
  switch (doc::layer_kind(layer.content)) {
    case doc::LayerKind::Group:
      tile("folder");
      break;
    case doc::LayerKind::Adjustment:
      tile("contrast");
      break;
    case doc::LayerKind::Fill: {
      const auto& fill = std::get<vector::Fill>(layer.content);
      // True means the gradient is already drawn. What is neither drawn there nor a solid colour
      // ends as a grey square.
      if (gradient_fill_thumbnail(state.widget_memory, layer.id, fill, s)) break;
      if (const auto* solid = std::get_if<vector::Fill::Solid>(&fill.value)) {
        const color::Rgb rgb = color::color_to_rgb(solid->color);
        // NaN is replaced before the clamp, which would let it through to lround, where the result
        // is unspecified.
        const auto byte = [](float v) {
          return static_cast<uint8_t>(std::lround(std::clamp(std::isnan(v) ? 0.0f : v, 0.0f, 1.0f) * 255));
        };
        // With alpha 0.5, a is 128; a channel of 1.0 becomes (255 * 128 + 127) / 255 = 128. Adding
        // 127 makes the integer division round to the nearest value.
        const uint8_t a = byte(solid->color.alpha);
        // Rgba8 is premultiplied; the swatch shows the fill's own alpha over the panel.
        const auto pre = [&](float v) { return static_cast<uint8_t>((byte(v) * a + 127) / 255); };
        dl->AddRectFilled(v2(s.x0, s.y0), v2(s.x1, s.y1),
                          toolkit_colour({pre(rgb[0]), pre(rgb[1]), pre(rgb[2]), a}), 6);
      } else {
        dl->AddRectFilled(v2(s.x0, s.y0), v2(s.x1, s.y1), toolkit_colour(opaque(128, 128, 128)), 6);
      }
      break;
    }
    case doc::LayerKind::Text:
      dl->AddRectFilled(v2(s.x0, s.y0), v2(s.x1, s.y1),
                        toolkit_colour(compact ? opaque(222, 222, 222) : opaque(236, 236, 236)),
                        compact ? 0 : 6);
      centred_icon("type", s, 20, opaque(40, 40, 40));
      break;
    case doc::LayerKind::Raster:
    case doc::LayerKind::Shape:
    case doc::LayerKind::Smart:
      if (overlaps(s, visible)) {
        paint_checkerboard(s, 5);
        if (const gpu::gl::TextureHandle t = layer_thumbnail_texture(state.thumbnails, document, layer))
          premultiplied_image(t->id(), s);
      }
      break;
  }
}

// The titles are looked up by the variant's index, so their order must follow the alternatives of
// doc::Adjustment: one inserted in the middle shifts the names after it. An index beyond the table
// gives the general "Adjustment".
std::string_view adjustment_title(const doc::Layer& layer) {
  static constexpr std::string_view kTitles[] = {
      "Brightness/Contrast", "Levels",        "Curves",        "Exposure",     "Vibrance",
      "Hue/Saturation",      "Color Balance", "Black & White", "Photo Filter", "Channel Mixer",
      "Color Lookup",        "Invert",        "Posterize",     "Threshold",    "Gradient Map",
      "Selective Color"};
  const auto& adjustment = std::get<doc::Adjustment>(layer.content);
  const size_t kind = adjustment.index();
  return kind < std::size(kTitles) ? kTitles[kind] : std::string_view("Adjustment");
}

}  // namespace

// Empty for a raster layer, for which `layer_row` draws no second line. A group counts its direct
// children only, not the layers nested deeper.
std::string layer_kind_line(const doc::Layer& layer) {
  switch (doc::layer_kind(layer.content)) {
    case doc::LayerKind::Group:
      return i18n::tr_plural(i18n::current_language(), layer.group()->children.size(), "Group · {n} layer",
                             "Group · {n} layers");
    case doc::LayerKind::Adjustment:
      return std::string(i18n::tr(adjustment_title(layer)));
    case doc::LayerKind::Fill:
      return std::string(i18n::tr("Fill"));
    case doc::LayerKind::Text:
      return std::string(i18n::tr("Type"));
    case doc::LayerKind::Shape:
      return std::string(i18n::tr("Shape"));
    case doc::LayerKind::Smart:
      return std::string(i18n::tr("Smart Object"));
    case doc::LayerKind::Raster:
      break;
  }
  return {};
}

namespace {

// The dragged row's name by the pointer, above every panel.
void drag_label(const doc::Layer& layer, ImVec2 pointer, const RowColors& c) {
  // The foreground list is drawn over all windows and is not clipped to the panel, so the label
  // can follow the pointer out of it.
  ImDrawList* dl = ImGui::GetForegroundDrawList();
  ImFont* font = interface_font(InterfaceFont::Proportional);
  const std::string_view name =
      layer.name.size() > 256 ? std::string_view(layer.name).substr(0, 256) : std::string_view(layer.name);
  const ElidedLabel text = elided_label_galley(name, InterfaceFont::Proportional, 12, c.text, 320);
  const ImVec2 at(pointer.x + 12, pointer.y - 10);
  // The box is 16 points wider and 8 taller than the text, which starts 8 in and 4 down and so
  // sits centred.
  const ImVec2 end(at.x + text.width + 16, at.y + text.height + 8);
  const float radius = radius_of(c.small_radius);
  dl->AddRectFilled(at, end, toolkit_colour(scale_color(c.raised, 0.95f)), radius);
  dl->AddRect(v2(at.x + 0.5f, at.y + 0.5f), v2(end.x - 0.5f, end.y - 0.5f), toolkit_colour(c.accent), radius,
              0, 1);
  dl->AddText(font, 12, v2(at.x + 8, at.y + 4), toolkit_colour(c.text), text.text.data(),
              text.text.data() + text.text.size());
}

// All flags stay false for a row that was clipped away or not asked. `activated` holds only in the
// frame the press takes hold, which is when the modifiers are recorded and double-clicks are
// judged.
struct RowHit {
  ImGuiID id = 0;
  bool added = false, hovered = false, held = false, clicked = false, activated = false;
};

// The row's own interaction: the whole row senses clicks and drags; the pieces on it (eye, arrows)
// take the pointer first.
RowHit row_interaction(RectF r, ImGuiID id, ImGuiID row_hovered_before) {
  RowHit h;
  h.id = id;
  const ImRect bb(v2(r.x0, r.y0), v2(r.x1, r.y1));
  h.added = ImGui::ItemAdd(bb, id);
  if (!h.added) return h;
  // The pieces on the row come first (`overlapped_item_button`). A pointer that was over another row's
  // body in the last frame had no piece of this one under it, even where the list scrolled this row
  // under a pointer that stood still: the press is this row's.
  ImGuiContext& g = *ImGui::GetCurrentContext();
  const ImGuiID before = g.HoveredIdPreviousFrame;
  // The toolkit's memory of the last hovered item is blanked for this one call, then put back so
  // that the items after this row see the true value.
  if (row_hovered_before != 0 && before == row_hovered_before && before != id) g.HoveredIdPreviousFrame = 0;
  const bool pressed = overlapped_item_button(r, id, h.hovered, h.held);
  g.HoveredIdPreviousFrame = before;
  h.activated = g.ActiveId == id && g.ActiveIdIsJustActivated;
  // A press that became a drag is no click.
  const float threshold = g.IO.MouseDragThreshold;
  // Both sides are squared, which saves a root. With a threshold of 6 points, a travel of 5 (25 <
  // 36) is still a click, while 6 or more is a drag.
  h.clicked = pressed && g.IO.MouseDragMaxDistanceSqr[0] < threshold * threshold;
  return h;
}

struct EyeHit {
  bool clicked = false;
  RectF rect;
};
// The eye's sensitive area is cut to the window's clip rectangle, so a part scrolled out takes no
// pointer; the rectangle handed back for the row's record stays whole. It is added after the row's
// own item and lies on top of it.
EyeHit eye(const doc::Layer& layer, RectF r, float cy, const RowColors& c) {
  EyeHit out;
  out.rect = {r.x0 + kEyeLeft, cy - 11, r.x0 + kEyeRight, cy + 11};
  ImGuiWindow* w = ImGui::GetCurrentWindow();
  ImRect bb(v2(out.rect.x0, out.rect.y0), v2(out.rect.x1, out.rect.y1));
  bb.ClipWithFull(w->ClipRect);
  if (bb.GetWidth() > 0 && bb.GetHeight() > 0) {
    // The id comes from the layer's id, not from the row's place, so it stays the same when the
    // list is reordered.
    const ImGuiID id = kept_item_id(&layer.id, sizeof layer.id, w->GetID("eye"));
    if (ImGui::ItemAdd(bb, id)) {
      bool hovered = false, held = false;
      out.clicked = ImGui::ButtonBehavior(bb, id, &hovered, &held);
    }
  }
  const float cx = (out.rect.x0 + out.rect.x1) / 2;
  paint_icon(layer.visible ? "eye" : "eye-off", cx - kEyeIcon / 2, cy - kEyeIcon / 2, kEyeIcon,
             layer.visible ? c.icon : c.faint);
  return out;
}

}  // namespace

// This overload creates an empty list when there is none; the const one answers null instead.
std::vector<LayerRowRecord>& drawn_rows(WidgetMemory& memory) {
  return memory.get_or_default<std::vector<LayerRowRecord>>(kDrawnRowsKey);
}
const std::vector<LayerRowRecord>* drawn_rows(const WidgetMemory& memory) {
  return memory.find<std::vector<LayerRowRecord>>(kDrawnRowsKey);
}
// Records are appended in drawing order. `begin_layer_rows` does not empty the list, so clearing
// it for a new frame has to be done through `drawn_rows`.
void push_layer_row_record(WidgetMemory& memory, const LayerRowRecord& record) {
  drawn_rows(memory).push_back(record);
}

// The dragged layer's id, stored by `layer_row`. It stays there, even when that layer's row is no
// longer drawn, until `clear_layer_drag` removes it.
std::optional<uint64_t> layer_drag(const WidgetMemory& memory) {
  const uint64_t* id = memory.find<uint64_t>(kLayerDragKey);
  return id ? std::optional<uint64_t>(*id) : std::nullopt;
}
void clear_layer_drag(WidgetMemory& memory) {
  memory.remove<uint64_t>(kLayerDragKey);
}

// Shares out the width: badges first, then thumbnails, the name's 64 points, and indentation from
// what is left. A roomy row with one mask and no other badges needs 44 + 34 + 6 + 52 + 64 = 200.
// At width 240 the thumbnails stay at 34 and 40 points are left, so depth 3 is indented by 40, not
// 42. At 180 they shrink to 24 and the indentation is 0.
LayerRowLayout layer_row_layout(float width, uint64_t depth, const doc::Layer& layer, bool compact) {
  LayerRowLayout out;
  float reserve = layer.is_group() ? 48 : 34;
  if (layer.clipped) reserve += 12;
  reserve += (layer.locks.transparency || layer.locks.position || layer.locks.all) ? 28 : 10;
  if (!layer.effects.items.empty()) reserve += 28;
  if (layer.link_group) reserve += 18;
  out.right_reserve = reserve;
  out.masks = (layer.mask ? 1u : 0u) + (layer.vector_mask ? 1u : 0u);
  const float k = static_cast<float>(out.masks);
  float t = compact ? 24 : 34;
  const float needed = reserve + t + 6 + k * (t + 18) + kNameRoom;
  // The layer's square and its k mask squares shrink by the same amount, so the excess is divided
  // by k + 1. At the minimum of 14 the shrinking stops, even if the row is still too narrow.
  if (const float over = needed - width; over > 0) t = std::clamp(t - over / (k + 1), kMinThumb, t);
  out.thumb = t;
  out.fixed = reserve + t + 6 + k * (t + 18);
  const float room = std::max(width - out.fixed - kNameRoom, 0.0f);
  // The depth is capped before the conversion, which keeps it exact as a float; the room left then
  // limits the result.
  const float indent = static_cast<float>(std::min<uint64_t>(depth, 1u << 20)) * kIndentStep;
  out.indentation = std::min(indent, room);
  return out;
}

// To be called once per frame, in the list's window and before its first row: it consumes the
// hovered row stored by the last frame, so a second call would find none.
LayerRowFrame begin_layer_rows(AppState& state, const doc::Document& document) {
  LayerRowFrame f;
  const ImGuiWindow* w = ImGui::GetCurrentWindow();
  f.visible = {w->ClipRect.Min.x, w->ClipRect.Min.y, w->ClipRect.Max.x, w->ClipRect.Max.y};
  f.drag = layer_drag(state.widget_memory);
  // Layer ids are compared only within the renamed layer's own document, so a layer with the same
  // id in another document does not show the field.
  if (const LayerRenameState* r = current_layer_rename(state.widget_memory);
      r && r->document_id == document.id)
    f.rename_layer = r->layer_id;
  // The stored id is not removed when the menu closes, so it counts only while some popup is open.
  if (ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId | ImGuiPopupFlags_AnyPopupLevel))
    if (const uint64_t* id = state.widget_memory.find<uint64_t>(kContextLayerKey)) f.context_layer = *id;
  f.compact = compact_layout(theme_palette().index);
  const ImGuiIO& io = ImGui::GetIO();
  // A drag starts from the press on a row, still held and moved past the toolkit's threshold; the press
  // is remembered by its time rather than through the toolkit's active item, which the window may take
  // back while the button is held.
  if (const RowPress* p = state.widget_memory.find<RowPress>(kPressKey);
      p && io.MouseDown[0] && p->time == io.MouseClickedTime[0] &&
      ImGui::IsMouseDragging(ImGuiMouseButton_Left))
    f.dragging_press = p->layer;
  for (bool released : io.MouseReleased) f.released = f.released || released;
  f.row_seed = ImGui::GetID("layer-rows");
  // Whether the item the pointer was over in the last frame was a row's body rather than a piece on it.
  const ImGuiID before = ImGui::GetCurrentContext()->HoveredIdPreviousFrame;
  // The ids differ when the pointer was last on a piece such as the eye, and the frame then
  // carries no hovered row.
  if (const uint32_t* row = state.widget_memory.find<uint32_t>(kHoveredRowKey); row && *row == before)
    f.row_hovered_before = before;
  // Removed so that only a row hovered in the coming frame writes it again.
  state.widget_memory.remove<uint32_t>(kHoveredRowKey);
  return f;
}

void layer_row(AppState& state, const LayerRowFrame& frame, const doc::Document& document,
               const doc::Layer& layer, uint64_t depth, LayerRowFlags flags, PendingCommands& pending) {
  // 1. Space.
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  const float height = frame.compact ? kCompactHeight : kRoomyHeight;
  const ImVec2 pos = window->DC.CursorPos;
  const float width = std::max(ImGui::GetContentRegionAvail().x, 1.0f);
  const RectF r{pos.x, pos.y, pos.x + width, pos.y + height};
  ImGui::ItemSize(v2(width, height));
  const bool visible = overlaps(r, frame.visible);
  const ImGuiIO& io = ImGui::GetIO();
  const ImVec2 pointer = io.MousePos;
  // False when the toolkit has no pointer position; the drag label and the drop mark are then left
  // out.
  const bool pointer_known = ImGui::IsMousePosValid(&pointer);

  // 2. Drag and drop. A row scrolled out of the list is no drop target, even under a pointer that is
  // over the panel's other parts.
  const RowColors c = row_colors(theme_palette());
  const ImGuiID id = kept_item_id(&layer.id, sizeof layer.id, frame.row_seed);
  RowHit hit;
  // A row out of view adds no item, so its hit stays all false and the click handling below does
  // nothing for it.
  if (visible) hit = row_interaction(r, id, frame.row_hovered_before);
  if (hit.hovered) state.widget_memory.store<uint32_t>(kHoveredRowKey, id);
  std::optional<uint64_t> drag = frame.drag;
  // Turns a press that has moved far enough into a stored drag. This comes before the early
  // return, so it also works when the pressed row has scrolled out of view. Rows drawn earlier in
  // this frame still see the old `frame.drag` and learn of it in the next one.
  if (frame.dragging_press == layer.id && drag != layer.id) {
    state.widget_memory.store<uint64_t>(kLayerDragKey, layer.id);
    drag = layer.id;
  }
  if (drag && *drag == layer.id) {
    if (pointer_known) drag_label(layer, pointer, c);
  } else if (drag && pointer_known && visible && inside(r, pointer) && inside(frame.visible, pointer)) {
    // How far down the row the pointer is, from 0 to 1. On a 46-point group row, 10 points down
    // (0.22) is "above", 23 (0.5) is "into" and 40 (0.87) is "below". Other layers are split at
    // the middle, with exactly 0.5 counting as "below".
    const float f = (pointer.y - r.y0) / std::max(r.y1 - r.y0, 1.0f);
    const char* where = layer.is_group() && f >= 0.3f && f < 0.7f ? "into" : f < 0.5f ? "above" : "below";
    ImDrawList* dl = window->DrawList;
    const ImU32 accent = toolkit_colour(c.accent);
    // The first letter is enough to tell "into", "above" and "below" apart.
    if (where[0] == 'i')
      dl->AddRect(v2(r.x0 + 2, r.y0 + 2), v2(r.x1 - 2, r.y1 - 2), accent, radius_of(c.small_radius), 0, 2);
    else if (where[0] == 'a')
      dl->AddLine(v2(r.x0, r.y0 + 1), v2(r.x1, r.y0 + 1), accent, 2);
    else
      dl->AddLine(v2(r.x0, r.y1 - 1), v2(r.x1, r.y1 - 1), accent, 2);
    // Reached only by the row under the pointer, and not by the dragged row itself, so letting a
    // layer go over its own row moves nothing.
    if (frame.released)
      pending.emplace_back("layer.moveTo", json{{"layer", *drag}, {"target", layer.id}, {"position", where}});
  }

  // 3–4. What cannot be seen stops here; the space stays taken, so the scroll range holds.
  if (!visible && !layer.is_group() && frame.context_layer != layer.id && frame.rename_layer != layer.id)
    return;

  const bool compact = frame.compact;
  const float cy = (r.y0 + r.y1) / 2;
  const bool background = doc::is_background_layer(document.layers, layer);
  // Recorded when the press begins, because the keys may be let go before the click completes. The
  // click time lets `begin_layer_rows` match this record with the button still held. Ctrl and
  // Super both count as Cmd.
  if (hit.activated) {
    state.widget_memory.store(kPressKey, RowPress{layer.id, io.KeyAlt, io.KeyShift, io.KeyCtrl || io.KeySuper,
                                                  io.MouseClickedTime[0]});
  }
  // One point wider than the row so that its outlines are not cut, and still limited by the list's
  // own clip. Nothing may return between here and the PopClipRect below.
  ImGui::PushClipRect(v2(r.x0 - 1, r.y0 - 1), v2(r.x1 + 1, r.y1 + 1), true);
  ImDrawList* dl = window->DrawList;

  // 5. Cursor, background, eye.
  const bool alt_alone = io.KeyAlt && !io.KeyShift && !io.KeyCtrl && !io.KeySuper;
  // The hand announces the clipping mask that a click with Alt alone makes or releases. It follows
  // the keys held now, while the click itself goes by those at the press.
  if (hit.hovered && alt_alone && !background) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
  if (compact) {
    if (flags.selected)
      dl->AddRectFilled(v2(r.x0, r.y0), v2(r.x1, r.y1), toolkit_colour(c.selected));
    else if (hit.hovered)
      dl->AddRectFilled(v2(r.x0, r.y0), v2(r.x1, r.y1), toolkit_colour(half(c.highlight)));
    // The line falls between the eye, which ends at 28, and the content, which starts at 34.
    dl->AddLine(v2(r.x0 + 30.5f, r.y0), v2(r.x0 + 30.5f, r.y1), toolkit_colour(c.separator), 1);
    dl->AddLine(v2(r.x0, r.y1 - 0.5f), v2(r.x1, r.y1 - 0.5f), toolkit_colour(c.separator), 1);
  } else {
    const float radius = radius_of(c.large_radius);
    if (flags.selected) {
      dl->AddRectFilled(v2(r.x0, r.y0), v2(r.x1, r.y1), toolkit_colour(c.highlight), radius);
      dl->AddRect(v2(r.x0 + 0.5f, r.y0 + 0.5f), v2(r.x1 - 0.5f, r.y1 - 0.5f), toolkit_colour(c.border),
                  radius, 0, 1);
    } else if (hit.hovered) {
      dl->AddRectFilled(v2(r.x0, r.y0), v2(r.x1, r.y1), toolkit_colour(half(c.highlight)), radius);
    }
  }
  const EyeHit eye_hit = eye(layer, r, cy, c);
  if (eye_hit.clicked)
    pending.emplace_back("layer.setProps", json{{"layer", layer.id}, {"visible", !layer.visible}});

  // 6. Layout and pieces.
  const LayerRowLayout layout = layer_row_layout(width, depth, layer, compact);
  // The left edge of the next piece, counted from the row's left: 34 plus the indentation, so 62
  // at depth 2 when there is room. The clipping arrow moves it 12 further.
  float x = r.x0 + kContentLeft + layout.indentation;
  const bool disclosure_clicked = group_disclosure(r, x, layer, pending);
  if (layer.clipped) {
    static constexpr std::string_view kClip = "\u21b3";
    ImFont* font = interface_font(InterfaceFont::Proportional);
    const float h = font->CalcTextSizeA(13, FLT_MAX, 0, kClip.data(), kClip.data() + kClip.size()).y;
    dl->AddText(font, 13, v2(x, cy - h / 2), toolkit_colour(c.faint), kClip.data(),
                kClip.data() + kClip.size());
    x += 12;
  }
  const float t = layout.thumb;
  const RectF s{x, cy - t / 2, x + t, cy + t / 2};
  layer_thumbnail(state, document, layer, s, compact, c, frame.visible);
  frame_outside(s, compact, flags.active, c);
  smart_object_badge(layer, s);
  x = s.x1 + 6;
  const MaskThumbsResult masks = draw_mask_thumbnails(state, layer, document, x, cy, t, pending);
  const auto mask_square = [&](MaskKind kind) -> const MaskThumbRect* {
    for (const MaskThumbRect& m : masks.thumbnails)
      if (m.kind == kind) return &m;
    return nullptr;
  };
  // Marks the square that edits go to: the vector mask first, then the layer mask, otherwise the
  // layer's thumbnail. A mask is marked only if the layer has that square, so a target left over
  // from another layer falls back to the thumbnail.
  if (flags.active) {
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const MaskThumbRect* vector_square = mask_square(MaskKind::VectorMask);
    const MaskThumbRect* layer_square = mask_square(MaskKind::LayerMask);
    if (vector_square && state.vector_mask_target)
      draw_target_corners(dl, vector_square->rect, c.text);
    else if (layer_square && layer_mask_targeted(state))
      draw_target_corners(dl, layer_square->rect, c.text);
    else
      draw_target_corners(dl, s, c.text);
  }
  const LayerBadges badges = draw_layer_badges(r, x, layer, !flags.effects_collapsed, pending);

  // Goes by the exact name and the transparency lock, not by `background`, and only in the roomy
  // layout.
  const bool italic = !compact && layer.name == "Background" && layer.locks.transparency;
  const InterfaceFont face = !compact && flags.selected ? InterfaceFont::Medium : InterfaceFont::Proportional;
  const float size = compact ? 12 : 13;
  const Rgba8 name_colour = layer.visible ? c.text : c.faint;
  const float limit = badges.badge_left - x;
  const bool kind_follows = !compact && doc::layer_kind(layer.content) != doc::LayerKind::Raster;
  LayerRowRecord record;
  record.badge_slots = badges.slots;
  record.layer_id = layer.id;
  record.row = r;
  record.eye = eye_hit.rect;
  record.thumbnail = s;
  record.depth = depth;
  record.shown = shown_part(r);
  // With less than 8 points between the pieces and the badges no name is drawn, and `name_shown`
  // stays false, so a double-click cannot start a rename there.
  if (limit >= 8) {
    // Kept per thread: each row's name is painted before the next row's is made.
    static thread_local ElidedLabel name;
    elided_label_galley_into(name, layer.name, face, size, name_colour, limit);
    // With a kind line below it the name moves up by 7 points; the kind line is centred 8 below
    // the row's middle.
    const float top = cy - name.height / 2 - (kind_follows ? 7 : 0);
    if (italic)
      paint_slanted_label(name, x, top);
    else
      paint_elided_label(name, x, top);
    record.name_shown = true;
    record.name = {x, top, x + name.width, top + name.height};
    if (kind_follows) {
      const ElidedLabel kind =
          elided_label_galley(layer_kind_line(layer), InterfaceFont::Proportional, 11, c.faint, limit);
      paint_elided_label(kind, x, cy + 8 - kind.height / 2);
    }
  }
  // Rows that stopped at the early return leave no record, so the list can be shorter than the
  // layers.
  push_layer_row_record(state.widget_memory, record);
  if (badges.style_menu_clicked) open_layer_row_style_menu(state, layer.id);

  // 7. Clicks, then double-clicks.
  RowPress press;
  // A press remembered for another row is ignored, which leaves a plain click without modifiers.
  if (const RowPress* p = state.widget_memory.find<RowPress>(kPressKey); p && p->layer == layer.id)
    press = *p;
  // Where the button went down, not where it came up: clicks and double-clicks are both judged by
  // the piece under that point.
  const ImVec2 at = io.MouseClickedPos[0];
  if (hit.clicked && !eye_hit.clicked && !masks.link_clicked) {
    const std::optional<MaskKind> mask = mask_thumb_kind_at(masks.thumbnails, at.x, at.y);
    const bool on_thumb = inside(grown(s, kHitGrow), at);
    const KeyMods mods{.alt = press.alt, .shift = press.shift, .command = press.cmd};
    bool done = false;
    // Cmd on a mask or on the thumbnail loads a selection and ends there. Elsewhere on the row it
    // falls through to "layer.select", where it toggles the layer.
    if (press.cmd) {
      if (mask) {
        pending.emplace_back("select.loadSelection", mask_load_selection_params(*mask, layer.id, mods));
        done = true;
      } else if (on_thumb) {
        pending.emplace_back("select.loadSelection", json{{"channel", "transparency"},
                                                          {"layer", layer.id},
                                                          {"operation", selection_operation(press)}});
        done = true;
      }
    }
    if (!done && mask && !press.cmd) {
      // Modifier clicks on a mask's square: Alt shows the layer mask alone (with Shift, over the image);
      // Shift switches the mask off or on.
      if (auto command = mask_thumbnail_click_command(layer, *mask, mods)) {
        // A switch this program does not have yet says so in the status line rather than failing there.
        if (engine::find_command_spec(state.engine, command->first))
          pending.push_back(std::move(*command));
        else
          say_status(state.ui, i18n::phrase("needs `{id}`", {{"id", i18n::name_phrase(command->first)}}), true);
        done = true;
      }
    }
    if (!done && !disclosure_clicked && !badges.arrow_clicked) {
      // Alt on the Background layer falls through and selects it like a plain click.
      if (press.alt_alone() && !background) {
        pending.emplace_back(layer.clipped ? "layer.releaseClippingMask" : "layer.createClippingMask",
                             json{{"layer", layer.id}});
      } else {
        // Cmd wins over Shift, so both held away from the squares still toggle.
        const char* mode = press.cmd ? "toggle" : press.shift ? "range" : "replace";
        // Queued ahead of the mask commands below, which are meant for the layer this one makes
        // active.
        pending.emplace_back("layer.select", json{{"layer", layer.id}, {"mode", mode}});
        const engine::DocumentSlot* slot = engine::active_slot(state.engine);
        // Read before any queued command has run, so it tells whether this layer's mask was on
        // view when the click came.
        const bool viewing_mask =
            slot && engine::active_layer_mask_view(*slot) && slot->channel_view.mask_target_layer == layer.id;
        const bool in_layer_mask = mask == MaskKind::LayerMask;
        const bool in_vector_mask = mask == MaskKind::VectorMask;
        const doc::LayerKind kind = doc::layer_kind(layer.content);
        if (viewing_mask && on_thumb)
          pending.emplace_back("view.layerMask", json{{"layer", layer.id}, {"mode", "off"}});
        if (in_vector_mask) {
          // Set at once rather than queued, unlike the target command that goes with it.
          state.selected_path = PathKey::layer();
          pending.emplace_back("ui.vectorMaskTarget", true);
        } else if (in_layer_mask ||
                   ((kind == doc::LayerKind::Adjustment || kind == doc::LayerKind::Fill) && layer.mask)) {
          // Adjustment and fill layers with a mask target it from a click almost anywhere on the
          // row, not just on the mask's square.
          pending.emplace_back("ui.maskTarget", true);
        } else if (on_thumb || !flags.active) {
          // A click on the name of the layer that is already active reaches none of these branches
          // and leaves the target as it was.
          pending.emplace_back("ui.maskTarget", false);
        }
      }
    }
  }
  // Acts on the second press itself, without waiting for the release.
  if (hit.activated && ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left) && !eye_hit.clicked &&
      !disclosure_clicked && !badges.arrow_clicked) {
    const doc::LayerKind kind = doc::layer_kind(layer.content);
    if (background) {
      pending.emplace_back("layer.new.layerFromBackground", json::object());
    } else if (record.name_shown && inside(grown(record.name, kHitGrow), at)) {
      // Starting a rename can end one in progress on another layer; the commit handed back is
      // queued so that its name is kept.
      if (auto earlier =
              begin_layer_rename(state, document.id, layer, static_cast<uint64_t>(ImGui::GetFrameCount())))
        pending.push_back(std::move(*earlier));
    } else if (!mask_thumb_kind_at(masks.thumbnails, at.x, at.y)) {
      const bool on_thumb = inside(grown(s, kHitGrow), at);
      // Smart objects open their contents and adjustments and fills their options, but only from
      // the thumbnail; a double-click elsewhere asks for the blending options. The command is
      // queued only if the menus would enable it now.
      std::string_view command = "layer.layerStyle.blendingOptions";
      if (on_thumb && kind == doc::LayerKind::Smart)
        command = "layer.smartObjects.editContents";
      else if (on_thumb && (kind == doc::LayerKind::Adjustment || kind == doc::LayerKind::Fill))
        command = "layer.layerContentOptions";
      if (command_enabled(menu_state_of(state), command)) pending.emplace_back(std::string(command), json());
    }
  }

  // 8. Rename field and context menu, in the row's own id scope.
  const RectF field{x - 3, cy - 11, std::max(badges.badge_left, x + 40), cy + 11};
  // Taken from the start of the frame, so a rename begun by the double-click above shows its field
  // in the next one.
  if (frame.rename_layer == layer.id) {
    // The field is placed over the row; the rows after it go on from the end of this one.
    const ImVec2 after = window->DC.CursorPos;
    if (auto renamed = layer_rename_field(state, field, document.id, layer.id))
      pending.push_back(std::move(*renamed));
    window->DC.CursorPos = after;
  }
  ImGui::PopClipRect();
  if (hit.hovered && !drag && pointer_secondary_clicked_or_long_touched(true)) {
    // The panel draws the one context menu for the row's layer.
    open_layer_context_menu(state, layer.id);
    // While the menu is open this keeps the row past the early return, even when it is scrolled
    // out of view.
    state.widget_memory.store<uint64_t>(kContextLayerKey, layer.id);
  }
}

}  // namespace qv::ui
