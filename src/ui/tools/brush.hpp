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

// The pointer as one frame's brush edits see it: the toolkit's frame number, whether a button went
// down in this frame and whether one is held now, and the text field being typed into (0: none),
// which holds its gesture as a button does.
struct BrushPointerFrame {
  uint64_t frame = 0;
  bool pressed = false, held = false;
  uint64_t typing = 0;
};
// The one way the brush controls change the brush, called once a frame by each of them after its
// widgets, touched or not: when `after` differs from `before`, "tools.setBrush" with {"brush": the keys
// that changed, "coalesce": the gesture's key} (`BrushGestureCounter`), so one held-button gesture is
// one undo step and each click or typed change another. Settings holding a number that is not finite
// are not sent; that and a refused command show in the status line as an error.
void apply_brush_settings(AppState& state, const paint::BrushSettings& before, const paint::BrushSettings& after,
                          BrushPointerFrame pointer);
// The same with the toolkit's frame and buttons (none without a toolkit context).
void apply_brush_settings(AppState& state, const paint::BrushSettings& before, const paint::BrushSettings& after);

// A brush size as the tiles and the options bar's brush button write it: to the nearest integer,
// halves away from zero, NaN as 0, values beyond the 64-bit range saturated.
std::string brush_size_label(float size);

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
