// The web addresses the build sets (the Help menu's pages, the home screen's links) and the texts made
// from them. Opening one is the shell's work (`AppState::hooks.open_url`).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace qv::ui {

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
