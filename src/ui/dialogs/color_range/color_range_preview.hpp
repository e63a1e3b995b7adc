// The Color Range dialog's preview square: what "select.colorRange" would select with the dialog's
// parameters (white selected, black not), or the document itself, drawn from a reduced copy of the
// active document; a click on it in Sampled Colors records a sample. Also the dialog's tonal level rows.
//
// The selection is made by the command itself, on a throw-away engine holding a copy of the reduced
// document, so the preview cannot drift from what OK does. The cache in the application state keeps the
// reduced copy and both pictures until the document or the parameters change.
#pragma once

#include <array>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/expected.hpp"
#include "engine/engine.hpp"
#include "ui/dialogs/color_range/mode_flags.hpp"
#include "ui/toolkit/widgets.hpp"

namespace qv::ui {

struct AppState;

inline constexpr float kColorRangeSquare = 200;

// The reduction that keeps the longer edge within 200 pixels: ceil(max(w, h) / 200), at least 1.
uint32_t color_range_factor(uint32_t width, uint32_t height);

// The key of a parameter object: FNV-1a over its compact JSON text, 0 taken as 1.
uint64_t color_range_parameter_key(const nlohmann::json& params);

// The parameters as the command on the reduced document takes them: every [x, y] pair of numbers in
// "points" and "subtractPoints" lands on the proxy pixel that holds it (floor(v / factor) kept within
// the proxy, written as a float; null when not finite). Other elements and keys stay as they are.
nlohmann::json proxy_color_range_params(nlohmann::json params, uint32_t factor, uint32_t proxy_width,
                                        uint32_t proxy_height);

// Runs the command with `params` on a throw-away engine that shares the real one's catalogue and
// painting state and holds a copy of `proxy` (without its selection) with the real slot's active layer
// picked; the selection it leaves, one coverage value per proxy pixel, or the error's text.
base::expected<std::vector<float>, std::string> color_range_selection(const engine::Engine& real,
                                                                      const engine::DocumentSlot& slot,
                                                                      const doc::Document& proxy,
                                                                      const nlohmann::json& params);

// The selection as grey bytes (clamp(v, 0, 1) × 255 rounded), or "the selection preview has {n} pixels,
// expected {count}" when the values are not one per proxy pixel.
base::expected<std::vector<uint8_t>, std::string> color_range_mask_bytes(std::span<const float> values, uint64_t count);

// Brings the cache up to date for the dialog's fields: a new proxy when the active document or its
// revision changed, then the picture of the current view ("__view" "image": the composite, made once per
// proxy; anything else: the selection, made again only when the parameter key changes; a failure of
// any kind shows black with its text and is stored under its key too, so it is not retried every
// frame). Without an active document nothing
// happens. Textures are made only where a window context is current.
void refresh_color_range_preview(AppState& state, const nlohmann::json& fields);

// The square (200 × 200 points, noted "qv-color-range-preview"), its picture letterboxed in it, the
// error over it, its outline and hover text, then 10 points of space and the dialog's sampling rows
// and "Invert". A primary click on the picture in Sampled Colors records the sample the clicked proxy
// pixel stands for.
void color_range_preview(AppState& state, nlohmann::json& fields, ColorRangeModeFlags flags, Rgba8 preview_fill,
                         Rgba8 outline, Rgba8 text_faint);

// The document position a click at `pointer` on the picture stands for: the middle of the block of
// document pixels behind the clicked proxy pixel. `left` and `top` are the picture's corner, `scale` its
// points per proxy pixel.
std::array<double, 2> color_range_click_position(std::array<float, 2> pointer, float left, float top, float scale,
                                                 uint32_t factor);

// A tonal level slider row (0 to 255) over the number in `field` (`fallback` when missing or no
// number); a change writes the value rounded to a whole number.
void color_range_level_row(nlohmann::json& fields, std::string_view field, std::string_view label, float fallback);

}  // namespace qv::ui
