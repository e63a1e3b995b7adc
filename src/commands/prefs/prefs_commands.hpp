// The preference page commands: one query per page of the preferences window, answering with the
// page's section key, its title and the section's current values.
#pragma once

#include <nlohmann/json.hpp>
#include <string_view>
#include <vector>

#include "engine/catalogue.hpp"

namespace qv::engine {
struct Engine;
}  // namespace qv::engine

namespace qv::commands {

// The title of a page by its section key; "General" for a key that is no page.
std::string_view preferences_page_title(std::string_view section);

// {"section", "title", "value"} for the section named by "__section" (a text; "general" when missing
// or of another kind). "value" is the section's JSON form, null when the preferences hold no such
// member. Changes nothing and never fails.
nlohmann::json show_preferences_page(const engine::Engine& engine, const nlohmann::json& params);

}  // namespace qv::commands
