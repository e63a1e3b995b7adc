// The Layer Style dialog's effect list: rows painted at fixed offsets over one hit area each, the
// switch and the two instance buttons hit-tested inside the row.
#include "ui/dialogs/layer_style/effect_list.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <array>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "i18n/i18n.hpp"
#include "ui/dialogs/layer_style/layer_style.hpp"
#include "ui/dock/panels.hpp"
#include "ui/toolkit/fonts.hpp"
#include "ui/toolkit/named_rects.hpp"

namespace qv::ui {

using nlohmann::json;

namespace {

// Lays the effects out as fixed-size rows and turns clicks into edits of the dialog's field map.
// Each row hit-tests its buttons, then its switch, then its whole area, and is painted from state
// read before the click is applied, so an edit shows on the next frame. Switch and selection
// clicks write to the map at once, while an add or a delete waits until every row is drawn because
// it renumbers the instances the loop walks. Renumbering carries an instance's "on:", "p:" and
// "o:" entries together and keeps the "n:" count in step, which the plan of commands relies on.
constexpr float kCheckInset = 6, kCheckSide = 14, kButtonSide = 18, kAddFromRight = 32, kDeleteFromRight = 12;
// The switch ends at 6 + 14 = 20 points, so a label at 28 leaves a gap of 8. With 6 points above
// and below, the switch also fills the 26-point row exactly.
constexpr float kLabelLeft = 28, kLabelSize = 12.5f, kSignHalf = 4.5f, kSignWidth = 1.6f;

ImVec2 v2(float x, float y) { return ImVec2(x, y); }

struct Hit {
  bool hovered = false, clicked = false;
};

// A hit area that takes no room in the layout: the row under it has already been allocated.
Hit hit_area(ImGuiID id, const RectF& r) {
  const ImRect bb(v2(r.x0, r.y0), v2(r.x1, r.y1));
  Hit h;
  // ItemAdd refuses an area that is clipped away, and the empty Hit then reports neither hover nor
  // click.
  if (!ImGui::ItemAdd(bb, id, nullptr, ImGuiItemFlags_NoNav)) return h;
  bool held = false;
  h.clicked = ImGui::ButtonBehavior(bb, id, &h.hovered, &held);
  return h;
}

// The salt gives the controls of one row different ids for the same key; the row itself uses the
// key unsalted. The range form of GetID needs no terminating zero.
ImGuiID pair_id(const char* salt, std::string_view key) {
  ImGui::PushID(salt);
  const ImGuiID id = ImGui::GetID(key.data(), key.data() + key.size());
  ImGui::PopID();
  return id;
}

RectF centred_square(float cx, float cy, float side) {
  return {cx - side / 2, cy - side / 2, cx + side / 2, cy + side / 2};
}

std::string noted(std::string_view prefix, std::string_view key) {
  std::string s(prefix);
  s += key;
  return s;
}

// A missing entry or one of another type counts as off, since get<bool> throws on anything but a
// boolean.
bool bool_entry(const json& fields, const std::string& key) {
  const auto it = fields.find(key);
  return it != fields.end() && it->is_boolean() && it->get<bool>();
}

// Moves the entry under `from` to `to` (removing `to` when `from` is missing and `clear_missing`).
void move_entry(json& fields, const std::string& from, const std::string& to, bool clear_missing) {
  const auto it = fields.find(from);
  if (it == fields.end()) {
    // Matters when instances move down: an instance the user added has no "o:", and without this
    // erase it would inherit the "o:" of the one it replaces and be taken for that layer effect.
    if (clear_missing) fields.erase(to);
    return;
  }
  // The value is taken out first because erase destroys the element the iterator points to.
  json v = std::move(*it);
  fields.erase(it);
  fields[to] = std::move(v);
}

// An instance moves with its switch, its parameters and the layer effect it came from.
constexpr std::array<std::string_view, 3> kInstancePrefixes{"on:", "p:", "o:"};

// The add or delete a frame asks for. The effect's name is owned here, so it stays valid after the
// row loop.
struct ListAction {
  bool add = false;
  std::string effect;
  uint64_t instance = 1;
};

}  // namespace

// Filled by position, so the order must follow the members of LayerStyleListColors: the palette's
// hover_fill becomes item_fill and its chrome_highlight becomes list_selected_fill.
LayerStyleListColors layer_style_list_colors(const ThemePalette& p) {
  return {p.hover_fill, p.text,          p.text_secondary, p.text_faint, p.accent, p.chrome_highlight,
          p.corner_radius, compact_layout(p.index)};
}

// Governs the buttons alone. A layer that holds two effects of another kind still gets two rows,
// without add or delete, and the add and delete functions do not ask this themselves.
bool effect_allows_instances(std::string_view effect) {
  return effect == "stroke" || effect == "innerShadow" || effect == "colorOverlay" || effect == "gradientOverlay" ||
         effect == "dropShadow";
}

void add_effect_instance(json& fields, std::string_view effect, uint64_t k) {
  if (!fields.is_object()) return;
  const uint64_t n = effect_instance_count(fields, effect);
  if (n >= kMaxEffectInstances || k < 1 || k > n) return;
  // Runs from the top so that each target has been vacated before it is filled. With three
  // instances and k = 1, 3 moves to 4, then 2 to 3, which leaves 2 free for the copy.
  for (uint64_t m = n; m >= k + 1; --m)
    for (std::string_view prefix : kInstancePrefixes)
      move_entry(fields, noted(prefix, effect_instance_name(effect, m)), noted(prefix, effect_instance_name(effect, m + 1)),
                 false);
  const std::string copied = effect_instance_name(effect, k + 1);
  const auto source = fields.find("p:" + effect_instance_name(effect, k));
  // Instance k is not touched by the shift, so its parameters can still be read under the old
  // name; when they are missing, the copy starts from the kind's defaults.
  json params = source != fields.end() ? *source : default_effect_fields(effect);
  fields["p:" + copied] = std::move(params);
  // No "o:" is written for the copy, which is how the plan recognises it as a new effect to add.
  fields["on:" + copied] = true;
  fields["n:" + std::string(effect)] = n + 1;
  fields["selected"] = copied;
}

void delete_effect_instance(json& fields, std::string_view effect, uint64_t k) {
  if (!fields.is_object()) return;
  const uint64_t n = effect_instance_count(fields, effect);
  if (n < 2 || k < 1 || k > n) return;
  // Runs upwards, the reverse of adding. With four instances and k = 2, 3 moves to 2 and 4 to 3,
  // and the move itself empties slot 4.
  for (uint64_t j = k; j + 1 <= n; ++j)
    for (std::string_view prefix : kInstancePrefixes)
      move_entry(fields, noted(prefix, effect_instance_name(effect, j + 1)), noted(prefix, effect_instance_name(effect, j)),
                 true);
  // Deleting the last instance moves nothing over it: its entries go, so the record holds no instance
  // past the count for a later add to pick up.
  if (k == n)
    for (std::string_view prefix : kInstancePrefixes) fields.erase(noted(prefix, effect_instance_name(effect, n)));
  fields["n:" + std::string(effect)] = n - 1;
  // Deleting 3 selects 2; deleting 1 or 2 selects 1. Since k is at least 1, k - 1 cannot wrap
  // around.
  fields["selected"] = effect_instance_name(effect, k - 1 >= 2 ? k - 1 : 1);
}

void layer_style_effect_list(const LayerStyleListColors& c, std::string_view selected, json& fields) {
  if (!fields.is_object()) return;
  ImDrawList* dl = ImGui::GetWindowDrawList();
  ImFont* font = interface_font(InterfaceFont::Proportional);
  // Without vertical spacing the rows touch, so the pointer meets no dead strip between them. The
  // matching pop is after the loop, so a return added in between would leave the style stack
  // unbalanced.
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, v2(ImGui::GetStyle().ItemSpacing.x, 0));
  const std::string_view styles = i18n::tr("Styles");
  ImGui::PushStyleColor(ImGuiCol_Text, toolkit_colour(c.text_faint));
  ImGui::TextUnformatted(styles.data(), styles.data() + styles.size());
  ImGui::PopStyleColor();

