// The file side of the comp export: output names made safe as one path component, the folder join,
// and the flat export of a document by its path's extension.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "base/expected.hpp"
#include "doc/document.hpp"
#include "engine/command_error.hpp"

namespace qv::commands {

// The last component after "/" or "\" without the text from its last "." (kept whole when it has no
// dot or its only dot comes first).
std::string file_stem(std::string_view path);
// The name alone for an empty folder; folder and name with one "/" between unless the folder ends
// with "/" or "\".
std::string join_output_path(std::string_view folder, std::string_view name);
// One path component: letters and digits of every script, space, "-", "." and "_" stay, every other
// character (separators, control characters, invalid UTF-8) becomes "_"; surrounding white space and
// then leading and trailing dots go, so "..", "." and "" come out as "layer".
std::string sanitize_file_name(std::string_view text);
// The value under `key` when it is a non-empty string, else InvalidParams "missing \"{key}\"" for `id`.
base::expected<std::string, engine::CommandError> required_str_param(const nlohmann::json& params,
                                                                     std::string_view key,
                                                                     std::string_view id);

// Flattens the document and writes it in the flat format its path's extension names (lower case);
// `quality` 0..12 (clamped) sets the JPEG quality round(q / 12 × 99 + 1), 90 without it. Failed
// "{path}: {why}" for an extension without a writer, an encoder error or a write error; a failed
// write leaves no partial file at the path.
base::expected<void, engine::CommandError> export_document_file(const doc::Document& document,
                                                                const std::string& path,
                                                                std::optional<double> quality);

}  // namespace qv::commands
