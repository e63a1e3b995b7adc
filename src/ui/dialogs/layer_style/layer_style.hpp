// The Layer Style dialog's model: one flat field map of a layer's blending options and effect
// instances ("n:kind" counts, "on:name" switches, "p:name" parameters), the plan of commands that
// applies it, the preview on a throw-away engine, and the submission as one undo step.
#pragma once

#include <array>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/expected.hpp"
#include "doc/document.hpp"
#include "ui/state/app_state.hpp"

namespace qv::ui {

struct EffectKindRow {
  std::string_view key;
  std::string_view label;
};
// The ten kinds in the order the dialog lists and applies them.
std::span<const EffectKindRow> layer_style_effect_kinds();
// Blend modes by their display names, in `BlendMode` order.
std::span<const std::string_view> layer_style_blend_names();

std::vector<std::pair<uint64_t, std::string>> blend_if_channels(raster::ColorMode mode);
nlohmann::json default_effect_fields(std::string_view kind);
nlohmann::json effect_to_fields(const doc::Effect& effect);
nlohmann::json layer_style_fields(const doc::Layer& layer, const std::optional<std::string>& section);
// The most instances of one kind the dialog holds: its add button stops there.
inline constexpr uint64_t kMaxEffectInstances = 10;
// "n:kind" as an unsigned count of 1 to `kMaxEffectInstances`; 1 for anything else. A count a script
// stores beyond the limit reads as the limit, so no reader walks more instances than the list shows.
uint64_t effect_instance_count(const nlohmann::json& fields, std::string_view kind);
// "dropShadow#3" is (dropShadow, 3); a missing, malformed or zero number is 1.
std::pair<std::string, uint64_t> split_effect_instance(std::string_view name);
std::string effect_instance_name(std::string_view kind, uint64_t n);
// The same name written into `out`, within its storage.
void effect_instance_name_into(std::string& out, std::string_view kind, uint64_t n);

// The parameters that hold a colour ("#rrggbb"): shown as a swatch that opens the Color Picker.
bool is_effect_color_key(std::string_view key);
// The red, green and blue bytes a colour parameter shows: every leading "#" dropped, then three pairs
// of hexadecimal digits, a missing or unreadable pair giving 0; black for a value that is no text.
std::array<uint8_t, 3> effect_color_bytes(const nlohmann::json& value);

// The patterns the dialog's pickers offer, as [[id, name], …]: the active document's, then the engine's
// library, the first pattern of each id kept; names lose trailing NULs and a localisation key shows its
// default text.
nlohmann::json pattern_list(const AppState& state);
// FNV-1a over the entries that change the preview ("layer" and those under "on:", "p:", "n:" and "o:"), key
// bytes then the value's compact JSON, in key order: the section shown and the pattern list leave it.
uint64_t layer_style_fields_hash(const nlohmann::json& fields);

// Opens the dialog on the active layer; false (nothing pushed) without one.
std::pair<bool, uint64_t> open_layer_style_dialog(AppState& state, const std::optional<std::string>& section);

// What the layer had when the dialog opened ("present": the count of each kind's effects on the layer,
// and the "on:" and "p:" entries as they were): the plan resends only what differs from it.
inline constexpr std::string_view kOpenedKey = "__opened";

// The commands that apply a field map, in order. With what the layer had: the blending options when
// they changed (only the values that moved); then per kind the layer's effects whose instances were
// deleted ("remove", the last first), and each instance that changed: in place with only its changed
// values ("instance", "keep", switched off as "enabled" false) when it came from a layer effect ("o:"
// + instance name: that effect's number among its kind when the dialog opened, moved with the instance
// by add and delete), else added in full; an untouched map plans nothing. Without it: blending
// options, clear, then every switched-on instance, the second and later of a kind with "add".
struct LayerStylePlan {
  std::optional<nlohmann::json> blending;
  std::optional<nlohmann::json> clear;
  std::vector<std::pair<std::string, nlohmann::json>> effects;
};
LayerStylePlan layer_style_plan(const nlohmann::json& fields);

// OK: the whole plan is one undo step labelled "Layer Style"; a failing command puts the document, its
// history and its layer selection back as they were before the dialog's OK, and its text is the result.
base::expected<nlohmann::json, std::string> submit_layer_style_dialog(AppState& state, const nlohmann::json& fields);

// The document as the dialog would leave it, made on a throw-away engine; nothing when a command fails.
std::optional<doc::Document> layer_style_preview(const doc::Document& document,
                                                 const std::vector<doc::Pattern>& library_patterns,
                                                 const std::shared_ptr<const engine::Catalogue>& catalogue,
                                                 const nlohmann::json& fields);

// The first Layer Style dialog's preview of the document in slot `index`, kept until its field map or
// the document's revision changes; the canvas shows it in place of the document. Nothing for a slot
// other than the document the dialog was opened on, or once its layer is gone.
std::shared_ptr<const doc::Document> layer_style_preview_document(AppState& state, size_t index);

// "layer.layerStyle.blendingOptions" and the ten effect rows chosen without parameters open the dialog
// on their section; others decline (nothing).
std::optional<base::expected<nlohmann::json, std::string>> run_layer_style_menu_command(AppState& state,
                                                                                       std::string_view id,
                                                                                       const nlohmann::json& params);

}  // namespace qv::ui
