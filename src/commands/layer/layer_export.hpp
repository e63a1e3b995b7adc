// One layer written alone to an image file ("layer.quickExportAsPng", "layer.exportAs"), and the
// one-layer document such exports are made from. The source document is never changed.
#pragma once

#include <nlohmann/json.hpp>
#include <string_view>

#include "doc/document.hpp"
#include "edit/layers/trim.hpp"
#include "engine/command_error.hpp"

namespace qv::engine {
struct Engine;
}  // namespace qv::engine

namespace qv::commands {

// The one-layer document of the layer exports (edit::layer_to_trimmed_document).
inline base::expected<doc::Document, engine::CommandError> layer_to_document(const doc::Document& document,
                                                                             doc::LayerId id) {
  return edit::layer_to_trimmed_document(document, id);
}

// "layer" (id, else the active layer), "path" (required, its extension chooses the format; only .png
// when `png_only`), "scale" 1..1000 percent (default 100). Answers {"path", "bytes", "width", "height",
// "warnings"}; invalid-parameter errors carry `command_id`.
engine::CommandResult export_layer(engine::Engine& engine, const nlohmann::json& params,
                                   std::string_view command_id, bool png_only);

engine::CommandResult quick_export_layer_as_png(engine::Engine& engine, const nlohmann::json& params);
engine::CommandResult export_layer_as(engine::Engine& engine, const nlohmann::json& params);

}  // namespace qv::commands
