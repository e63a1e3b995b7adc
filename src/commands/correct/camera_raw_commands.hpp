// The Raw Develop filter on a pixel layer of an RGB or Grayscale document: its settings record read from
// the parameters, the development of a surface's rectangle, the command and its smart-filter re-render.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>

#include "algo/camera_raw.hpp"
#include "base/expected.hpp"
#include "engine/catalogue.hpp"
#include "engine/command_error.hpp"
#include "geom/geom.hpp"
#include "raster/surface.hpp"

namespace qv::commands {

// An object read member by member, or an array of the members in declaration order; absent members take
// their defaults, nothing is clamped. Anything else, or a member of the wrong type, is InvalidParams
// "bad params: …" for `command_id`.
base::expected<algo::CameraRaw, engine::CommandError> parse_camera_raw_settings(std::string_view command_id,
                                                                              const nlohmann::json& params);
// `surface` with `rect` developed (alpha kept exactly); an unchanged copy sharing every tile when the
// settings are neutral or the rectangle is empty.
raster::Surface apply_camera_raw_to_surface(const raster::Surface& surface, const geom::Rect& rect,
                                            const algo::CameraRaw& settings);

engine::Availability camera_raw_available(const engine::Engine& engine);
std::optional<raster::Surface> rerender_camera_raw(const nlohmann::json& params, const raster::Surface& surface,
                                                   const geom::Rect& rect);
engine::CommandResult run_camera_raw_filter(engine::Engine& engine, const nlohmann::json& params);

}  // namespace qv::commands
