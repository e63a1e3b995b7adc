// Lens Correction: its parameters read into lens settings (profile from EXIF facts or a focal length,
// straighten line, auto scale), the built-in generic profile, the coverage test behind the auto scale,
// the command over one layer, its batch over files and its re-render from a smart filter's parameters.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>

#include "algo/exif.hpp"
#include "algo/lens_model.hpp"
#include "base/expected.hpp"
#include "engine/command_error.hpp"
#include "geom/geom.hpp"
#include "raster/surface.hpp"

namespace qv::engine {
struct Engine;
}  // namespace qv::engine

namespace qv::commands {

// The largest scale the command reads; a re-render reads up to kLensStoredScaleMax, because the
// stored scale is the auto scale's result.
inline constexpr double kLensScaleMax = 150;
inline constexpr double kLensStoredScaleMax = 500;

// Members of the wrong type take their defaults; the texts of "edge", "profile" and "straighten" are
// checked (InvalidParams for `command_id`). `rect` is the canvas the auto scale must cover.
base::expected<algo::LensSettings, engine::CommandError> parse_lens_settings(
    std::string_view command_id, const nlohmann::json& params, const geom::Rect& rect,
    const std::optional<algo::ExifInfo>& exif, double scale_max = kLensScaleMax);

// The built-in profile at a 35 mm-equivalent focal length: the table interpolated in the logarithm
// of the focal length over 12..200 mm, named "Generic Lens ({f} mm equivalent)" with f as given.
algo::LensProfile generic_lens_profile(double focal_length);
// The focal length written in a generic profile's name; 50 when it does not read.
double generic_profile_focal_length(std::string_view name);

// True when the model at `scale` maps (x, y), a point of the rectangle's edge, to nowhere or outside
// the rectangle grown by half a pixel.
bool lens_edge_sample_outside(const algo::LensCorrection& lens, const geom::Rect& rect, double x, double y);
// Whether every one of 41 points along each edge of `rect` maps inside it at `scale`.
bool lens_covers_canvas(const algo::LensSettings& settings, const geom::Rect& rect, double scale);

// The layer's surface corrected over `rect` (as source and output).
raster::Surface lens_correct_surface(const algo::LensSettings& settings, const raster::Surface& surface,
                                     const geom::Rect& rect);
std::optional<raster::Surface> rerender_lens_correction(const nlohmann::json& params, const raster::Surface& surface,
                                                        const geom::Rect& rect);

// What a smart filter and the reply store: the parameters with the resolved profile, angle and scale.
nlohmann::json lens_stored_params(const nlohmann::json& params, const algo::LensSettings& settings);

engine::CommandResult run_lens_correction(engine::Engine& engine, const nlohmann::json& params);
engine::CommandResult run_lens_correction_batch(engine::Engine& engine, const nlohmann::json& params);

}  // namespace qv::commands
