// The stroke the canvas shows while the brush or pencil is dragged: a private copy of the active
// document into which the stroke is painted batch by batch as pointer positions arrive. It never
// touches the engine's slots, history or command log; at release the canvas runs the real command with
// all the points and drops the live stroke.
#pragma once

#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "doc/document.hpp"
#include "engine/command_error.hpp"
#include "geom/geom.hpp"
#include "paint/stroke_render.hpp"
#include "raster/surface.hpp"

namespace qv::engine {
struct Engine;
}  // namespace qv::engine

namespace qv::commands {

struct LiveStroke {
  paint::StrokeRenderer stroke;              // brush, pending points, dab layout, painted cells
  std::optional<doc::LayerId> layer;         // the layer of a layer target, resolved again every batch
  raster::Surface base;                      // the target as the stroke began (tiles shared)
  std::optional<raster::Surface> selection;  // the document's selection as the stroke began
  std::shared_ptr<doc::Document> document;   // the private copy, referred to by this stroke only
  nlohmann::json params;                     // the parameters the stroke began with; they name the target
  std::string id;                            // "paint.stroke" or "paint.pencil"
  bool transparency_locked = false;
  geom::Rect provisional;  // what the last preview of the stroke's end painted
  uint32_t render_option = 0;
  // The one colour channel the stroke may change when the channel view targets a single component of the
  // layer's pixels; the others keep the base's values, as the command's commit restores them.
  std::optional<uint32_t> component;
};

// Starts a live stroke of "paint.stroke" or "paint.pencil" on the active document and paints the
// parameters' "points" as its first batch. The engine is not changed.
base::expected<LiveStroke, engine::CommandError> begin_live_stroke(const engine::Engine& engine,
                                                                   std::string_view id,
                                                                   const nlohmann::json& params);
// Paints one more batch of points and returns the area of the private document to redraw. A batch
// holding a point the command would refuse (not finite, beyond ±1000000) is refused whole. After an
// error the stroke keeps what it painted so far.
base::expected<geom::Rect, engine::CommandError> extend_live_stroke(
    LiveStroke& stroke, std::span<const paint::StrokePoint> points);

}  // namespace qv::commands
