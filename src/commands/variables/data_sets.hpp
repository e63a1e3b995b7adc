// The operations under the variables commands: a data set applied to a working copy of a document, the
// JSON summary of a document's variables, and one line of a delimited text file split into fields.
#pragma once

#include <nlohmann/json.hpp>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "doc/document.hpp"
#include "engine/command_error.hpp"

namespace qv::engine {
struct Engine;
}  // namespace qv::engine

namespace qv::commands {

// Applies the values in order to `document` (a copy the caller installs or drops): visibility, text
// (the style runs emptied, the cached rendering dropped) and pixels placed from an image file into the
// layer's pixel bounds. Values of unknown variables, of another kind or for missing layers are skipped;
// a pixels value whose file cannot be read or opened fails, and so does one whose placed image would not
// fit in memory. On failure the copy may be half edited.
base::expected<void, engine::CommandError> apply_data_set(doc::Document& document,
                                                          std::span<const doc::VariableDef> defs,
                                                          std::span<const doc::DataValue> values);

// {"defs", "dataSets", "active"} of one document's variables.
nlohmann::json variables_summary(const doc::Variables& variables);
// The same for the active document, or NoActiveDocument.
engine::CommandResult describe_variables_json(const engine::Engine& engine);

// Fields of one line (without its line ending) split at `delimiter` (one character, UTF-8 encoded) outside
// double quotes; a doubled quote inside quotes is one quote. Never empty: an empty line is one empty field.
std::vector<std::string> split_delimited_line(std::string_view line, std::string_view delimiter);

// The string under `key` of a parameter object; null when absent, not a string, or not an object.
const std::string* string_member(const nlohmann::json& object, std::string_view key);

// The names of the enumerations as the summary writes them and the commands read them.
std::string_view replace_method_name(doc::ReplaceMethod m);
std::string_view replace_align_name(doc::ReplaceAlign a);

}  // namespace qv::commands
