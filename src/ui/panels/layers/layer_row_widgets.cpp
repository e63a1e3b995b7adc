/*
 * Places and draws the badges at the right end of a layer row, draws a group's arrow, and runs the
 * inline rename of a layer's name. For badges, text widths are measured first, a layout step turns
 * them into slots from right to left, and drawing then walks those slots and tests them for
 * clicks. A clicked arrow appends a command to the caller's pending list and changes nothing
 * itself. The rename is one record in widget memory, shared by the functions that begin, show,
 * check and finish it, and the resulting command is returned for the caller to run.
 */
#include "ui/panels/layers/layer_row_widgets.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "color/blend.hpp"
#include "engine/engine.hpp"
#include "i18n/i18n.hpp"
#include "ui/menus/shortcuts.hpp"
#include "ui/state/app_state.hpp"
#include "ui/toolkit/icons.hpp"
#include "ui/toolkit/named_rects.hpp"
#include "ui/toolkit/widget_state.hpp"

namespace qv::ui {

namespace {

constexpr uint64_t kLayerRenameKey = 0x6c61796572656e6dull;  // "layerenm": one rename for the application
constexpr float kLockWidth = 14, kArrowWidth = 10, kLinkWidth = 14, kBadgeGap = 4, kRightInset = 10;
constexpr float kNameRoom = 64, kBadgeIcon = 12, kFxSize = 11, kBlendSize = 10.5f;

ImVec2 v2(float x, float y) {
  return ImVec2(x, y);
}

// Both flags stay false when the area is clipped away or ImGui rejects the item, so callers can
// read them without checking visibility.
struct Hit {
  bool hovered = false, clicked = false;
};

// A click-sensitive area over `r`, cut to the window's visible part, with an id from the window's id,
// a salt and the layer: the arrows of different rows never share one.
Hit hit_area(RectF r, std::string_view salt, uint64_t layer) {
  ImGuiWindow* w = ImGui::GetCurrentWindow();
  ImRect bb(v2(r.x0, r.y0), v2(r.x1, r.y1));
  // ClipWithFull clamps both corners, so an area wholly outside the clip rectangle collapses to
  // zero size and the test below drops it before an item is added.
  bb.ClipWithFull(w->ClipRect);
  Hit h;
  if (bb.GetWidth() <= 0 || bb.GetHeight() <= 0) return h;
  // The salt keeps apart areas of one row that share a layer id, such as "fx-badge" and
  // "fx-disclosure". Its end is passed because a string_view need not be null-terminated.
  const ImGuiID id = kept_item_id(&layer, sizeof layer, w->GetID(salt.data(), salt.data() + salt.size()));
  if (!ImGui::ItemAdd(bb, id)) return h;
  bool held = false;
  h.clicked = ImGui::ButtonBehavior(bb, id, &h.hovered, &held);
  return h;
}

void filled_triangle(ImVec2 a, ImVec2 b, ImVec2 c, Rgba8 colour) {
  ImGui::GetWindowDrawList()->AddTriangleFilled(a, b, c, toolkit_colour(colour));
}

std::string alt_tooltip(std::string_view text) {
  const std::string key = display_shortcut("Alt");
  return i18n::tr_format(text, {{"key", key}});
}

bool has_lock_badge(const doc::Layer& l) {
  return l.locks.transparency || l.locks.position || l.locks.all;
}

}  // namespace

// ---------------------------------------------------------------- badges

LayerBadgeLayout layout_layer_badges(RectF row, float name_left, const doc::Layer& layer, float fx_width,
                                     float blend_width) {
  // Slots are filled from the right edge leftwards. With row.x1 = 300, a lock and effects whose
  // text is 12 wide, the lock takes 276 to 290, the arrow 262 to 272 and the text 249 to 261,
  // which leaves badge_left at 245.
  LayerBadgeLayout out;
  float cursor = row.x1 - kRightInset;
  bool after_arrow = false;
  const auto place = [&](LayerBadgeKind kind, float width) {
    const float w = std::max(width, 0.0f);
    // The gap goes before every badge but the first. The effects text sits one point from its
    // arrow instead of four, so the two read as one badge.
    if (out.slots.count > 0) cursor -= (kind == LayerBadgeKind::EffectsText && after_arrow) ? 1 : kBadgeGap;
    // Nothing checks the index here: up to five slots are filled, one for each kind, so `items`
    // needs room for five. The slot keeps the width as given, while its rectangle uses the clamped
    // one.
    out.slots.items[out.slots.count++] = {kind, width, RectF{cursor - w, row.y0, cursor, row.y1}};
    cursor -= w;
    after_arrow = kind == LayerBadgeKind::EffectsArrow;
  };
  if (has_lock_badge(layer)) place(LayerBadgeKind::Lock, kLockWidth);
  if (!layer.effects.items.empty()) {
    place(LayerBadgeKind::EffectsArrow, kArrowWidth);
    place(LayerBadgeKind::EffectsText, fx_width);
  }
  if (layer.link_group) place(LayerBadgeKind::Link, kLinkWidth);
  if (layer.blend != color::BlendMode::PassThrough && layer.blend != color::BlendMode::Normal) {
    // Works out where `place` would put the left edge, before committing to it. With the cursor at
    // 290, no other badge and a width of 40, left is 250: a name starting at 180 keeps 66 points
    // and the badge is shown, one starting at 190 would keep 56 and it is not.
    const float left = cursor - (out.slots.count > 0 ? kBadgeGap : 0) - std::max(blend_width, 0.0f);
    // The name keeps its 64 points: the blend mode is the first badge to go.
    if (left - kBadgeGap - name_left >= kNameRoom) place(LayerBadgeKind::BlendMode, blend_width);
  }
  // The last slot filled is the leftmost, so its left edge less a gap bounds the name. Without
  // badges only the right inset is kept free.
  out.badge_left =
      out.slots.count > 0 ? out.slots.items[out.slots.count - 1].rect.x0 - kBadgeGap : row.x1 - kRightInset;
  return out;
}

LayerBadges draw_layer_badges(RectF row, float name_left, const doc::Layer& layer, bool effects_expanded,
                              PendingCommands& pending) {
  const ThemePalette& p = theme_palette();
  static constexpr std::string_view kFx = "fx";
  const bool blended =
      layer.blend != color::BlendMode::PassThrough && layer.blend != color::BlendMode::Normal;
  const std::string_view blend_name =
      blended ? i18n::tr(color::blend_mode_display_name(static_cast<size_t>(layer.blend)))
              : std::string_view{};
  // Both texts are measured with the font and size they are drawn with below; measuring with
  // others would make the slots miss the glyphs.
  const float fx_width =
      layer.effects.items.empty() ? 0 : sized_text_width(InterfaceFont::SemiBold, kFxSize, kFx);
  const float blend_width =
      blended ? sized_text_width(InterfaceFont::Proportional, kBlendSize, blend_name) : 0;
  const LayerBadgeLayout layout = layout_layer_badges(row, name_left, layer, fx_width, blend_width);
  LayerBadges out{layout.slots, layout.badge_left, false};
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const float cy = (row.y0 + row.y1) / 2;
  for (const LayerBadgeSlot& s : layout.slots) {
    const float cx = (s.rect.x0 + s.rect.x1) / 2;
    switch (s.kind) {
      case LayerBadgeKind::Lock:
      case LayerBadgeKind::Link:
        paint_icon(s.kind == LayerBadgeKind::Lock ? "lock" : "link", cx - kBadgeIcon / 2, cy - kBadgeIcon / 2,
                   kBadgeIcon, p.text_faint);
        break;
      case LayerBadgeKind::EffectsText: {
        ImFont* font = interface_font(InterfaceFont::SemiBold);
        // AddText takes the top left corner, so half the measured height is subtracted to centre
        // the text on the row.
        const float h = font->CalcTextSizeA(kFxSize, FLT_MAX, 0, kFx.data(), kFx.data() + kFx.size()).y;
        dl->AddText(font, kFxSize, v2(s.rect.x0, cy - h / 2), toolkit_colour(p.text_secondary), kFx.data(),
                    kFx.data() + kFx.size());
        thread_local std::string salt;
        // The full slot is recorded, while the hit area on the next line is cut to the window's
        // clip rectangle.
        note_widget_rect(numbered_id(salt, "qv-layer-fx.", layer.id), s.rect);
        out.style_menu_clicked = hit_area(s.rect, "fx-badge", layer.id).clicked;
        break;
      }
      case LayerBadgeKind::BlendMode: {
        ImFont* font = interface_font(InterfaceFont::Proportional);
        const float h = font->CalcTextSizeA(kBlendSize, FLT_MAX, 0, blend_name.data(),
                                            blend_name.data() + blend_name.size())
                            .y;
        dl->AddText(font, kBlendSize, v2(s.rect.x0, cy - h / 2), toolkit_colour(p.text_faint),
                    blend_name.data(), blend_name.data() + blend_name.size());
        break;
      }
      case LayerBadgeKind::EffectsArrow: {
        // The hit test comes before the painting because the fill depends on the hover.
        const Hit hit = hit_area(s.rect, "fx-disclosure", layer.id);
        const Rgba8 fill = hit.hovered ? p.text : p.text_muted;
        if (effects_expanded)
          filled_triangle(v2(cx - 3, cy - 1.8f), v2(cx + 3, cy - 1.8f), v2(cx, cy + 1.8f), fill);
        else
          filled_triangle(v2(cx - 1.8f, cy - 3), v2(cx + 1.8f, cy), v2(cx - 1.8f, cy + 3), fill);
        if (hit.hovered)
          ImGui::SetTooltip(
              "%s", alt_tooltip(effects_expanded ? "Hide the layer's effects  ({key}-click: all layers)"
                                                 : "Show the layer's effects  ({key}-click: all layers)")
                        .c_str());
        if (hit.clicked) {
          out.arrow_clicked = true;
          // Sends the opposite of the state drawn, for this layer or, with Alt held, with `all`
          // set. The arrow turns only once the caller passes a changed `effects_expanded`.
          pending.emplace_back("layer.setEffectsExpanded", nlohmann::json{{"layer", layer.id},
                                                                          {"expanded", !effects_expanded},
                                                                          {"all", ImGui::GetIO().KeyAlt}});
        }
        break;
      }
    }
  }
  return out;
}

// Returns true only when a command was appended; false covers both a layer that is no group and an
// arrow not clicked. For a group at x = 20 the hit area spans 18 to 34, the arrow is centred on 26
// and x leaves as 34.
bool group_disclosure(RectF row, float& x, const doc::Layer& layer, PendingCommands& pending) {
  const doc::GroupContent* group = layer.group();
  if (!group) return false;
  const Hit hit = hit_area(RectF{x - 2, row.y0, x + 14, row.y1}, "disclosure", layer.id);
  const ThemePalette& p = theme_palette();
  const Rgba8 fill = hit.hovered ? p.text : p.text_muted;
  const float cx = x + 6, cy = (row.y0 + row.y1) / 2;
  if (group->expanded)
    filled_triangle(v2(cx - 3.5f, cy - 2.1f), v2(cx + 3.5f, cy - 2.1f), v2(cx, cy + 2.1f), fill);
  else
    filled_triangle(v2(cx - 2.1f, cy - 3.5f), v2(cx + 2.1f, cy), v2(cx - 2.1f, cy + 3.5f), fill);
  // Moves on only after the hit area and the centre were taken from the old x, and before the
  // return for an unclicked arrow, so what follows does not shift with clicks.
  x += 14;
  if (hit.hovered)
    ImGui::SetTooltip("%s", alt_tooltip(group->expanded ? "Collapse group  ({key}-click: all groups)"
                                                        : "Expand group  ({key}-click: all groups)")
                                .c_str());
  if (!hit.clicked) return false;
  pending.emplace_back(
      "layer.setExpanded",
      nlohmann::json{{"layer", layer.id}, {"expanded", !group->expanded}, {"all", ImGui::GetIO().KeyAlt}});
  return true;
}

// ---------------------------------------------------------------- rename

void store_layer_rename(WidgetMemory& memory, std::optional<LayerRenameState> rename) {
  // With a single key, storing replaces whatever rename was there without committing it;
  // begin_layer_rename therefore finishes the earlier one first.
  if (rename)
    memory.store(kLayerRenameKey, std::move(*rename));
  else
    memory.remove<LayerRenameState>(kLayerRenameKey);
}

const LayerRenameState* current_layer_rename(const WidgetMemory& memory) {
  return memory.find<LayerRenameState>(kLayerRenameKey);
}

std::optional<LayerCommand> layer_rename_command(const LayerRenameState& rename,
                                                 std::optional<uint64_t> active_document) {
  // The command names a layer but no document, so it is made only while the rename's own document
  // is active. An empty optional differs from every id, so having no active document also yields
  // nothing.
  if (active_document != rename.document_id) return std::nullopt;
  std::optional<std::string> name = edited_name(rename.edit.text, rename.edit.old_name);
  if (!name) return std::nullopt;
  return LayerCommand{"layer.setProps", nlohmann::json{{"layer", rename.layer_id}, {"name", std::move(*name)}}};
}

namespace {

std::optional<uint64_t> active_document_id(const AppState& state) {
  const engine::DocumentSlot* slot = engine::active_slot(state.engine);
  if (!slot || !slot->document) return std::nullopt;
  return slot->document->id;
}

}  // namespace

std::optional<LayerCommand> begin_layer_rename(AppState& state, uint64_t document_id, const doc::Layer& layer,
                                               uint64_t frame) {
  const LayerRenameState* current = current_layer_rename(state.widget_memory);
  // Asking again for the layer already being renamed keeps the text typed so far.
  if (current && current->layer_id == layer.id && current->document_id == document_id) return std::nullopt;
  // This must precede the store: afterwards the earlier text would be overwritten, and finishing
  // would remove the new rename. The caller has to run the returned command, or the earlier name
  // is lost.
  std::optional<LayerCommand> earlier = finish_layer_rename(state, true);
  store_layer_rename(state.widget_memory,
                     LayerRenameState{begin_name_edit(layer.name, frame), layer.id, document_id});
  return earlier;
}

bool layer_rename_is_live(const WidgetMemory& memory, uint64_t document_id, uint64_t layer_id,
                          uint64_t frame) {
  const LayerRenameState* r = current_layer_rename(memory);
  // Live means shown in this frame or the one before: last shown in 41, it is live in 42 and not
  // in 43. Adding one, rather than subtracting it from `frame`, avoids wrapping at frame 0.
  return r && r->layer_id == layer_id && r->document_id == document_id && r->edit.last_shown_frame + 1 >= frame;
}

std::optional<LayerCommand> finish_layer_rename(AppState& state, bool commit) {
  const LayerRenameState* r = current_layer_rename(state.widget_memory);
  if (!r) return std::nullopt;
  // The command is built before the state is removed, since `r` points into it. The rename ends
  // even when no command results, so a second call returns nothing.
  std::optional<LayerCommand> out =
      commit ? layer_rename_command(*r, active_document_id(state)) : std::nullopt;
  store_layer_rename(state.widget_memory, std::nullopt);
  return out;
}

std::optional<LayerCommand> layer_rename_field(AppState& state, RectF field, uint64_t document_id,
                                               uint64_t layer_id) {
  // The stored state is edited in place, so typed text carries over to the next frame. An empty
  // result can mean another row's rename, one still open, a cancelled one or one that ended
  // without a command.
  LayerRenameState* r = state.widget_memory.find<LayerRenameState>(kLayerRenameKey);
  if (!r || r->layer_id != layer_id || r->document_id != document_id) return std::nullopt;
  // Tab ends the edit just as Enter does.
  const bool enter = key_pressed_this_frame(state, Key::Enter) || key_pressed_this_frame(state, Key::Tab);
  const NameEditResponse edit = name_edit_field(r->edit, field, "layer-rename-field", 12.5f,
                                                key_pressed_this_frame(state, Key::Escape), enter);
  note_widget_rect("qv-layer-rename", edit.rect);
  switch (edit.end) {
    case NameEditEnd::Open: return std::nullopt;
    case NameEditEnd::Cancelled: store_layer_rename(state.widget_memory, std::nullopt); return std::nullopt;
    case NameEditEnd::Finished: break;
  }
  // The text is checked before finish_layer_rename, which removes the state `r` points to.
  if (blank_name(r->edit.text)) show_command_failure(state, blank_name_reason());
  return finish_layer_rename(state, true);
}

}  // namespace qv::ui
