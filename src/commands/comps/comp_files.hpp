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
#include "edit/files/helpers.hpp"
#include "engine/command_error.hpp"

namespace qv::commands {

// The path texts and the required text parameter are the file helpers of the edit machinery.
using edit::file_stem;
using edit::join_output_path;
using edit::required_str_param;
using edit::sanitize_file_name;

// Flattens the document and writes it in the flat format its path's extension names (lower case);
// `quality` 0..12 (clamped) sets the JPEG quality round(q / 12 × 99 + 1), 90 without it. Failed
// "{path}: {why}" for an extension without a writer, an encoder error or a write error; a failed
// write leaves no partial file at the path.
base::expected<void, engine::CommandError> export_document_file(const doc::Document& document,
                                                                const std::string& path,
                                                                std::optional<double> quality);

}  // namespace qv::commands
