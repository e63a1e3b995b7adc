// Opening a web address outside the program: the Help menu's pages and the home screen's links (their
// addresses are in `ui/dialogs/addresses.hpp`) all go through `open_url`, which reports what it opened in
// the status line. The dialogs below reach it through `AppState::hooks`.
#pragma once

#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "ui/state/app_state.hpp"

namespace qv::ui {

// Asks the window system to open an address; false when it could not.
using ToolkitUrlOpener = std::function<bool(std::string_view url)>;
// The window system's own opener (the platform's URL handler).
bool toolkit_open_url(std::string_view url);

// Hands the address to the platform's open-with-the-system service, or, without one or when it fails,
// to the toolkit; then "Opened {url}" in the status line. Answers {"url": address}.
nlohmann::json open_url(AppState& state, std::string_view url, const ToolkitUrlOpener& toolkit = toolkit_open_url);

}  // namespace qv::ui
