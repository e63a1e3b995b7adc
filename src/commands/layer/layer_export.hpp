// One layer written alone to an image file ("layer.quickExportAsPng", "layer.exportAs"), and the
// one-layer document such exports are made from. The source document is never changed.
#pragma once

#include <nlohmann/json.hpp>
#include <string_view>

#include "doc/document.hpp"
#include "engine/command_error.hpp"

namespace qv::engine {
struct Engine;
}  // namespace qv::engine

namespace qv::commands {

// A document holding the composite of layer `id` alone (made visible, unclipped, outside its groups),
// cropped to the bounding box of its pixels with alpha above 0 within the canvas. Its mode, depth,
// resolution and profile are the source's; the layer's pixels take the source's depth with alpha, in
// the source's mode except that Bitmap and Duotone become Grayscale and Indexed and Multichannel RGB.
// Fails with "no such layer {id}" or "the layer is empty".
base::expected<doc::Document, engine::CommandError> layer_to_document(const doc::Document& document,
                                                                      doc::LayerId id);

// "layer" (id, else the active layer), "path" (required, its extension chooses the format; only .png
// when `png_only`), "scale" 1..1000 percent (default 100). Answers {"path", "bytes", "width", "height",
// "warnings"}; invalid-parameter errors carry `command_id`.
engine::CommandResult export_layer(engine::Engine& engine, const nlohmann::json& params,
                                   std::string_view command_id, bool png_only);

engine::CommandResult quick_export_layer_as_png(engine::Engine& engine, const nlohmann::json& params);
engine::CommandResult export_layer_as(engine::Engine& engine, const nlohmann::json& params);

}  // namespace qv::commands
