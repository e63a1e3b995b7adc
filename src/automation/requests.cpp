/*
 * Reads typed values out of a request's JSON parameters, builds the reply objects, holds
 * preferences off for a scope, and turns a brush or gradient library file into an import command.
 * The typed readers look their key up through `param` and treat a value of the wrong type like a
 * missing one. The two scope classes change the engine's preferences in the constructor and undo
 * that in the destructor, raising `prefs_revision` before `apply_performance_prefs` each time. The
 * path helpers build on one another: last separator, last component, extension, import request.
 */
#include "automation/requests.hpp"

#include <utility>

#include "base/json.hpp"
#include "base/text.hpp"
#include "engine/engine.hpp"
#include "i18n/i18n.hpp"
#include "paint/gray_tile.hpp"

namespace qv::automation {

using nlohmann::json;

const json* param(const json& params, std::string_view key) { return base::json_member(params, key); }

std::optional<std::string> param_str(const json& params, std::string_view key) {
  const json* v = param(params, key);
  return v && v->is_string() ? std::optional(v->get<std::string>()) : std::nullopt;
}

std::optional<uint64_t> param_u64(const json& params, std::string_view key) {
  const json* v = param(params, key);
  if (!v) return std::nullopt;
  if (v->is_number_unsigned()) return v->get<uint64_t>();
  // A JSON value built in code from a signed integer is stored as signed even when it is not
  // negative, so 5 is accepted in either form, while -1 and 2.0 are not.
  if (v->is_number_integer() && v->get<int64_t>() >= 0) return static_cast<uint64_t>(v->get<int64_t>());
  return std::nullopt;
}

std::optional<bool> param_bool(const json& params, std::string_view key) {
  const json* v = param(params, key);
  return v && v->is_boolean() ? std::optional(v->get<bool>()) : std::nullopt;
}

double param_number(const json& params, std::string_view key, double fallback) {
  const json* v = param(params, key);
  return v && v->is_number() ? v->get<double>() : fallback;
}

bool wait_param(const json& params) { return param_bool(params, "wait").value_or(true); }

json ok_reply(json value) { return {{"ok", true}, {"result", std::move(value)}}; }
json error_reply(std::string_view text) { return {{"error", text}, {"ok", false}}; }
json result_reply(const base::expected<json, std::string>& result) {
  return result ? ok_reply(*result) : error_reply(result.error());
}

namespace {

// A missing or non-boolean entry counts as off, so `DialogsOff` then leaves it as it found it.
bool dialogs_enabled(const engine::Engine& engine) {
  const auto& dialogs = engine.preferences.dialogs;
  auto it = dialogs.find("enabled");
  return it != dialogs.end() && it->second.get().is_boolean() && it->second.get().get<bool>();
}

void set_dialogs_enabled(engine::Engine& engine, bool on) {
  ++engine.prefs_revision;
  engine.preferences.dialogs["enabled"] = base::JsonValue(json(on));
  engine::apply_performance_prefs(engine);
}

}  // namespace

// A scope nested in another finds the switch already off and does nothing, so only the outer one
// turns dialogs back on.
DialogsOff::DialogsOff(engine::Engine& engine) : engine_(engine), was_on_(dialogs_enabled(engine)) {
  if (was_on_) set_dialogs_enabled(engine_, false);
}

DialogsOff::~DialogsOff() {
  if (was_on_) set_dialogs_enabled(engine_, true);
}

ScriptEventsOff::ScriptEventsOff(engine::Engine& engine) : engine_(engine) {
  if (!engine_.preferences.script_events.enabled) return;
  paused_ = true;
  ++engine_.prefs_revision;
  engine_.preferences.script_events.enabled = false;
  engine::apply_performance_prefs(engine_);
}

ScriptEventsOff::~ScriptEventsOff() {
  if (!paused_ || engine_.preferences.script_events.enabled) return;
  ++engine_.prefs_revision;
  engine_.preferences.script_events.enabled = true;
  engine::apply_performance_prefs(engine_);
}

std::optional<size_t> last_path_separator(std::string_view path) {
  // Walking forward keeps multi-byte characters whole; the last separator met is the answer.
  std::optional<size_t> last;
  for (size_t i = 0; i < path.size();) {
    const size_t at = i;
    const char32_t c = base::utf8_next(path, i);
    if (c == U'/' || c == U'\\') last = at;
    // Guarantees progress when the decoder leaves `i` where it was; without it the loop would not
    // end.
    if (i == at) ++i;
  }
  return last;
}

// A path that ends in a separator, such as "a/b/", gives an empty string.
std::string last_component(std::string_view path) {
  const std::optional<size_t> sep = last_path_separator(path);
  return std::string(sep ? path.substr(*sep + 1) : path);
}

// The comparison is case-sensitive and relies on `open_extension` having lowered the text.
bool is_preset_extension(const std::optional<std::string>& ext) { return ext && (*ext == "abr" || *ext == "grd"); }

std::optional<std::string> open_extension(std::string_view path) {
  const std::string name = last_component(path);
  if (name.empty() || name == "..") return std::nullopt;
  const size_t dot = name.rfind('.');
  // ".abr" has no extension, while "name." passes and yields an empty one.
  if (dot == std::string::npos || dot == 0) return std::nullopt;
  std::string ext = name.substr(dot + 1);
  // Folds ASCII letters only, so the bytes of multi-byte characters stay unchanged whatever the
  // locale.
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(c >= 'A' && c <= 'Z' ? c + 32 : c); });
  return ext;
}

// For "sets/Ink.v2.ABR" the extension reads "abr", the group becomes "Ink.v2" because only the
// last dot splits the name, and the command is the brush import. `bytes` is used only when
// `by_path` is false.
std::optional<PresetImportRequest> preset_import_request(std::string_view path, std::span<const uint8_t> bytes,
                                                        bool by_path) {
  const std::optional<std::string> ext = open_extension(path);
  if (!is_preset_extension(ext)) return std::nullopt;
  PresetImportRequest out;
  out.brushes = *ext == "abr";
  const std::string file = last_component(path);
  const size_t dot = file.rfind('.');
  const std::string group = dot == std::string::npos || dot == 0 ? file : file.substr(0, dot);
  out.group = group.empty() ? std::string(i18n::tr("Imported")) : group;
  out.command = out.brushes ? "brush.presets.importAbr" : "gradient.presets.importGrd";
  out.params = nlohmann::json::object();
  if (by_path) out.params["path"] = std::string(path);
  else out.params["data"] = paint::base64_encode(bytes);
  out.params["group"] = out.group;
  if (out.brushes) out.params["select"] = true;
  return out;
}

}  // namespace qv::automation
