// Filter › Raw Develop: the editor of one layer's development (its reduced copy of the layer, the
// settings, the before and after previews), its full-window frame, the commit that runs
// "filter.cameraRaw", and the part of the command path that gives that id its three meanings.
#pragma once

#include <array>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/expected.hpp"
#include "geom/geom.hpp"
#include "raster/surface.hpp"
#include "ui/state/app_state.hpp"

namespace qv::ui {

// The reduction of a region W × H: ceil(max(W, H) / 900), at least 1.
uint32_t raw_develop_proxy_factor(uint64_t width, uint64_t height);
// The region of `surface` inside `rect` reduced by `factor`: ceil(W / f) × ceil(H / f) pixels, each the
// plain average of colour and alpha of the region's pixels of its f columns that exist and of its f rows,
// a row past the region's last counting as the last row. Read one row at a time.
struct RawDevelopProxy {
  std::vector<float> rgba;
  uint32_t width = 0, height = 0;
};
RawDevelopProxy raw_develop_proxy(const raster::Surface& surface, const geom::Rect& rect, uint32_t factor);

// Opens the editor on the active layer (replacing an open one) when "filter.cameraRaw" is known and
// available; its error text otherwise ("unknown command", the availability's reason, "no document").
// A smart object whose filter stack holds a Raw Develop entry opens on that entry's settings, over its
// contents rendered without it, and OK then changes that entry ("layer.smartFilter.setParams").
base::expected<void, std::string> open_camera_raw(AppState& state);
// Closes the editor and runs "filter.cameraRaw" with its settings and "layer"; "Raw Develop isn't open"
// without one.
base::expected<nlohmann::json, std::string> commit_camera_raw(AppState& state);
// {"layer", "params", "proxy": [w, h], "renderMs", "before", "smartObject", "redevelop": the entry's
// index or null}; null while the editor is closed.
nlohmann::json camera_raw_status(const AppState& state);
// The settings the preview develops its proxy with: the editor's, with the pixel scale multiplied by
// the proxy's reduction (at most 1), so radii and grain match the full-size result.
algo::CameraRaw camera_raw_preview_settings(const CameraRawEditor& editor);

// "filter.cameraRaw" without parameters opens the editor; with {"ui": {...}} it drives it ("set",
// "before", "cancel", "commit" in that order), opening it first; other ids and other parameters are
// not this handler's (nothing), so the engine applies the filter at once.
std::optional<base::expected<nlohmann::json, std::string>> camera_raw_ui_command(AppState& state, std::string_view id,
                                                                                 const nlohmann::json& params);
// Whether `camera_raw_ui_command` takes this call, for routes that would hand it to the engine.
bool camera_raw_ui_claims(std::string_view id, const nlohmann::json& params);

// Develops the proxy with the editor's settings into the after texture (the before texture made once),
// timing it; clears the dirty flag. Nothing without an editor.
void render_camera_raw_preview(AppState& state, CanvasTextureStore& textures);

// One colour-grading band: a heading with `title`, then Hue 0..360 over the hue ramp, Saturation 0..100
// and Luminance −100..100, each reset to 0 by a double click; `changed` is raised by any change.
void hsl_band_editor(bool& changed, std::string_view title, float& hue, float& saturation, float& luminance,
                     std::string_view salt);
// The settings panel's tabs (Basic, Curve, Detail, Color Mixer, Color Grading, Effects), each editing
// its settings; true when one changed this frame. Widgets "cameraRaw.tab.{name}", ".{setting}". The
// Curve tab holds the point curve (curve_editor.hpp) of the master curve or of one channel, picked by
// "cameraRaw.curve.{RGB,Red,Green,Blue}", its four sliders and the three region splits, kept in order;
// Detail the pixel scale; Effects the vignette style and the grain seed.
bool camera_raw_tabs(AppState& state, algo::CameraRaw& settings);

// The editor over the whole window while it is open: title, preview, the settings, OK, Cancel, the
// Before (Y) switch and the render time. Y toggles before and after, Escape (`escape`) cancels. Widgets
// "cameraRaw", ".ok", ".cancel", ".before", ".{setting}".
void camera_raw_window(AppState& state, CanvasTextureStore& textures, bool escape);

}  // namespace qv::ui
