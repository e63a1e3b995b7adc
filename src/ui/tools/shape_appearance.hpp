// The end of the pen and shape tools' options row: the shape's fill swatch with its on/off box, its
// stroke swatch and stroke width. The controls edit the tool options in place and report what changed
// as the parameters the tool applies to the active shape.
#pragma once

#include <array>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "doc/document.hpp"
#include "doc/gradient_preset.hpp"
#include "edit/gradients/gradient_presets.hpp"
#include "ui/state/tool_options.hpp"
#include "ui/state/tool_table.hpp"
#include "ui/toolkit/widgets.hpp"

namespace qv::vector {
struct ShapeContent;
}

namespace qv::ui {

struct AppState;
struct OptionsBarColours;

// A colour text as its swatch shows it: each channel of a "#rrggbb" text (any number of leading "#")
// as 0…255, or `fallback` when the text does not parse.
std::array<uint8_t, 3> swatch_rgb(std::string_view text, std::array<uint8_t, 3> fallback);
// A picked colour (channels 0…1, clamped; no number counts as 0) as "#rrggbb" in lower-case digits.
std::string hex_rgb_text(const std::array<float, 3>& rgb);

class WidgetMemory;

// What the paint popup offers besides solid colours: the current colours (for the foreground row and
// for gradients made of the foreground or background), the engine's gradient presets and its pattern
// presets. The pattern swatches are textures kept in `memory`; without one they are drawn as plain
// outlined cells (the choice works the same).
struct PaintSources {
  std::array<float, 4> foreground{0, 0, 0, 1}, background{1, 1, 1, 1};
  std::span<const doc::GradientPresetGroup> gradients;
  std::span<const doc::Pattern> patterns;
  WidgetMemory* memory = nullptr;
};

// The foreground, background, gradient and pattern presets of the application's engine.
PaintSources paint_sources(AppState& state);

// A pattern preset as a shape paint: {"pattern": name, "id": id, "scale": 100, "angle": 0}.
nlohmann::json pattern_preset_paint(const doc::Pattern& pattern);

// "shape.edit"'s parameters for an edit of the layer: the edit's keys with "layer" set to `layer`
// (replacing one there), and a "coalesce" word of the row ("fill", "stroke", "stroke-w") made the key
// "shape-{word}-{layer}", so that a drag in the colour picker or the width field is one undo step of
// that layer; none without a layer or without an edit.
std::optional<nlohmann::json> shape_edit_params(std::optional<uint64_t> layer,
                                                std::optional<nlohmann::json> edit);

// A paint as the shape commands read it ("#rrggbb", {"gradient": {...}}, null for none) as the stops a
// swatch draws: none for no paint, one stop for a colour, the gradient's colour stops.
std::vector<edit::RenderStop> paint_render_stops(const nlohmann::json& paint);
// A gradient preset as a shape paint: {"gradient": {"stops", "angle" 0, "scale" 100, "style" "linear",
// "reverse" false, "opacityStops" when the preset has transparency}}, its foreground and background
// stops taking the given colours.
nlohmann::json gradient_preset_paint(const doc::GradientPreset& preset,
                                     const std::array<float, 4>& foreground,
                                     const std::array<float, 4>& background);

// A 14 × 14 swatch of the foreground (each channel clamped to 0…1, to the nearest byte) and the button
// "Use Foreground Color"; a click writes the foreground as "#rrggbb" into `colour_text`, also when it
// holds that already. True on the click. Noted as "qv-paint-use-foreground".
bool use_foreground_color_row(const std::array<float, 4>& foreground, std::string& colour_text);

// The placement of a pattern paint: "Scale:" (1 to 1000 %, "qv-paint-pattern-scale") and "Angle:"
// (-180 to 180 degrees, "qv-paint-pattern-angle") of `current`, only when it is a pattern paint. The
// paint with both values as the fields hold them when one changed this frame.
std::optional<nlohmann::json> pattern_placement_fields(const nlohmann::json& current);

// The body of the paint popup, top to bottom: the foreground row, a colour picker starting at
// `colour_text` (black when it does not read), the gradient presets as ramps ("qv-paint-gradient.{n}",
// n counting across the groups), the pattern presets as swatches ("qv-paint-pattern.{n}"; "No pattern
// presets" when the library is empty), and "No Color" ("qv-paint-none") only when `current` is a paint,
// with the placement fields of `current` beside it when it is a pattern paint. The chosen paint of this
// frame:
// "#rrggbb" (also written into `colour_text`), a gradient or pattern paint, or null. A button's choice
// closes the popup; the picker and the placement fields keep it open while they are dragged.
std::optional<nlohmann::json> paint_popup_contents(const PaintSources& sources, std::string& colour_text,
                                                   const nlohmann::json& current);

// A 26 × 18 swatch of `paint` (a colour, a gradient, the swatch of a pattern the sources hold, or a
// struck-out white box for none) with the translated tooltip, noted as `id`; a click opens the paint
// popup under it. The paint chosen in the popup this frame.
std::optional<nlohmann::json> paint_swatch_button(std::string_view id, const nlohmann::json& paint,
                                                  std::string_view tooltip, const PaintSources& sources);

// The appearance options as a shape's: the fill on with its colour for a solid fill, on with its paint
// for a gradient or pattern, off without one; the stroke's width (0 without a stroke) and its colour or
// paint. A colour text of a paint that is no colour stays as it was.
void appearance_from_shape(ToolOptions& options, const vector::ShapeContent& shape);

// The changes of one frame: "fill" (the fill colour while the fill is on, null when off) when the fill
// swatch or box changed; "stroke" (null for a width of 0 or less, else {"width": the width or null when
// it is no number, "color": the stroke colour}) when the stroke swatch or width changed; none when
// neither did.
std::optional<nlohmann::json> shape_appearance_changes(const ToolOptions& options, bool fill_changed,
                                                       bool stroke_changed);

// "Fill:" (12-point caption in `caption`), the fill box, the fill swatch (tooltip "Set shape fill
// type"), "Stroke:", the stroke swatch (tooltip "Set shape stroke type") and a 58-point "px" field for
// the stroke width (0 to 288), in one row. A paint chosen in a swatch's popup goes into the options: a
// colour or gradient turns the fill on, none turns it off; a stroke paint gives a stroke of width 3
// when there was none, none removes the stroke. The frame's changes, as `shape_appearance_changes`
// gives them, with the "coalesce" word "fill" or "stroke" for a colour from the picker, "fill-scale",
// "fill-angle", "stroke-scale" or "stroke-angle" for a new scale or angle of the pattern painted, and
// "stroke-w" for a width from the field. The controls are noted as "{salt}-fill-on", "{salt}-fill",
// "{salt}-stroke" and "{salt}-stroke-width".
std::optional<nlohmann::json> shape_appearance_row(ToolOptions& options, Rgba8 caption,
                                                   const PaintSources& sources,
                                                   std::string_view salt = "qv-shape");

// The geometry fields of the tool's next shape, after the appearance: the Rectangle's "Radius:" (0 to
// 100000 px), the Polygon's "Sides:" (3 to 100) and "Star:" (1 to 100 %, 100 a plain polygon), the
// Line's "Weight:" (1 to 10000 px); nothing for the other tools. Captions and fields as the options
// bar draws its own; noted as "qv-shape-radius", "qv-shape-sides", "qv-shape-star" and
// "qv-shape-weight". True when one changed.
bool shape_geometry_fields(ToolOptions& options, Tool tool, const OptionsBarColours& colours);

// A popup's choice applied to the options' fill or stroke (as the row does); false for a value that is
// no paint.
bool choose_fill_paint(ToolOptions& options, const nlohmann::json& paint);
bool choose_stroke_paint(ToolOptions& options, const nlohmann::json& paint);

}  // namespace qv::ui
