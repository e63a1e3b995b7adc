// Running control-port requests on the UI thread: the parameter readers and reply objects every
// method uses, the dispatcher from a method name to its handling, and the screenshot answer. The
// frame's passes park and answer what cannot be answered at once (app_state.hpp holds the lists).
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "automation/requests.hpp"
#include "base/expected.hpp"
#include "ui/shell/control_methods.hpp"
#include "ui/state/app_state.hpp"

namespace qv::engine {
struct Engine;
}

namespace qv::ui {

using automation::DialogsOff;
using automation::error_reply;
using automation::ok_reply;
using automation::param;
using automation::param_bool;
using automation::param_number;
using automation::param_str;
using automation::param_u64;
using automation::result_reply;
using automation::wait_param;

// Runs one request to the point where its answer is known or deferred: the engine and menu commands,
// the command list, jobs, opening and saving through the automation file services, and every "ui."
// method; anything else is "unknown method `{method}`".
ControlOutcome execute_control_request(AppState& state, const ControlRequest& request, const WindowMetrics& window);

// The answer to "ui.screenshot": the image as PNG, written beneath the automation write root when a
// path was given, otherwise inline as base64.
nlohmann::json screenshot_reply(AppState& state, const std::optional<std::string>& path, const ScreenshotEvent& image);
// The same from the encoder and the write service alone (a busy window's picture, while the state is
// lent to a request's command thread).
nlohmann::json services_screenshot_reply(const PlatformServices& services, const std::optional<std::string>& path,
                                const ScreenshotEvent& image);

}  // namespace qv::ui
