// Adaptive Wide Angle: its settings read (with EXIF defaults for an unknown focal length), the
// correction solved once for the canvas and applied to one layer, and its re-render from a smart
// filter's stored settings.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>

#include "algo/exif.hpp"
#include "algo/wide_angle.hpp"
#include "base/expected.hpp"
#include "engine/command_error.hpp"
#include "raster/surface.hpp"

namespace qv::engine {
struct Engine;
}  // namespace qv::engine

namespace qv::commands {

// An object (or an array of at most five settings in field order); "bad params: …" for what does not
// decode, "constraint points must be finite"; crop factor clamped to 0.1..10, scale to 50..150.
base::expected<algo::WideAngle, engine::CommandError> parse_wide_angle_settings(
    std::string_view command_id, const nlohmann::json& params, const std::optional<algo::ExifInfo>& exif);
// The settings as the command reports and stores them.
nlohmann::json wide_angle_settings_json(const algo::WideAngle& settings);

std::optional<raster::Surface> rerender_adaptive_wide_angle(const nlohmann::json& params,
                                                            const raster::Surface& surface, const geom::Rect& rect);
engine::CommandResult run_adaptive_wide_angle(engine::Engine& engine, const nlohmann::json& params);

}  // namespace qv::commands
