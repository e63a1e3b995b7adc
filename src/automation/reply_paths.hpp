// Replies name files as the client named them: relative to the automation roots, never by the
// server's own folders. The commands see the paths the roots resolved (absolute, beneath the roots'
// real paths), so the texts of their results and errors are turned back before a reply leaves.
#pragma once

#include <nlohmann/json_fwd.hpp>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qv::automation {

struct AutomationWorkspace;

// The texts that name the workspace's roots: each root's real path and its path as configured, longest
// first (a root inside another is matched before the one around it).
std::vector<std::string> root_path_texts(const AutomationWorkspace& ws);

// `text` with every path beneath one of `roots` written relative to it ("{root}/a/b.png" reads
// "a/b.png") and a root itself written ".". A root counts only as a whole path: followed by "/", or by
// no more of a file name (the text's end, a quote, a space, a colon or a bracket).
std::string client_path_text(std::string_view text, std::span<const std::string> roots);

// Every string of `reply` (object keys too) through client_path_text.
void scrub_reply_paths(nlohmann::json& reply, std::span<const std::string> roots);

}  // namespace qv::automation
