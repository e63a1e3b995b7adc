// List parameters picked out of a command's JSON parameters, the difference of two JSON values, and the
// step lists of recorded actions and batches. The list readers are lenient: an element of the wrong kind
// is skipped, so a handler never fails because one element of a list is mistyped (patterns excepted: a
// name that finds no pattern is an error).
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "doc/document.hpp"
#include "engine/command_error.hpp"
#include "vector/fill.hpp"

namespace qv::engine {

struct Engine;

// The elements of `array` (anything but an array reads as empty) that are numbers held as non-negative
// integers; 3.0 and -2 are skipped.
std::vector<uint64_t> collect_json_u64s(const nlohmann::json& array);
std::vector<std::string> collect_json_strings(const nlohmann::json& array);
// Each entry as a number, 0.0 for anything else.
std::vector<double> numbers_from_json(const nlohmann::json& list);
// Every number, integers converted.
std::vector<double> json_numbers_to_vec(const nlohmann::json& array);
// Elements that are arrays of exactly two numbers.
std::vector<std::array<float, 2>> collect_json_points(const nlohmann::json& array);

// Equal kinds and contents, with 1 and 1.0 apart (numbers are equal only in the same form).
bool json_values_equal(const nlohmann::json& a, const nlohmann::json& b);

// What changed from `old_value` to `new_value`: objects are compared key by key (keys only the old
// object has are not recorded: the difference never removes), anything else whole. Absent when nothing
// changed.
std::optional<nlohmann::json> json_diff(const nlohmann::json& old_value, const nlohmann::json& new_value);

// A copy of the pattern with this id or name: the active document's own patterns first, then the
// engine's pattern library, each by id, then by name, then by display name ignoring ASCII case. An empty
// name asks for the library's current pattern while it is there, else its first (the document's are
// not searched).
std::optional<doc::Pattern> find_pattern(const Engine& engine, std::string_view name);

// The placement of a pattern fill from "scale" (percent, default 100, as a factor within 0.01..10),
// "angle" (degrees), "link" (a bool, default true) and "phase" ([x, y], missing numbers 0); a value of
// another type counts as missing. Name and id are left empty.
vector::Fill::Pattern pattern_fill_settings_from_params(const nlohmann::json& params);

using PatternFinder = std::function<std::optional<doc::Pattern>(std::string_view)>;
// The patterns the strings of `array` name, in order; non-strings are skipped. The first string that
// names no pattern fails the whole list: InvalidParams for `command_id`, `no pattern "{name}"`.
base::expected<std::vector<doc::Pattern>, CommandError> resolve_pattern_list(const nlohmann::json& array,
                                                                             const PatternFinder& find,
                                                                             std::string_view command_id);
base::expected<std::vector<doc::Pattern>, CommandError> resolve_pattern_list(const nlohmann::json& array,
                                                                             const Engine& engine,
                                                                             std::string_view command_id);

// --- action steps ------------------------------------------------------------------------------------

using ActionStep = std::pair<std::string, nlohmann::json>;

// Which reader is asking: the two share the rules and differ in the last error's wording.
enum class StepReader : uint8_t { Actions, Batch };

// One step: "id", [id, params] or {"command"|"id": id, "params": params}. Errors are InvalidParams for
// `command_id`.
base::expected<ActionStep, CommandError> parse_action_step(const nlohmann::json& step,
                                                           std::string_view command_id,
                                                           StepReader reader = StepReader::Actions);
// A whole list, read whole or not at all: the first bad step is the error. Anything but an array reads
// as no steps.
base::expected<std::vector<ActionStep>, CommandError> parse_action_steps(
    const nlohmann::json& steps, std::string_view command_id, StepReader reader = StepReader::Actions);
// An action given as a step array, an object with "steps" (an array), or an object with "action" (whose
// own "steps" are taken when it has them, else the value itself). Errors are InvalidParams for
// `command_id`: "steps must be an array", "an action object needs \"steps\"", "an action must be an
// array of steps or an object", or the first bad step's.
base::expected<std::vector<ActionStep>, CommandError> parse_action(const nlohmann::json& action,
                                                                   std::string_view command_id);
// A script file's text, after any byte-order marks and surrounding white space: JSON when it starts with
// "{" or "[" (read as an action), otherwise one `command.id {json}` a line, skipping empty lines and
// lines starting with "#" or "//". Errors are InvalidParams for "file.scripts.browse": "script JSON:
// {error}", "line {n}: {error}", or the action's.
base::expected<std::vector<ActionStep>, CommandError> parse_script_json(std::string_view text);

}  // namespace qv::engine
