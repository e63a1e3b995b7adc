/*
 * Draws the link toggles and squares of a layer's masks with ImGui, and turns modifier clicks on
 * the squares into command names with JSON parameters. Drawing gathers the masks the layer has,
 * lays them out from left to right while moving the caller's `x`, and returns the rectangles used.
 * The hit test takes such rectangles, so a point is matched against the places of a finished
 * drawing. A toggle handles its own press while it is drawn; a click on a square is only
 * translated here, and the caller decides what to do with it. Names are built in static buffers
 * without a lock, so drawing must stay on one thread.
 */
#include "ui/panels/layers/mask_thumbs.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <array>
#include <charconv>
#include <string>
#include <string_view>

#include "doc/document.hpp"
#include "engine/catalogue.hpp"
#include "i18n/i18n.hpp"
#include "ui/dock/panels.hpp"
#include "ui/state/app_state.hpp"
#include "ui/toolkit/thumbnails.hpp"

namespace qv::ui {

namespace {

using nlohmann::json;

// What a row shows of one mask.
struct MaskFacts {
  MaskKind kind;
  bool enabled, linked;
};

std::string_view kind_key(MaskKind kind) { return kind == MaskKind::LayerMask ? "layerMask" : "vectorMask"; }

// Returns a reference to a static string, so callers can keep it and look the command up without
// building a string per row and frame.
const std::string& link_command(MaskKind kind) {
  static const std::string layer_mask = "layer.layerMask.linked", vector_mask = "layer.vectorMask.linked";
  return kind == MaskKind::LayerMask ? layer_mask : vector_mask;
}

ImVec2 v2(float x, float y) { return ImVec2(x, y); }

// "{prefix}{layer id}:{kind}" in a buffer kept from frame to frame, so that naming the same squares
// again allocates nothing.
std::string_view mask_salt(std::string& buffer, std::string_view prefix, uint64_t layer, MaskKind kind) {
  // The largest 64-bit id has 20 digits, so 24 characters always suffice. `to_chars` writes no
  // terminator, which is why the append is bounded by `end`.
  char digits[24];
  const auto [end, ec] = std::to_chars(digits, digits + sizeof digits, layer);
  // The result is a view into `buffer` and holds only until the next call with the same buffer.
  // Layer 42 with the prefix "qv-mask-thumb:" and a vector mask gives
  // "qv-mask-thumb:42:vectorMask"; the kind at the end keeps the two masks of one layer apart.
  buffer.assign(prefix);
  buffer.append(digits, ec == std::errc() ? end : digits);
  buffer.push_back(':');
  buffer.append(kind_key(kind));
  return buffer;
}

// A closed outline stroked on the path itself (the toolkit's own rectangle outline sits half a point
// inside it).
void stroke_rect(ImDrawList* dl, float x0, float y0, float x1, float y1, float radius, float width, Rgba8 colour) {
  dl->PathRect(v2(x0, y0), v2(x1, y1), radius);
  dl->PathStroke(toolkit_colour(colour), ImDrawFlags_Closed, width);
}

// The chain: two 5 × 7 links centred on x + 2, overlapping by two points around the row's centre.
void draw_chain(ImDrawList* dl, float x, float c, Rgba8 colour) {
  // With x = 10 and c = 100 both links span 9.5 to 14.5 across; the upper runs from 94 to 101 and
  // the lower from 99 to 106.
  const float left = x + 2 - 2.5f, right = x + 2 + 2.5f;
  stroke_rect(dl, left, c - 6, right, c + 1, 2, 1.2f, colour);
  stroke_rect(dl, left, c - 1, right, c + 6, 2, 1.2f, colour);
}

// The link toggle before a square: 12 points wide from x − 4, the square's height, cut to the clip.
void link_toggle(AppState& state, const doc::Layer& layer, const MaskFacts& mask, float x, float c, float edge,
                 PendingCommands& pending, MaskThumbsResult& out) {
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  ImDrawList* dl = window->DrawList;
  const ThemePalette& p = theme_palette();
  ImRect area(v2(x - 4, c - edge / 2), v2(x + 8, c + edge / 2));
  // `ClipWithFull` clamps both corners into the clip, so a toggle wholly out of view becomes a
  // flat rectangle on its edge. The size test below then adds no item for it.
  area.ClipWithFull(window->ClipRect);
  const std::string& command = link_command(mask.kind);
  static std::string buffer;
  const std::string_view salt = mask_salt(buffer, "qv-mask-link:", layer.id, mask.kind);
  bool hovered = false;
  if (area.GetWidth() > 0 && area.GetHeight() > 0) {
    // The id comes from the layer id and mask kind, not from the row's position, so a held toggle
    // keeps its identity when rows move.
    const ImGuiID id = window->GetID(salt.data(), salt.data() + salt.size());
    if (ImGui::ItemAdd(area, id)) {
      const bool registered = engine::find_command_spec(state.engine, command) != nullptr;
      bool held = false;
      // This runs for an unregistered command too, because the chain's colour needs the hover;
      // only the press is then dropped.
      const bool pressed = ImGui::ButtonBehavior(area, id, &hovered, &held);
      if (!registered) {
        needs_command_tooltip(command);
      } else {
        if (hovered)
          ImGui::SetTooltip("%s", std::string(i18n::tr(mask.linked ? "Unlink the mask from the layer"
                                                                  : "Link the mask to the layer"))
                                      .c_str());
        if (pressed) {
          // The parameter is the wanted state, not a request to flip: a linked mask sends false.
          pending.emplace_back(command, json{{"layer", layer.id}, {"linked", !mask.linked}});
          out.link_clicked = true;
        }
      }
    }
  }
  // A linked mask shows its chain at all times, an unlinked one only under the pointer, as a faint
  // hint of what a click would do.
  if (mask.linked) draw_chain(dl, x, c, hovered ? p.text : p.text_muted);
  else if (hovered) draw_chain(dl, x, c, p.text_faint);
  const RectF rect{area.Min.x, area.Min.y, std::max(area.Min.x, area.Max.x), std::max(area.Min.y, area.Max.y)};
  note_widget_rect(salt, rect);
  // Recorded even when clipped to nothing, so that entry i here and entry i of `thumbnails` belong
  // to the same mask.
  out.link_toggles.push_back({mask.kind, rect});
}

}  // namespace

MaskThumbsResult draw_mask_thumbnails(AppState& state, const doc::Layer& layer, const doc::Document& document,
                                      float& x, float centre_y, float edge, PendingCommands& pending) {
  MaskThumbsResult out;
  std::array<MaskFacts, 2> masks{};
  size_t count = 0;
  if (layer.mask) masks[count++] = {MaskKind::LayerMask, layer.mask->enabled, layer.mask->linked};
  if (layer.vector_mask) masks[count++] = {MaskKind::VectorMask, layer.vector_mask->enabled, layer.vector_mask->linked};
  // Without masks `x` stays where it was, so the row's next content takes up no gap.
  if (count == 0) return out;
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  ImDrawList* dl = window->DrawList;
  const ThemePalette& p = theme_palette();
  const bool pro = compact_layout(p.index);
  const float c = centre_y;
  for (size_t i = 0; i < count; ++i) {
    const MaskFacts& mask = masks[i];
    link_toggle(state, layer, mask, x, c, edge, pending, out);
    // From x = 100 with edge 30 the toggle covers 96 to 108, the square 110 to 140, and the next
    // mask starts from 148.
    x += 10;
    const RectF square{x, c - edge / 2, x + edge, c + edge / 2};
    const ImRect& clip = window->ClipRect;
    const bool visible = square.x1 > clip.Min.x && square.x0 < clip.Max.x && square.y1 > clip.Min.y &&
                         square.y0 < clip.Max.y;
    if (visible) {
      // Dereferencing the mask is sound because an entry exists in `masks` only when the layer had
      // that mask above.
      const gpu::gl::TextureHandle texture =
          mask.kind == MaskKind::LayerMask
              ? layer_mask_thumbnail_texture(state.thumbnails, document, layer.id, layer.mask->surface)
              : vector_mask_thumbnail_texture(state.thumbnails, document, layer.id, *layer.vector_mask);
      if (texture) premultiplied_image(texture->id(), square);
      // A disabled mask keeps its picture and gets a cross over it, inset by a point to stay off
      // the frame.
      if (!mask.enabled) {
        dl->AddLine(v2(square.x0 + 1, square.y0 + 1), v2(square.x1 - 1, square.y1 - 1), toolkit_colour(p.error), 1.5f);
        dl->AddLine(v2(square.x1 - 1, square.y0 + 1), v2(square.x0 + 1, square.y1 - 1), toolkit_colour(p.error), 1.5f);
      }
    }
    // The frame lies outside the square: a 1-point stroke centred half a point out.
    if (pro) stroke_rect(dl, square.x0 - 0.5f, square.y0 - 0.5f, square.x1 + 0.5f, square.y1 + 0.5f, 0, 1, rgb(0x141414));
    else stroke_rect(dl, square.x0 - 0.5f, square.y0 - 0.5f, square.x1 + 0.5f, square.y1 + 0.5f, 4, 1, p.control_border);
    static std::string buffer;
    // Unlike the toggle's rectangle, the square is recorded at full size, even where the clip cuts
    // it.
    note_widget_rect(mask_salt(buffer, "qv-mask-thumb:", layer.id, mask.kind), square);
    out.thumbnails.push_back({mask.kind, square});
    x += edge + 8;
  }
  return out;
}

// Edges count as inside. Neighbouring squares lie 18 points apart, so growing each by 2 leaves 14
// between them and no point matches both.
std::optional<MaskKind> mask_thumb_kind_at(std::span<const MaskThumbRect> thumbnails, float x, float y) {
  for (const MaskThumbRect& t : thumbnails)
    if (x >= t.rect.x0 - 2 && x <= t.rect.x1 + 2 && y >= t.rect.y0 - 2 && y <= t.rect.y1 + 2) return t.kind;
  return std::nullopt;
}

std::optional<std::pair<std::string, nlohmann::json>> mask_thumbnail_click_command(const doc::Layer& layer,
                                                                                   MaskKind kind,
                                                                                   const KeyMods& mods) {
  // Tested first, so that Cmd held together with Alt or Shift never yields a view or enable
  // command.
  if (mods.command) return std::nullopt;
  if (kind == MaskKind::LayerMask) {
    if (!layer.mask) return std::nullopt;
    // Alt must be tested before Shift: with both held, Shift only picks the overlay mode, and the
    // other order would switch the mask off or on instead.
    if (mods.alt)
      return std::pair{std::string("view.layerMask"),
                       json{{"layer", layer.id}, {"mode", mods.shift ? "toggleOverlay" : "toggleGray"}}};
    if (mods.shift)
      return std::pair{std::string("layer.layerMask.enabled"), json{{"layer", layer.id}, {"enabled", !layer.mask->enabled}}};
    return std::nullopt;
  }
  // A vector mask has no view of its own: Alt does nothing on it.
  if (!layer.vector_mask || mods.alt || !mods.shift) return std::nullopt;
  return std::pair{std::string("layer.vectorMask.enabled"),
                   json{{"layer", layer.id}, {"enabled", !layer.vector_mask->enabled}}};
}

nlohmann::json mask_load_selection_params(MaskKind kind, uint64_t layer_id, const KeyMods& mods) {
  // The pair is tested before either key alone; otherwise Shift with Alt would end as "add".
  const char* op = mods.shift && mods.alt ? "intersect" : mods.shift ? "add" : mods.alt ? "subtract" : "new";
  return json{{"channel", kind == MaskKind::LayerMask ? "mask" : "vectorMask"}, {"layer", layer_id}, {"operation", op}};
}

void draw_target_corners(ImDrawList* painter, RectF rect, Rgba8 colour) {
  constexpr float kGrow = 3, kArm = 6, kWidth = 1.5f;
  const float l = rect.x0 - kGrow, t = rect.y0 - kGrow, r = rect.x1 + kGrow, b = rect.y1 + kGrow;
  const ImU32 col = toolkit_colour(colour);
  struct Corner {
    float x, y, dx, dy;  // the corner and the directions of its two edges
  };
  // The directions point inwards along the edges: the bottom right corner, with -1 and -1, draws
  // its arms to the left and up.
  for (const Corner& k : {Corner{l, t, 1, 1}, Corner{r, t, -1, 1}, Corner{l, b, 1, -1}, Corner{r, b, -1, -1}}) {
    painter->AddLine(v2(k.x, k.y), v2(k.x + k.dx * kArm, k.y), col, kWidth);
    painter->AddLine(v2(k.x, k.y), v2(k.x, k.y + k.dy * kArm), col, kWidth);
  }
}

}  // namespace qv::ui
