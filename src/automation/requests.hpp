// What the control port's requests and the interface's own file handling read the same way: the
// readers of a request's parameters and its reply objects, the scope that keeps dialogs off while a
// client's command runs, and the import request of a brush or gradient library file. Both the window's
// request handling and the headless loop use them, so they sit below the interface.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/expected.hpp"

namespace qv::engine {
struct Engine;
}

namespace qv::automation {

// Readers of one key of a request's parameters; parameters that are no object read as an empty one.
const nlohmann::json* param(const nlohmann::json& params, std::string_view key);
// A JSON string.
std::optional<std::string> param_str(const nlohmann::json& params, std::string_view key);
// A non-negative JSON integer (negative integers and fractions count as absent).
std::optional<uint64_t> param_u64(const nlohmann::json& params, std::string_view key);
// A JSON boolean.
std::optional<bool> param_bool(const nlohmann::json& params, std::string_view key);
// Any JSON number, as a double; `fallback` when absent or not a number.
double param_number(const nlohmann::json& params, std::string_view key, double fallback);
// The common `wait` flag: only a JSON false turns waiting off.
bool wait_param(const nlohmann::json& params);

// {"ok": true, "result": value}, {"error": text, "ok": false}, and whichever fits the result.
nlohmann::json ok_reply(nlohmann::json value);
nlohmann::json error_reply(std::string_view text);
nlohmann::json result_reply(const base::expected<nlohmann::json, std::string>& result);

// Switches the preference "dialogs.enabled" off for the lifetime of the scope when it is on (nobody
// is there to answer a dialog a client's command would raise), and back on afterwards, also when the
// work failed. Each switch counts as a preferences change and reaches the engine.
class DialogsOff {
 public:
  explicit DialogsOff(engine::Engine& engine);
  ~DialogsOff();
  DialogsOff(const DialogsOff&) = delete;
  DialogsOff& operator=(const DialogsOff&) = delete;

 private:
  engine::Engine& engine_;
  bool was_on_ = false;
};

// Switches the Script Events Manager off for the lifetime of the scope when it is on, so a client's
// request fires no bound event scripts, and back on afterwards (unless the work itself switched it on
// again), also when the work failed. Each switch raises the preferences' change counter and reaches
// the engine; a scope that found the switch off changes nothing.
class ScriptEventsOff {
 public:
  explicit ScriptEventsOff(engine::Engine& engine);
  ~ScriptEventsOff();
  ScriptEventsOff(const ScriptEventsOff&) = delete;
  ScriptEventsOff& operator=(const ScriptEventsOff&) = delete;

 private:
  engine::Engine& engine_;
  bool paused_ = false;
};

// The byte position of the last "/" or "\" (whole characters only), or nothing.
std::optional<size_t> last_path_separator(std::string_view path);

// The last component of a path (after its last separator), the whole path without one.
std::string last_component(std::string_view path);
// Brush (.abr) and gradient (.grd) libraries, by their lower-case extension.
bool is_preset_extension(const std::optional<std::string>& ext);

// The lower-case extension of the path's last component: none without one, for "..", without a dot,
// or when the only dot starts the name.
std::optional<std::string> open_extension(std::string_view path);

// The import command of a brush or gradient library and its parameters: the file by path when `by_path`,
// else its bytes, and a group named after the file's stem ("Imported", translated, without one). Nothing
// for a file of another kind.
struct PresetImportRequest {
  std::string command;
  nlohmann::json params;
  std::string group;
  bool brushes = false;
};
std::optional<PresetImportRequest> preset_import_request(std::string_view path, std::span<const uint8_t> bytes,
                                                        bool by_path);

}  // namespace qv::automation
