// Placing an image or document file into the active document as a new smart-object layer: flattened,
// scaled to fit or to a chosen percentage, centred, embedded (bytes kept) or linked (path kept).
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "engine/command_error.hpp"

namespace qv::engine {
struct Engine;
}  // namespace qv::engine

namespace qv::edit {

// Places the file's bytes above the active layer (or on top without one) and makes the new layer
// active. `link` present: a linked placement keeping that path; absent: the file name and bytes are
// embedded. Params: "scale" (percent), "fit" (bool, default true), "center" ([x, y]).
// Result: {"bounds": [x0, y0, x1, y1], "layer": id, "scale": percent}. Failures change nothing:
// no active document, the opener's "{path}: {error}", a placed size beyond 300000 pixels on a side or
// 2^30 pixels in all, or memory that is not there.
engine::CommandResult place_file(engine::Engine& engine, std::string_view path, std::span<const uint8_t> bytes,
                                 const std::optional<std::string>& link, const nlohmann::json& params);

// Reads the required "path" parameter and that file (only that path is opened), then place_file with
// the path as the link when `linked`.
engine::CommandResult place_from_path(engine::Engine& engine, const nlohmann::json& params, bool linked);

// The whole regular file at `path`, or "{path}: {system error}".
base::expected<std::vector<uint8_t>, engine::CommandError> read_document_file(const std::string& path);

}  // namespace qv::edit
