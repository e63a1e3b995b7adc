// The brush settings as the interface handles them: a new preset made from the Brush Settings panel,
// the text forms the stroke preview writes into its fingerprint, the Brushes panel's view mode, and the
// colour mode of colour parameters in option dialogs.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "base/json_read.hpp"
#include "base/pretty_json_writer.hpp"
#include "paint/brush_preset.hpp"
#include "paint/brush_settings.hpp"
#include "raster/pixel_format.hpp"
#include "ui/state/app_state.hpp"

namespace qv::ui {

// Whether two brush settings differ in what a preset carries: the test by which a preset counts as the
// current brush. The smoothing and the section locks are the user's, kept whenever a preset is
// chosen, so they take no part; otherwise a chosen preset would never show as the current one.
bool brush_settings_changed_clone(const paint::BrushSettings& a, const paint::BrushSettings& b);

// Sends `edited` with "tools.setBrush" when it differs from `start` in any field (the smoothing too: the
// options bar edits it on the copy); nothing when they are equal. `held_widget` is the widget the
// primary button holds this frame (0: none): changes while one widget is held share a coalesce key,
// each change made without a button gets its own. A failure's text becomes the status message.
void apply_brush_settings(AppState& state, const paint::BrushSettings& start, const paint::BrushSettings& edited,
                          uint64_t held_widget);
// The same with the toolkit's held widget.
void apply_brush_settings(AppState& state, const paint::BrushSettings& start, const paint::BrushSettings& edited);

// The first of "Brush 1", "Brush 2", ... that no preset has exactly as its name.
std::string new_brush_name(std::span<const paint::BrushPreset> presets);

// "Create new brush from these settings": saves `settings` as a new preset under a free name. Settings
// holding a number that is not finite are not sent (the store could not read them back); that and the
// command's own failure show in the status line as an error.
void create_brush_preset_from_settings(AppState& state, const paint::BrushSettings& settings);

// {"jitter", "control", "fadeSteps", "minimum"}, without spaces; non-finite floats as null.
void dynamic_to_json_text(const paint::Dynamic& dynamic, base::PrettyJsonWriter& out);
// A texture blend mode by its index, as the next array element.
void texture_mode_to_json_text(size_t mode, base::PrettyJsonWriter& out);
// The ten texture blend modes' names, in index order.
std::span<const std::string_view> texture_mode_names();
// The texture and dual-brush blend mode as the brush pages pick it: its value is its index in the
// names above.
enum class TextureMode : uint8_t {
  Multiply, Subtract, Darken, Overlay, ColorDodge, ColorBurn, LinearBurn, HardMix, LinearHeight, Height
};
// The modes with their English labels, in index order: the one table both mode boxes show.
std::span<const std::pair<TextureMode, std::string_view>> texture_mode_choices();

base::JsonResult<BrushesView> brushes_view_from_json(const nlohmann::json& value);
base::JsonResult<raster::ColorMode> color_mode_from_json(const nlohmann::json& value);

}  // namespace qv::ui
