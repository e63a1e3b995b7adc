// Replies name files as the client named them: relative to the automation roots, never by the
// server's own folders. The commands see the paths the roots resolved (absolute, beneath the roots'
// real paths), so the texts of their results and errors are turned back before a reply leaves; any
// other path a reply would carry (the user's recent files, profiles, logs, plug-in folders) is the
// user's, and is withheld whatever command answered it.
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

// The folders a client's replies may name.
struct ReplyRoots {
  std::vector<std::string> texts;  // root_path_texts
  bool whole_file_system = false;  // a root is "/" itself: no path lies outside the roots
};
ReplyRoots client_reply_roots(const AutomationWorkspace& ws);

// What stands in a reply's text where it would name a path outside the roots.
inline constexpr std::string_view kWithheldPathText = "(a path outside the automation roots)";

// Whether a text, read whole and after client_path_text, names a path outside the roots: an absolute
// path ("/…"), one from the home folder ("~", "~/…") or one leading out of a root (".." and "../…").
// A relative path beneath a root (what client_path_text leaves of one) is none.
bool outside_path_value(std::string_view text);
// `text` with each path inside it that lies outside the roots written kWithheldPathText: one that
// starts where a path can (the text's start, after a blank, a quote, a bracket, "=", ":", "," or ";")
// with "/" and a name, "~/" or "../", and runs to its closing quote when a quote opened it, else to a
// blank, a closing bracket, a quote, ",", ";" or ": ". A path that is one of `echoed` (texts the
// client sent itself) stays as it is.
std::string withhold_paths_in_text(std::string_view text, std::span<const std::string> echoed = {});
// The texts of a request's parameters (at any depth) that outside_path_value calls paths: what a
// refusal of the request may quote back to the client that sent them.
std::vector<std::string> request_path_texts(const nlohmann::json& params);
// The note a reply carries for a value withheld at `location` (from "result": "result.recentFiles[0]"):
// "`{location}` names a path outside the automation roots, which control clients do not see".
std::string withheld_path_note(std::string_view location);

// Whether `text` names a path outside the roots somewhere inside it, as withhold_paths_in_text finds
// one once client_path_text has named the paths beneath them: what a picture of the window that a client
// takes leaves out of what the window draws. A lone "~" or ".." is no such text here; "/" alone neither.
bool names_path_outside(std::string_view text, const ReplyRoots& roots);

// A reply as it leaves the port for a client: scrub_reply_paths, then, unless the roots hold the whole
// file system, every path left that lies outside them withheld. A string of the result that is such a
// path as a whole becomes null, and the reply says so in a note (a working space or monitor profile
// with prefs::withheld_working_space_note, as edit.colorSettings does; any other with
// withheld_path_note); a path inside a longer text (an error, a message, an object key) is written
// kWithheldPathText. The notes go to the result's "notes" (an object result whose notes, if any, are
// texts), else to the reply's own. Base64 texts (under "base64" or "data") are data, not paths. The
// reply's "error" keeps the paths of `echoed` (request_path_texts of the request it answers): a
// refusal names the path the client gave, which tells it nothing of the machine; results never do.
void client_reply(nlohmann::json& reply, const ReplyRoots& roots, std::span<const std::string> echoed = {});

}  // namespace qv::automation
