// Tools by name and the command palette's ranking: a tool found from its stored name, its label or a
// loose spelling of either, and the fuzzy score that orders the palette's entries.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "ui/canvas/gestures/tools.hpp"

namespace qv::ui {

struct AppState;

// The name a tool is stored and scripted by ("Move", "RectMarquee", …) and its label ("Move Tool", …).
std::string_view tool_name(Tool tool);
std::string_view tool_label(Tool tool);
// The tool's shortcut letter ('V' for Move, …); 0 for the three tools without one.
char tool_letter(Tool tool);
// The tools of `tools` whose letter is `reference`'s, in the order of `tools` (over every tool: one
// letter's tools in table order, the reference among them), so a repeated letter steps through them.
std::vector<Tool> same_letter_tools(Tool reference, std::span<const Tool> tools);
// Every tool in table order.
std::span<const Tool> all_tools();
// A tool from text: ASCII letters lowered, spaces, hyphens and underscores dropped, then matched
// against each tool's stored name, that name without "marquee", and its label without spaces.
std::optional<Tool> normalize_search_key(std::string_view text);

// None when the query's characters do not all occur in order in the candidate (both lower-cased);
// otherwise higher for matches at word starts and in runs, less for long candidates.
std::optional<int32_t> fuzzy_score(std::string_view query, std::string_view candidate);

// What choosing a palette entry does: "tool:{name}" selects that tool (an unknown name nothing), any
// other entry runs as a command with no parameters, its error going to the status line.
void run_palette_choice(AppState& state, std::string_view entry);

}  // namespace qv::ui

#include <nlohmann/json_fwd.hpp>
#include <string>
#include <utility>

namespace qv::ui {

// An in-place layer rename as it ends: the text trimmed of white space, and nothing when it is empty
// or unchanged; otherwise "layer.setProps" with the layer and its new name.
std::optional<std::pair<std::string, nlohmann::json>> layer_rename_command(std::string_view old_name,
                                                                           std::string_view text, uint64_t layer);

}  // namespace qv::ui
