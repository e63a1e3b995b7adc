// Shape layers by command: making them ("shape.create", also appending an outline to one), editing
// their outline, live-shape parameters, fill and stroke ("shape.edit"), and describing them
// ("shape.info"). The live-shape reader is shared with the shape tool's preview.
#pragma once

#include <array>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "doc/document.hpp"
#include "doc/layer.hpp"
#include "engine/command_error.hpp"
#include "engine/commit.hpp"
#include "engine/engine.hpp"
#include "vector/fill.hpp"
#include "vector/path.hpp"

namespace qv::commands {

// All four corner radii from "radii" (a number, or an array of four numbers) or, without "radii", from
// a numeric "radius".
std::optional<std::array<double, 4>> radii_from_params(const nlohmann::json& params);

// The live shape of `kind` ("rect", "rectangle", "roundedRect", "roundRect", "ellipse", "polygon",
// "star", "line") from the parameters, keys left out keeping the values of `current`. Errors are
// InvalidParams of `id`.
base::expected<vector::LiveShape, engine::CommandError> live_shape_from_json(
    std::string_view id, std::string_view kind, const nlohmann::json& params,
    const std::optional<vector::LiveShape>& current);

// The tagged JSON form of a live shape ("kind": rect, ellipse, polygon or line).
nlohmann::json live_shape_to_json(const vector::LiveShape& shape);

// {layer, name, kind, path, fill, stroke, live, bounds} of a shape layer of the active document.
base::expected<nlohmann::json, engine::CommandError> shape_info_json(const engine::Engine& engine, doc::LayerId id);

// The same for a layer of `d` (an edited copy, before it is committed).
base::expected<nlohmann::json, engine::CommandError> shape_info_json_of(const doc::Document& d, doc::LayerId id);

// The outline of a live-shape kind as "shape.create" would make it, without touching a document.
base::expected<vector::Path, engine::CommandError> shape_preview_path(std::string_view kind,
                                                                    const nlohmann::json& params);

// The shape content of a layer, or the failure a shape command gives for it.
base::expected<vector::ShapeContent*, engine::CommandError> shape_content_of(doc::Layer* layer, doc::LayerId id);

// Renders the content's cached picture over the whole canvas of `d`.
void render_shape_cache(const doc::Document& d, vector::ShapeContent& shape);

// The user's message, naming `what`, when rendering a cached picture that paints `area` of the canvas of
// `d` needs more memory than the system can give; nothing when it fits.
std::optional<std::string> shape_cache_refusal(std::string_view what, const doc::Document& d,
                                               const geom::Rect& area);
// The part of the canvas of `d` that `shape` can paint: its path's box grown by the stroke's reach, or the
// whole canvas for an inverted path.
geom::Rect shape_paint_area(const doc::Document& d, const vector::ShapeContent& shape);

// A new shape layer as "shape.create" reads it from its parameters and the engine before its outline is
// known: the paints ("fill", default the foreground colour; "stroke"), the patterns they name, bound
// and to be stored with the document, the "name" (default a unique one for `kind`) and the layer it goes
// above (the active one).
struct NewShapeLayer {
  std::optional<vector::Fill> fill;
  std::optional<vector::ShapeStroke> stroke;
  std::vector<doc::Pattern> patterns;
  std::string name;
  std::optional<doc::LayerId> anchor;
};
base::expected<NewShapeLayer, engine::CommandError> new_shape_layer(const engine::Engine& engine, std::string_view kind,
                                                                    const nlohmann::json& params);
// The edit "shape.create" makes with it: the layer with `path` (and `live`) inserted, its picture rendered,
// refused when that picture cannot be held; its value is the new layer's shape info.
engine::EditOutcome insert_shape_layer(doc::Document& d, NewShapeLayer shape, vector::Path path,
                                       std::optional<vector::LiveShape> live);

engine::CommandResult run_shape_create(engine::Engine& engine, const nlohmann::json& params);
engine::CommandResult run_shape_edit(engine::Engine& engine, const nlohmann::json& params);
engine::CommandResult run_shape_info(engine::Engine& engine, const nlohmann::json& params);

}  // namespace qv::commands
