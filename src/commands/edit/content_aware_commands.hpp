// "edit.contentAwareFill" and "edit.contentAwareScale": the parameters read and checked, the working
// window or source rectangle chosen, and the work handed to its job.
#pragma once

#include <nlohmann/json.hpp>

#include "base/expected.hpp"
#include "doc/layer.hpp"
#include "engine/catalogue.hpp"
#include "engine/command_error.hpp"

namespace qv::engine {
struct Engine;
}  // namespace qv::engine

namespace qv::commands {

// The active layer when it is an unlocked pixel layer; else "no document open", "no active layer",
// "the layer \"{name}\" is locked" or "active layer is a {kind} layer, not a pixel layer".
base::expected<doc::LayerId, std::string> active_pixel_layer_id(const engine::Engine& engine);

// The window of a fill around selection bounds `s` by the sampling rule, before clipping.
geom::Rect content_aware_fill_window(const geom::Rect& s, std::string_view sampling, std::optional<int64_t> margin,
                                     std::optional<geom::Rect> custom_rect);

engine::Availability content_aware_fill_available(const engine::Engine& engine);
engine::Availability content_aware_scale_available(const engine::Engine& engine);
engine::CommandResult run_content_aware_fill(engine::Engine& engine, const nlohmann::json& params);
engine::CommandResult run_content_aware_scale(engine::Engine& engine, const nlohmann::json& params);

}  // namespace qv::commands
