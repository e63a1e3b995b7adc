/*
 * Draws the filter stack of a smart object as sub-rows of its layer, a header and then the
 * filters, and also supplies the filters' labels and a small badge for smart objects. One function
 * draws either kind of row: it claims the layout space, senses the eye and the row separately, and
 * reports what was clicked. Its caller turns an eye click into a queued command and a filter's
 * double click into a call of the dialog hook.
 */
#include "ui/panels/layers/smart_filter_rows.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <string_view>

#include "ui/menus/command_entry.hpp"
#include "ui/state/app_state.hpp"
#include "ui/toolkit/icons.hpp"
#include "ui/toolkit/widgets.hpp"

namespace qv::ui {

namespace {

using nlohmann::json;

// The row height must match the one the layer list uses when it reserves space for filters it does
// not draw, or the list would change length while scrolling. Three filters take 4 × 22 = 88
// points, header included.
constexpr float kRowHeight = 22, kEyeSide = 18, kEyeLeft = 6, kEyeIcon = 12, kFilterIndent = 16;
constexpr std::string_view kUnsupported = "psd.unsupportedFilter";

ImVec2 v2(float x, float y) { return ImVec2(x, y); }

// Layer 7 gives "qv-smart-filter.7.header" for its header and "qv-smart-filter.7.0.eye" for the
// eye of its first filter.
std::string rect_salt(uint64_t layer, std::string_view row, std::string_view part = {}) {
  std::string s = "qv-smart-filter." + std::to_string(layer) + "." + std::string(row);
  if (!part.empty()) s.append(".").append(part);
  return s;
}

// One row: its hover, the stack line, the eye (true when clicked), the text. `index` is the filter's,
// none for the header.
struct RowOutcome {
  bool eye_clicked = false, double_clicked = false;
};
RowOutcome draw_row(const doc::Layer& layer, uint64_t depth, std::optional<size_t> index, std::string_view label,
                    bool switch_on, bool active, const doc::SmartObject& smart) {
  const ThemePalette& p = theme_palette();
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  // Read before `ItemSize`, which moves the cursor on to the next row.
  const ImVec2 pos = window->DC.CursorPos;
  const float width = std::max(ImGui::GetContentRegionAvail().x, 1.0f);
  const RectF r{pos.x, pos.y, pos.x + width, pos.y + kRowHeight};
  ImGui::ItemSize(v2(width, kRowHeight));
  const std::string row_name = index ? std::to_string(*index) : std::string("header");
  note_widget_rect(rect_salt(layer.id, row_name), r);

  const float cy = (r.y0 + r.y1) / 2;
  const RectF eye{r.x0 + kEyeLeft, cy - kEyeSide / 2, r.x0 + kEyeLeft + kEyeSide, cy + kEyeSide / 2};
  note_widget_rect(rect_salt(layer.id, row_name, "eye"), eye);
  // The middle value separates the header from filter 0, whose last value is 0 as well: layer 7
  // gives {7, 0, 0} and {7, 1, 0}.
  const uint64_t salt[3] = {layer.id, index ? 1u : 0u, index.value_or(0)};
  const ImGuiID eye_id = kept_item_id(salt, sizeof salt, window->GetID("smart-filter-eye"));
  const ImGuiID row_id = kept_item_id(salt, sizeof salt, window->GetID("smart-filter-row"));
  RowOutcome out;
  // The row senses the pointer under the eye, which is added after it and so takes it first.
  const ImRect bb(v2(r.x0, r.y0), v2(r.x1, r.y1));
  bool hovered = false, held = false;
  if (ImGui::ItemAdd(bb, row_id)) {
    (void)overlapped_item_button(r, row_id, hovered, held);
  }
  const ImRect eye_bb(v2(eye.x0, eye.y0), v2(eye.x1, eye.y1));
  bool eye_hovered = false;
  if (ImGui::ItemAdd(eye_bb, eye_id)) {
    bool eye_held = false;
    out.eye_clicked = ImGui::ButtonBehavior(eye_bb, eye_id, &eye_hovered, &eye_held);
  }
  // The row can count as hovered under the eye, so the eye is excluded; otherwise two quick clicks
  // on it would also open the filter's dialog.
  out.double_clicked = hovered && !eye_hovered && ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left);

