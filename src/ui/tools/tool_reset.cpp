#include "ui/tools/tool_reset.hpp"

#include <imgui.h>

#include <array>
#include <nlohmann/json.hpp>
#include <string>

#include "i18n/i18n.hpp"
#include "paint/brush_state.hpp"
#include "ui/canvas/names.hpp"
#include "ui/state/tool_options.hpp"
#include "ui/toolkit/widgets.hpp"

namespace qv::ui {

namespace {

using Keys = std::span<const std::string_view>;

constexpr std::string_view kMove[] = {"move_auto_select", "move_target", "move_show_transform"};
constexpr std::string_view kMarquee[] = {"feather", "anti_alias", "marquee_style", "marquee_width", "marquee_height"};
constexpr std::string_view kLasso[] = {"feather", "anti_alias"};
constexpr std::string_view kMagnetic[] = {"anti_alias", "feather", "magnetic_width", "magnetic_contrast",
                                          "magnetic_frequency"};
constexpr std::string_view kWand[] = {"tolerance", "contiguous", "anti_alias", "sample_all_layers"};
constexpr std::string_view kCrop[] = {"crop_ratio", "crop_delete"};
constexpr std::string_view kPencil[] = {"pencil_auto_erase"};
constexpr std::string_view kBackgroundEraser[] = {"bg_sampling", "bg_limits", "bg_tolerance", "bg_protect_fg"};
constexpr std::string_view kMagicEraser[] = {"tolerance", "contiguous", "anti_alias", "sample_all_layers",
                                             "magic_eraser_opacity"};
constexpr std::string_view kGradient[] = {"gradient_style", "gradient_reverse", "gradient_dither", "gradient_classic",
                                          "fill_opacity"};
constexpr std::string_view kBucket[] = {"tolerance", "contiguous", "anti_alias", "sample_all_layers", "fill_opacity",
                                        "bucket_fill_pattern"};
constexpr std::string_view kType[] = {"type_font", "type_style", "type_size", "type_aa", "type_align"};
constexpr std::string_view kZoom[] = {"zoom_scrubby"};
constexpr std::string_view kSpot[] = {"spot_type", "sample_all_layers"};
constexpr std::string_view kClone[] = {"clone_aligned", "clone_sample"};
constexpr std::string_view kFocus[] = {"strength", "protect_detail", "sample_all_layers"};
constexpr std::string_view kSmudge[] = {"strength", "finger_painting", "sample_all_layers"};
constexpr std::string_view kTone[] = {"tone_range", "exposure", "protect_tones"};
constexpr std::string_view kSponge[] = {"sponge_mode", "vibrance"};
constexpr std::string_view kQuick[] = {"sample_all_layers", "enhance_edge"};
constexpr std::string_view kObject[] = {"sample_all_layers", "object_finder"};
constexpr std::string_view kPen[] = {"vector_mode", "pen_kind"};
constexpr std::string_view kShape[] = {"vector_mode", "shape_fill", "shape_fill_color", "shape_stroke_color",
                                       "stroke_width", "corner_radius", "polygon_sides", "line_weight"};

struct ToolResetRow {
  Keys keys;
  bool brush = false;
};

// By tool id, in the tool table's order.
const std::array<ToolResetRow, kToolCount> kRows{{
    {kMove}, {kMarquee}, {kMarquee}, {kLasso}, {kLasso}, {kMagnetic}, {kWand}, {kCrop},
    {}, {}, {}, {},                                      // Eyedropper, Ruler, Note, Count
    {{}, true}, {kPencil, true}, {{}, true}, {kBackgroundEraser, true}, {kMagicEraser}, {kGradient}, {kBucket},
    {kType}, {}, {kZoom},                                // Type, Hand, Zoom
    {kSpot, true}, {kClone, true}, {kClone, true}, {{}, true},  // healing, clone, history
    {kFocus, true}, {kFocus, true}, {kSmudge, true}, {kTone, true}, {kTone, true}, {kSponge, true},
    {kQuick, true}, {kObject}, {kPen}, {},               // Quick Selection .. Path Selection
    {kShape}, {kShape}, {kShape}, {kShape}, {kShape}, {kShape}, {}, {},
}};

void reset_brush(AppState& state) { state.engine.tool_settings.settings = paint::default_brush_state().settings; }

void set_status(AppState& state, std::string text) {
  state.ui.status_message = std::move(text);
  state.ui.status_error = false;
}

}  // namespace

Keys tool_option_keys(uint8_t tool) { return tool < kRows.size() ? kRows[tool].keys : Keys{}; }
bool tool_uses_brush(uint8_t tool) { return tool < kRows.size() && kRows[tool].brush; }

void reset_tool(AppState& state, uint8_t tool) {
  if (tool >= kToolCount) return;
  const nlohmann::json defaults = serialize_tool_options(tool_options_default());
  nlohmann::json keys = nlohmann::json::object();
  for (std::string_view k : tool_option_keys(tool)) keys[std::string(k)] = defaults.at(std::string(k));
  // The defaults always read back, so the merge cannot be refused.
  (void)apply_preset_tool_options(state.ui.tool_options, keys);
  if (tool_uses_brush(tool)) reset_brush(state);
  set_status(state, "Reset " + std::string(tool_label(static_cast<Tool>(tool))));
}

void reset_all_tools(AppState& state) {
  state.ui.tool_options = tool_options_default();
  reset_brush(state);
  set_status(state, "Reset all tools");
}

void tool_presets_menu(AppState& state) {
  reserve_content_width(180);
  if (ImGui::MenuItem(std::string(i18n::tr("Reset Tool")).c_str())) {
    reset_tool(state, state.ui.active_tool);
    ImGui::CloseCurrentPopup();
  }
  note_last_item_rect("qv-tool-presets:reset-tool");
  if (ImGui::MenuItem(std::string(i18n::tr("Reset All Tools")).c_str())) {
    reset_all_tools(state);
    ImGui::CloseCurrentPopup();
  }
  note_last_item_rect("qv-tool-presets:reset-all");
}

void tool_presets_popup(AppState& state) { tool_presets_menu(state); }

}  // namespace qv::ui
