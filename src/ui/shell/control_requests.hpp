// Running control-port requests on the UI thread: the parameter readers and reply objects every
// method uses, the dispatcher from a method name to its handling, and the screenshot answer. The
// frame's passes park and answer what cannot be answered at once (app_state.hpp holds the lists).
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "base/expected.hpp"
#include "ui/app_state.hpp"
#include "ui/control_methods.hpp"

namespace qv::engine {
struct Engine;
}

namespace qv::ui {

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

// Runs one request to the point where its answer is known or deferred: the engine and menu commands,
// the command list, jobs, opening and saving through the automation file services, and every "ui."
// method; anything else is "unknown method `{method}`".
ControlOutcome execute_control_request(AppState& state, const ControlRequest& request, const WindowMetrics& window);

// The answer to "ui.screenshot": the image as PNG, written beneath the automation write root when a
// path was given, otherwise inline as base64.
nlohmann::json screenshot_reply(AppState& state, const std::optional<std::string>& path, const ScreenshotEvent& image);

}  // namespace qv::ui