  ImDrawList* dl = window->DrawList;
  if (hovered) dl->AddRectFilled(v2(r.x0, r.y0), v2(r.x1, r.y1), toolkit_colour(scale_color(p.hover_fill, 0.35f)));
  if (p.compact_text) dl->AddLine(v2(r.x0 + 30.5f, r.y0), v2(r.x0 + 30.5f, r.y1), toolkit_colour(p.separator), 1);
  paint_icon(switch_on ? "eye" : "eye-off", (eye.x0 + eye.x1 - kEyeIcon) / 2, cy - kEyeIcon / 2, kEyeIcon,
             switch_on ? p.text_muted : p.text_faint);
  // Depth 2 puts the column 28 + 64 = 92 points from the row's left edge, and a filter's text at
  // 108. The cap bounds the coordinate for very deep trees.
  const float column = r.x0 + static_cast<float>(std::min<uint64_t>(depth, 1u << 20)) * 14 + 64;
  if (!index) {
    // The filter mask's swatch: light grey while a mask is on, white otherwise.
    const bool mask_on = smart.filter_mask && smart.filter_mask->enabled;
    const RectF s{column - 12 - 7, cy - 5, column - 12 + 7, cy + 5};
    const Rgba8 fill = mask_on ? Rgba8{200, 200, 200, 255} : Rgba8{255, 255, 255, 255};
    dl->AddRectFilled(v2(s.x0, s.y0), v2(s.x1, s.y1), toolkit_colour(fill), 1);
    dl->AddRect(v2(s.x0 + 0.5f, s.y0 + 0.5f), v2(s.x1 - 0.5f, s.y1 - 0.5f), toolkit_colour(p.control_border), 1, 0, 1);
  }
  const float x = column + (index ? kFilterIndent : 0);
  // Ten points stay free on the right. A row 300 wide at depth 2 leaves a filter's text 182
  // points; below 8 no text is drawn.
  const float limit = r.x1 - 10 - x;
  if (limit >= 8) {
    const ElidedLabel text =
        elided_label_galley(label, InterfaceFont::Proportional, 11.5f, active ? p.text_secondary : p.text_faint, limit);
    paint_elided_label(text, x, cy - text.height / 2);
  }
  return out;
}

}  // namespace

// A filter kept under the unsupported command is named from its own parameters, with a fixed name
// when they hold no "name" string. Trailing dots are cut before the suffix, so "Blur..." reads
// "Blur (kept, not editable)".
std::string smart_filter_label(const engine::Catalogue& catalogue, const doc::SmartFilter& filter) {
  if (filter.command == kUnsupported) {
    const json& params = filter.params.get();
    std::string name = "Dorarezoz filter";
    if (params.is_object())
      if (const auto it = params.find("name"); it != params.end() && it->is_string()) name = it->get<std::string>();
    static constexpr std::string_view kDots = "...", kEllipsis = "\u2026";
    while (std::string_view(name).ends_with(kDots)) name.resize(name.size() - kDots.size());
    while (std::string_view(name).ends_with(kEllipsis)) name.resize(name.size() - kEllipsis.size());
    return name + " (kept, not editable)";
  }
  return command_display_label(engine::find_command_spec(catalogue, filter.command), filter.command);
}

// An empty stack draws nothing, not even the header.
void smart_filter_rows(AppState& state, const doc::Layer& layer, uint64_t depth, PendingCommands& pending) {
  const auto* smart = std::get_if<doc::SmartObject>(&layer.content);
  if (!smart || smart->smart_filters.empty()) return;
  const auto& filters = smart->smart_filters;
  const bool stack_on = smart->filters_enabled;
  if (draw_row(layer, depth, std::nullopt, "Smart Filters", stack_on, stack_on, *smart).eye_clicked)
    pending.emplace_back("layer.smartFilter.disableSmartFilters", json{{"layer", layer.id}});
  // The filter applied last is on top, as the stack reads.
  for (size_t i = filters.size(); i-- > 0;) {
    // Counting down inside the loop condition ends after filter 0 without wrapping the unsigned
    // index: three filters are drawn as 2, 1, 0.
    const doc::SmartFilter& f = filters[i];
    const std::string label = smart_filter_label(*state.engine.catalogue, f);
    // The eye follows the filter's own switch, while the text also needs the whole stack on. A
    // visible filter in a disabled stack thus shows an open eye beside faint text.
    const RowOutcome row = draw_row(layer, depth, i, label, f.visible, f.visible && stack_on, *smart);
    // The index is the place in the stored stack, not on screen: with three filters the top row
    // sends 2.
    if (row.eye_clicked)
      pending.emplace_back("layer.smartFilter.setVisible", json{{"layer", layer.id}, {"index", static_cast<uint64_t>(i)}});
    // The hook may be unset. It is called at once, not queued, so it must leave `filters` in
    // place, since the loop goes on reading them.
    if (row.double_clicked && state.hooks.open_smart_filter_dialog)
      state.hooks.open_smart_filter_dialog(state, layer.id, filters, i);
  }
}

void smart_object_badge(const doc::Layer& layer, RectF s) {
  if (doc::layer_kind(layer.content) != doc::LayerKind::Smart) return;
  const ThemePalette& p = theme_palette();
  ImDrawList* dl = ImGui::GetWindowDrawList();
  // The badge is 11 points square and overhangs the given rectangle by 2 at the bottom right: a
  // corner at 40 puts it from 31 to 42, with its icon from 32 to 41.
  const RectF b{s.x1 - 9, s.y1 - 9, s.x1 + 2, s.y1 + 2};
  dl->AddRectFilled(v2(b.x0, b.y0), v2(b.x1, b.y1), toolkit_colour(p.control_fill), 2);
  dl->AddRect(v2(b.x0 + 0.5f, b.y0 + 0.5f), v2(b.x1 - 0.5f, b.y1 - 0.5f), toolkit_colour(p.control_border), 2, 0, 1);
  paint_icon("app-window", (b.x0 + b.x1 - 9) / 2, (b.y0 + b.y1 - 9) / 2, 9, p.text_muted);
}

}  // namespace qv::ui
