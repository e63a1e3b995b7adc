// Document notes: their JSON form, the index parameter, the stamp of a note's last change, the
// handlers of the notes commands and the import of another file's notes.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <span>
#include <string>
#include <string_view>

#include "doc/document.hpp"
#include "engine/catalogue.hpp"
#include "engine/command_error.hpp"

namespace qv::engine {
struct Engine;
}  // namespace qv::engine

namespace qv::commands {

// {"author", "color" (display RGB), "index", "modified", "open", "position", "text"}.
nlohmann::json note_to_json(size_t index, const doc::Note& note);
// {"notes": [...]} in list order.
nlohmann::json notes_to_json(std::span<const doc::Note> notes);
// "D:" and the 14 digits of a UTC time text such as 2024-03-05T09:07:02Z, then "Z"; empty for a text
// shorter than 19 characters.
std::string note_timestamp_from(std::string_view utc_text);
std::string note_timestamp();
// The "index" of a note of the active document: "pass `index`", "no note {i} (the document has {n})".
base::expected<size_t, engine::CommandError> note_index_param(const engine::Engine& engine,
                                                              const nlohmann::json& params, std::string_view command);

// "no document open"; "the document has no notes".
engine::Availability require_notes(const engine::Engine& engine);

// Appends the notes of the file (named `name`, for messages and the reader's choice) to the active
// document, each anchor kept on its canvas, as one undo step "Import Notes".
engine::CommandResult import_notes(engine::Engine& engine, std::string_view name, std::span<const uint8_t> bytes);

engine::CommandResult notes_add(engine::Engine& engine, const nlohmann::json& params);
engine::CommandResult notes_set(engine::Engine& engine, const nlohmann::json& params);
engine::CommandResult notes_delete(engine::Engine& engine, const nlohmann::json& params);
engine::CommandResult notes_list(engine::Engine& engine, const nlohmann::json& params);
engine::CommandResult import_notes_command(engine::Engine& engine, const nlohmann::json& params);

}  // namespace qv::commands