  // "Blending Options": a label that reacts to clicks, with no fill of its own.
  const std::string_view blending = i18n::tr("Blending Options");
  const ImVec2 bsize = ImGui::CalcTextSize(blending.data(), blending.data() + blending.size());
  const ImVec2 bat = ImGui::GetCursorScreenPos();
  ImGui::ItemSize(bsize);
  const RectF brect{bat.x, bat.y, bat.x + bsize.x, bat.y + bsize.y};
  const Hit bhit = hit_area(ImGui::GetID("fx-blending"), brect);
  dl->AddText(bat, toolkit_colour(selected == "blendingOptions" ? c.text_primary : c.text_secondary), blending.data(),
              blending.data() + blending.size());
  note_widget_rect("qv-fx-row:blendingOptions", brect);
  if (bhit.clicked) fields["selected"] = "blendingOptions";
  ImGui::Dummy(v2(0, 4));

  const Rgba8 hover_fill = scale_color(c.item_fill, 0.5f);
  // A fully transparent list_selected_fill would leave the selected row unmarked, so item_fill
  // stands in for it.
  const Rgba8 selected_fill = c.flat_lists && c.list_selected_fill.a != 0 ? c.list_selected_fill : c.item_fill;
  const ImRect clip = ImGui::GetCurrentWindow()->ClipRect;
  const ImVec2 mouse = ImGui::GetIO().MousePos;
  std::optional<ListAction> action;
  for (const EffectKindRow& kind : layer_style_effect_kinds()) {
    const uint64_t count = effect_instance_count(fields, kind.key);
    const bool several = effect_allows_instances(kind.key);
    const std::string_view name = i18n::tr(kind.label);
    for (uint64_t i = 1; i <= count; ++i) {
      // The row's names are written into buffers kept from frame to frame: the list is drawn on every
      // frame the dialog shows.
      static thread_local std::string key, note, on_key, label;
      effect_instance_name_into(key, kind.key, i);
      const ImVec2 at = ImGui::GetCursorScreenPos();
      const RectF row{at.x, at.y, at.x + kEffectListWidth, at.y + kEffectRowHeight};
      const float cy = (row.y0 + row.y1) / 2;
      // The buttons and the switch are offered the pointer before the row, so a press on one of them
      // is theirs alone.
      Hit add, del;
      RectF add_rect, del_rect;
      if (several && count < kMaxEffectInstances) {
        // The two buttons are 18 wide with centres 32 and 12 from the right edge. They cover 41 to
        // 23 and 21 to 3, so their hit areas stay 2 points apart.
        add_rect = centred_square(row.x1 - kAddFromRight, cy, kButtonSide);
        add = hit_area(pair_id("fxplus", key), add_rect);
        if (add.hovered) ImGui::SetTooltip("%s", std::string(i18n::tr("Add another instance of this effect")).c_str());
        note_widget_rect(join_id(note, {"qv-fx-add:", key}), add_rect);
      }
      if (several && count >= 2) {
        del_rect = centred_square(row.x1 - kDeleteFromRight, cy, kButtonSide);
        del = hit_area(pair_id("fxminus", key), del_rect);
        if (del.hovered) ImGui::SetTooltip("%s", std::string(i18n::tr("Delete this effect")).c_str());
        note_widget_rect(join_id(note, {"qv-fx-delete:", key}), del_rect);
      }
      const RectF check{row.x0 + kCheckInset, row.y0 + kCheckInset, row.x0 + kCheckInset + kCheckSide,
                        row.y0 + kCheckInset + kCheckSide};
      const Hit box = hit_area(pair_id("fxcb", key), check);
      // Moves the layout cursor on by one row. The hit areas use rectangles computed from the
      // position read earlier, so this does not shift them.
      ImGui::ItemSize(v2(kEffectListWidth, kEffectRowHeight));
      const Hit body = hit_area(ImGui::GetID(key.data(), key.data() + key.size()), row);
      note_widget_rect(join_id(note, {"qv-fx-row:", key}), row);
      note_widget_rect(join_id(note, {"qv-fx-on:", key}), check);

      const bool is_selected = key == selected;
      // Tested on the raw pointer because body.hovered is false while the pointer is over a button
      // or the switch, yet the row's signs should stay lit. The clip keeps a scrolled-out part
      // from counting, and the half-open bounds give a shared edge to one row.
      const bool inside = mouse.x >= std::max(row.x0, clip.Min.x) && mouse.x < std::min(row.x1, clip.Max.x) &&
                          mouse.y >= std::max(row.y0, clip.Min.y) && mouse.y < std::min(row.y1, clip.Max.y);
      const bool active = body.hovered || is_selected || inside;
      const auto radius = static_cast<float>(std::lround(c.corner_radius));
      if (is_selected)
        dl->AddRectFilled(v2(row.x0, row.y0), v2(row.x1, row.y1), toolkit_colour(selected_fill), radius);
      else if (body.hovered)
        dl->AddRectFilled(v2(row.x0, row.y0), v2(row.x1, row.y1), toolkit_colour(hover_fill), radius);
      (void)join_id(on_key, {"on:", key});
      const bool on = bool_entry(fields, on_key);

      if (several && count < kMaxEffectInstances) {
        const float x = (add_rect.x0 + add_rect.x1) / 2, y = cy;
        const ImU32 col = toolkit_colour(add.hovered ? c.accent : active ? c.text_secondary : c.text_faint);
        dl->AddLine(v2(x - kSignHalf, y), v2(x + kSignHalf, y), col, kSignWidth);
        dl->AddLine(v2(x, y - kSignHalf), v2(x, y + kSignHalf), col, kSignWidth);
      }
      // The minus sign shows just on an active row, while the plus sign is drawn on every row that
      // can add and merely changes colour.
      if (several && count >= 2 && (del.hovered || active)) {
        const float x = (del_rect.x0 + del_rect.x1) / 2;
        dl->AddLine(v2(x - kSignHalf, cy), v2(x + kSignHalf, cy), toolkit_colour(del.hovered ? c.accent : c.text_secondary),
                    kSignWidth);
      }
      if (add.clicked) action = ListAction{true, std::string(kind.key), i};
      if (del.clicked) action = ListAction{false, std::string(kind.key), i};

      if (on) {
        const float ccx = (check.x0 + check.x1) / 2, ccy = (check.y0 + check.y1) / 2;
        dl->AddRectFilled(v2(check.x0, check.y0), v2(check.x1, check.y1), toolkit_colour(c.accent), 2);
        // Within the 14-point box the tick runs from (3, 7.5) down to (6, 10.5) and up to (11,
        // 3.5).
        dl->AddLine(v2(check.x0 + 3, ccy + 0.5f), v2(ccx - 1, check.y1 - 3.5f), IM_COL32_WHITE, 1.8f);
        dl->AddLine(v2(ccx - 1, check.y1 - 3.5f), v2(check.x1 - 3, check.y0 + 3.5f), IM_COL32_WHITE, 1.8f);
      } else {
        dl->AddRect(v2(check.x0, check.y0), v2(check.x1, check.y1), toolkit_colour(c.text_faint), 2, 0, 1.5f);
      }

      label.assign(name);
      // The number appears on all rows of a kind once there are two, so the first reads "Stroke
      // 1". A 64-bit number has at most 20 digits, so the 24-character buffer cannot overflow.
      if (count >= 2) {
        std::array<char, 24> digits{};
        label += ' ';
        label.append(digits.data(), std::to_chars(digits.data(), digits.data() + digits.size(), i).ptr);
      }
      const ImVec2 ts = font->CalcTextSizeA(kLabelSize, FLT_MAX, 0, label.data(), label.data() + label.size());
      dl->AddText(font, kLabelSize, v2(row.x0 + kLabelLeft, cy - ts.y / 2),
                  toolkit_colour(is_selected || on ? c.text_primary : c.text_secondary), label.data(),
                  label.data() + label.size());

      // An add or delete chooses the selection itself when it is carried out below, so the row
      // must not write its own here.
      if (add.clicked || del.clicked) continue;
      if (box.clicked) {
        // The switch flips the state, whereas a click on the row can just turn it on, so selecting
        // an effect that is already on does not switch it off.
        fields["on:" + key] = !on;
        fields["selected"] = key;
      } else if (body.clicked) {
        fields["selected"] = key;
        fields["on:" + key] = true;  // choosing an effect turns it on
      }
    }
  }
  ImGui::PopStyleVar();
  // Carried out after the loop, when no row still depends on the old count and numbering.
  if (action) {
    if (action->add) add_effect_instance(fields, action->effect, action->instance);
    else delete_effect_instance(fields, action->effect, action->instance);
  }
}

}  // namespace qv::ui
