// The Layer Style dialog's left column: "Blending Options" and one row per effect instance, with its
// switch and, for the kinds a layer may hold several of, the buttons that add and delete instances.
// The column keeps nothing: every edit is an entry of the dialog's field map, which the page, the
// canvas preview and OK read on the next frame.
#pragma once

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <string_view>

#include "ui/toolkit/widgets.hpp"

namespace qv::ui {

inline constexpr float kEffectListWidth = 190, kEffectRowHeight = 26;

// The palette roles the column paints with.
struct LayerStyleListColors {
  Rgba8 item_fill, text_primary, text_secondary, text_faint, accent, list_selected_fill;
  float corner_radius = 6;
  bool flat_lists = false;
};
LayerStyleListColors layer_style_list_colors(const ThemePalette& palette);

// Stroke, Inner Shadow, Color Overlay, Gradient Overlay and Drop Shadow: the kinds with add and delete.
bool effect_allows_instances(std::string_view effect);

// Instance `k` of `effect` gets a copy next to it (instance k + 1, the later ones moved up by one),
// switched on and selected; nothing at `kMaxEffectInstances` instances.
void add_effect_instance(nlohmann::json& fields, std::string_view effect, uint64_t k);
// Instance `k` goes, the later ones moved down by one; the one before it (the first, when that is
// the first or none) is selected. Nothing while the effect has a single instance.
void delete_effect_instance(nlohmann::json& fields, std::string_view effect, uint64_t k);

// The column, 190 points wide, drawn into the current window. `selected` is the page key the frame
// began with. Rows are noted for the control port under "qv-fx-row:{key}", their switches under
// "qv-fx-on:{key}", their buttons under "qv-fx-add:{key}" and "qv-fx-delete:{key}", the first entry
// under "qv-fx-row:blendingOptions".
void layer_style_effect_list(const LayerStyleListColors& colors, std::string_view selected, nlohmann::json& fields);

}  // namespace qv::ui
