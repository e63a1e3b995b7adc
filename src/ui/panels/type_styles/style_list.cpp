/*
 * Draws the rows of a style list and turns a frame's clicks into records for the caller.
 * style_base_params supplies the layer and range of the text being edited; on a plain click
 * style_list_rows hands them to style_apply_params, which adds the style or refuses. The
 * parameters then go into the pending slot, or the refusal's notice into the status message.
 * Nothing is kept here between frames.
 */
#include "ui/panels/type_styles/style_list.hpp"

#include <imgui.h>

#include <algorithm>
#include <cfloat>
#include <limits>

#include "i18n/i18n.hpp"
#include "ui/menus/shortcuts.hpp"
#include "ui/state/app_state.hpp"
#include "ui/toolkit/fonts.hpp"

namespace qv::ui {

namespace {

using nlohmann::json;

constexpr float kLabelLeft = 8, kLabelSize = 12;

// A range of [5, 5] is a bare caret, [3, 5] is not. A missing range, or one that is not an array
// of two, also counts as not bare, so style_apply_params lets it through.
bool bare_caret(const json& params) {
  const auto range = params.is_object() ? params.find("range") : params.end();
  return range != params.end() && range->is_array() && range->size() == 2 && json_value_eq((*range)[0], (*range)[1]);
}

}  // namespace

StyleListColors style_list_colors(const ThemePalette& p) { return {p.text, p.text_secondary, p.hover_fill, p.chrome_highlight}; }

uint64_t style_row_id(const json& style) {
  if (!style.is_object()) return 0;
  const auto id = style.find("id");
  if (id == style.end() || !id->is_number_integer()) return 0;
  // Unsigned values count as integers in the JSON library too and are read first: an id above the
  // int64 maximum would not survive the signed read below, where -1 becomes 0.
  if (id->is_number_unsigned()) return id->get<uint64_t>();
  const int64_t v = id->get<int64_t>();
  return v < 0 ? 0 : static_cast<uint64_t>(v);
}

// The view points into the string held by `style`, so it is valid only while that JSON value lives
// unchanged.
std::string_view style_row_name(const json& style) {
  if (!style.is_object()) return {};
  const auto name = style.find("name");
  return name != style.end() && name->is_string() ? std::string_view(name->get_ref<const std::string&>()) : std::string_view();
}

std::optional<json> style_apply_params(const json& base, uint64_t id, bool clear_overrides, bool has_target,
                                       bool is_paragraph, std::string& notice) {
  if (!has_target) return std::nullopt;
  // Works on a copy, so `base` can serve every row. {"layer": 3, "range": [2, 6]} with a click on
  // style 7 gains "id": 7 and, without Alt, "clearOverrides": false.
  json params = base.is_object() ? base : json::object();
  params["id"] = id;
  params["clearOverrides"] = clear_overrides;
  if (!is_paragraph && bare_caret(params)) {
    notice = std::string(i18n::deferred("Select text to apply a character style"));
    return std::nullopt;
  }
  return params;
}

void style_list_rows(const StyleListInputs& in, StyleListOutputs& out) {
  if (!in.styles || !in.styles->is_array()) return;
  const StyleListColors& c = in.colors;
  const TextStyleKind kind = in.is_paragraph ? TextStyleKind::Paragraph : TextStyleKind::Character;
  const std::string apply_id = std::string(in.prefix) + ".apply";
  ImFont* font = interface_font(InterfaceFont::Proportional);
  const ImGuiIO& io = ImGui::GetIO();
  const json empty = json::object();
  for (size_t i = 0; i < in.styles->size(); ++i) {
    const json& style = (*in.styles)[i];
    const uint64_t id = style_row_id(style);
    const std::string_view name = style_row_name(style);
    ImGui::PushID(static_cast<int>(i));
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const float width = std::max(ImGui::GetContentRegionAvail().x, 1.0f);
    const bool clicked = ImGui::InvisibleButton("##style", ImVec2(width, in.row_height));
    const bool hovered = ImGui::IsItemHovered();
    const RectF r{at.x, at.y, at.x + width, at.y + in.row_height};
    note_shown_rect("qv-type-styles-row." + std::to_string(i), r);
    // An empty `current` equals no id, so the row with id 0 is not marked by mistake.
    const bool current = in.has_target && in.current == id;
    if (ImGui::IsItemVisible()) {
      ImDrawList* dl = ImGui::GetWindowDrawList();
      if (current) dl->AddRectFilled(ImVec2(r.x0, r.y0), ImVec2(r.x1, r.y1), toolkit_colour(c.list_selected_fill));
      else if (in.highlight == id) dl->AddRectFilled(ImVec2(r.x0, r.y0), ImVec2(r.x1, r.y1), toolkit_colour(c.item_fill));
      else if (hovered)
        dl->AddRectFilled(ImVec2(r.x0, r.y0), ImVec2(r.x1, r.y1), toolkit_colour(scale_color(c.item_fill, 0.5f)));
      std::string label(name);
      if (current && in.has_override) label += "+";
      const ImVec2 e = font->CalcTextSizeA(kLabelSize, FLT_MAX, 0, label.c_str());
      dl->AddText(font, kLabelSize, ImVec2(r.x0 + kLabelLeft, (r.y0 + r.y1) / 2 - e.y / 2),
                  toolkit_colour(id == 0 ? c.text_secondary : c.text_primary), label.c_str());
    }
    // The editor holds a 32-bit id: a larger one names no style it could show.
    const bool fits = id <= std::numeric_limits<uint32_t>::max();
    const bool opens_options = id != 0 || in.is_paragraph;
    bool handled = false;
    // The button fires on release, when the count of the last press is still 2 for a double-click.
    // Its first click has already gone through the branch below; `handled` keeps the second from
    // applying the style again, even when the id does not fit.
    if (clicked && opens_options && ImGui::IsMouseReleased(ImGuiMouseButton_Left) && io.MouseClickedLastCount[0] == 2) {
      if (fits) out.style_options = TextStyleRef{kind, static_cast<uint32_t>(id)};
      handled = true;
    }
    if (clicked && !handled) {
      // Recorded before the parameters are built, so the row is reported as clicked even without a
      // target or with a refused caret.
      out.clicked = id;
      std::string notice;
      if (auto params = style_apply_params(in.base_params ? *in.base_params : empty, id, io.KeyAlt, in.has_target,
                                           in.is_paragraph, notice)) {
        if (in.apply_registered) out.pending = std::pair{apply_id, std::move(*params)};
      } else if (!notice.empty()) {
        out.status_message = std::move(notice);
        out.status_error = false;
      }
      if (out.style_options && out.style_options->kind == kind && fits) out.style_options->id = static_cast<uint32_t>(id);
    }
    if (hovered) {
      if (!in.apply_registered) {
        needs_command_tooltip(apply_id);
      } else {
        ImGui::BeginTooltip();
        const std::string tip =
            opens_options ? i18n::tr_format("Click to apply, {key}-click to clear overrides, double-click for Style Options",
                                            {{"key", display_shortcut("Alt")}})
                          : std::string(i18n::tr("No character style"));
        ImGui::TextUnformatted(tip.c_str());
        ImGui::EndTooltip();
      }
    }
    ImGui::PopID();
  }
}

json style_base_params(const AppState& state) {
  if (!state.text_edit) return json::object();
  const ActiveTextEdit& e = *state.text_edit;
  // The caret may lie before the anchor: anchor 9 and caret 4 give [4, 9]. With nothing selected
  // both ends are equal, which is what bare_caret looks for.
  return {{"layer", e.layer},
          {"range", {std::min(e.anchor, e.caret), std::max(e.anchor, e.caret)}},
          {"coalesce", e.coalesce_key}};
}

}  // namespace qv::ui
