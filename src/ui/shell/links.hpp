// Web addresses the interface opens: the Help menu's pages and the home screen's links, all through
// `open_url`, which reports what it opened in the status line.
#pragma once

#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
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

// The address of a Help link item ("help.website", "help.community", "help.contact", "help.download"),
// set when the program is built; nothing for other ids or an address the build left empty.
std::optional<std::string> help_link_address(std::string_view id);
// The addresses the home screen links to, set when the program is built; an empty one is no link.
struct MakerLinks {
  std::string product_page;
  std::string maker_page;
  std::string social_page;
};
const MakerLinks& maker_links();
// The host of an address ("https://example.org/a" gives "example.org"); empty when it has none.
std::string address_host(std::string_view url);

// The early-access sign-up page: the product page followed by "/?waitlist=" and the programme.
std::string waitlist_address(std::string_view product_page, std::string_view programme);

}  // namespace qv::ui
