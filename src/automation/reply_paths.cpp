#include "automation/reply_paths.hpp"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "automation/security.hpp"
#include "base/os.hpp"
#include "base/text.hpp"
#include "prefs/color_settings.hpp"

namespace qv::automation {

namespace {

// A character that may go on a file name after a root's text: then the text names another folder.
bool continues_name(char c) { return c != '`' && c != '\'' && c != '"' && c != ' ' && c != ':' && c != ')' && c != ']' && c != ',' && c != '\n'; }

// Where a path may start in a text: at its start, or after a character that no file name of a path
// written in prose runs on from.
bool path_can_start_after(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '`' || c == '\'' || c == '"' || c == '(' || c == '[' ||
         c == '{' || c == '<' || c == '=' || c == ':' || c == ',' || c == ';';
}

bool is_quote(char c) {
  return c == '`' || c == '\'' || c == '"';
}

// Where a path that starts at `i` ends when no quote opened it.
size_t bare_path_end(std::string_view text, size_t i) {
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (c == ' ' || c == '\t' || c == '\n' || is_quote(c) || c == ')' || c == ']' || c == '}' || c == ',' ||
        c == ';' || c == '>')
      return i;
    if (c == ':' && (i + 1 == text.size() || text[i + 1] == ' ')) return i;
  }
  return i;
}

// Whether a path outside the roots starts at `i` (which is where a path may start).
bool outside_path_starts(std::string_view text, size_t i) {
  const std::string_view rest = text.substr(i);
  if (rest.starts_with("~/") || rest.starts_with("../")) return true;
  if (rest.size() < 2 || rest[0] != '/') return false;
  const char next = rest[1];
  // "/" alone, "//" (a URL's) or a slash before a blank or bracket is prose, not a path.
  return next != '/' && next != ' ' && next != '\t' && next != '\n' && next != ')' && next != ']' &&
         !is_quote(next);
}

bool is_base64_text(std::string_view text) {
  if (text.empty() || text.size() % 4 != 0) return false;
  size_t i = 0;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    const bool letter =
        (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
    if (!letter) break;
  }
  // At most two "=" of padding end it.
  const size_t pad = text.size() - i;
  return pad <= 2 && text.find_first_not_of('=', i) == std::string_view::npos;
}

bool holds_profile_file(std::string_view text) {
  const std::string lower = base::ascii_lower(text);
  return lower.find('/') != std::string::npos || lower.ends_with(".icc") || lower.ends_with(".icm");
}

bool profile_setting_key(std::string_view key) {
  return std::find(std::begin(prefs::kProfileSettingKeys), std::end(prefs::kProfileSettingKeys), key) !=
         std::end(prefs::kProfileSettingKeys);
}

// Withholds what `value` (at `location`, the member `key` of its object) names outside the roots: as a
// whole where `whole` (the result's values), inside texts everywhere.
void withhold_in(nlohmann::json& value, std::string& location, std::string_view key, bool whole,
                 std::vector<std::string>& notes) {
  if (value.is_string()) {
    const std::string& text = value.get_ref<const std::string&>();
    if ((key == "base64" || key == "data") && is_base64_text(text)) return;
    if (whole && outside_path_value(text)) {
      std::string note = profile_setting_key(key) && holds_profile_file(text)
                             ? prefs::withheld_working_space_note(key)
                             : withheld_path_note(location);
      if (std::find(notes.begin(), notes.end(), note) == notes.end()) notes.push_back(std::move(note));
      value = nullptr;
      return;
    }
    if (text.find('/') != std::string::npos) value = withhold_paths_in_text(text);
    return;
  }
  const size_t kept = location.size();
  if (value.is_array()) {
    for (size_t i = 0; i < value.size(); ++i) {
      location += "[" + std::to_string(i) + "]";
      withhold_in(value[i], location, {}, whole, notes);
      location.resize(kept);
    }
    return;
  }
  if (!value.is_object()) return;
  bool keys = false;
  for (auto it = value.begin(); it != value.end(); ++it) {
    location += "." + it.key();
    withhold_in(it.value(), location, it.key(), whole, notes);
    location.resize(kept);
    keys = keys || withhold_paths_in_text(it.key()) != it.key();
  }
  if (!keys) return;
  nlohmann::json out = nlohmann::json::object();
  for (auto it = value.begin(); it != value.end(); ++it)
    out[withhold_paths_in_text(it.key())] = std::move(it.value());
  value = std::move(out);
}

// Where the notes of withheld values go: the result's own notes when the result is an object whose
// notes, if it has them, are texts; else the reply's.
nlohmann::json& notes_of(nlohmann::json& reply) {
  if (auto result = reply.find("result"); result != reply.end() && result->is_object()) {
    auto notes = result->find("notes");
    if (notes == result->end()) return (*result)["notes"] = nlohmann::json::array();
    if (notes->is_array() &&
        std::all_of(notes->begin(), notes->end(), [](const nlohmann::json& n) { return n.is_string(); }))
      return *notes;
  }
  nlohmann::json& notes = reply["notes"];
  if (!notes.is_array()) notes = nlohmann::json::array();
  return notes;
}

}  // namespace

std::vector<std::string> root_path_texts(const AutomationWorkspace& ws) {
  std::vector<std::string> out;
  for (const auto& root : {ws.read_root, ws.write_root}) {
    if (!root) continue;
    if (auto real = base::open_folder_path(root->dir.get()); real && !real->empty()) out.push_back(*real);
    if (!root->path.empty()) out.push_back(root->path);
  }
  for (std::string& p : out)
    while (p.size() > 1 && p.back() == '/') p.pop_back();
  // "/" as a root would turn every absolute path into a relative one that names something else.
  std::erase_if(out, [](const std::string& p) { return p.size() <= 1; });
  std::sort(out.begin(), out.end(), [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

std::string client_path_text(std::string_view text, std::span<const std::string> roots) {
  std::string out;
  size_t i = 0;
  while (i < text.size()) {
    bool matched = false;
    // A root's text only where a path can start, not inside a longer one.
    const bool at_start = i == 0 || !continues_name(text[i - 1]);
    for (const std::string& root : roots) {
      if (!at_start || text.compare(i, root.size(), root) != 0) continue;
      const size_t end = i + root.size();
      if (end < text.size() && text[end] == '/') {
        i = end + 1;
        matched = true;
      } else if (end == text.size() || !continues_name(text[end])) {
        out += '.';
        i = end;
        matched = true;
      }
      if (matched) break;
    }
    if (!matched) out += text[i++];
  }
  return out;
}

void scrub_reply_paths(nlohmann::json& reply, std::span<const std::string> roots) {
  if (roots.empty()) return;
  const auto names_root = [&](const std::string& text) {
    return std::any_of(roots.begin(), roots.end(),
                       [&](const std::string& root) { return text.find(root) != std::string::npos; });
  };
  if (reply.is_string()) {
    if (names_root(reply.get_ref<const std::string&>()))
      reply = client_path_text(reply.get_ref<const std::string&>(), roots);
  } else if (reply.is_array()) {
    for (nlohmann::json& item : reply) scrub_reply_paths(item, roots);
  } else if (reply.is_object()) {
    bool keys = false;
    for (auto it = reply.begin(); it != reply.end(); ++it) {
      scrub_reply_paths(it.value(), roots);
      keys = keys || names_root(it.key());
    }
    if (!keys) return;
    nlohmann::json out = nlohmann::json::object();
    for (auto it = reply.begin(); it != reply.end(); ++it) out[client_path_text(it.key(), roots)] = std::move(it.value());
    reply = std::move(out);
  }
}

ReplyRoots client_reply_roots(const AutomationWorkspace& ws) {
  ReplyRoots out{root_path_texts(ws), false};
  for (const auto& root : {ws.read_root, ws.write_root}) {
    if (!root) continue;
    auto real = base::open_folder_path(root->dir.get());
    if ((real && *real == "/") || root->path.find_first_not_of('/') == std::string::npos)
      out.whole_file_system = true;
  }
  return out;
}

bool outside_path_value(std::string_view text) {
  if (text.empty() || text.find('\n') != std::string_view::npos) return false;
  return text.front() == '/' || text == "~" || text.starts_with("~/") || text == ".." ||
         text.starts_with("../");
}

std::string withhold_paths_in_text(std::string_view text, std::span<const std::string> echoed) {
  std::string out;
  size_t i = 0;
  while (i < text.size()) {
    const bool at_start = i == 0 || path_can_start_after(text[i - 1]);
    if (!at_start || !outside_path_starts(text, i)) {
      out += text[i++];
      continue;
    }
    // A quoted path runs to its closing quote, blanks and all.
    size_t end = bare_path_end(text, i);
    if (i > 0 && is_quote(text[i - 1])) {
      const size_t close = text.find(text[i - 1], i);
      end = close == std::string_view::npos ? text.size() : close;
    }
    // The client's own text, quoted back to it whole, stays.
    const std::string_view path = text.substr(i, end - i);
    if (std::find(echoed.begin(), echoed.end(), path) != echoed.end())
      out += path;
    else
      out += kWithheldPathText;
    i = end;
  }
  return out;
}

bool names_path_outside(std::string_view text, const ReplyRoots& roots) {
  // Every path outside the roots holds a "/" ("/…", "~/…", "../…"): most texts are judged by that alone.
  if (roots.whole_file_system || text.find('/') == std::string_view::npos) return false;
  const std::string named = client_path_text(text, roots.texts);
  return withhold_paths_in_text(named) != named;
}

std::string withheld_path_note(std::string_view location) {
  return "`" + std::string(location) +
         "` names a path outside the automation roots, which control clients do not see";
}

std::vector<std::string> request_path_texts(const nlohmann::json& params) {
  std::vector<std::string> out;
  const auto walk = [&out](const auto& self, const nlohmann::json& v) -> void {
    if (v.is_string()) {
      if (outside_path_value(v.get_ref<const std::string&>())) out.push_back(v.get<std::string>());
    } else if (v.is_structured()) {
      for (const nlohmann::json& item : v) self(self, item);
    }
  };
  walk(walk, params);
  return out;
}

void client_reply(nlohmann::json& reply, const ReplyRoots& roots, std::span<const std::string> echoed) {
  scrub_reply_paths(reply, roots.texts);
  if (roots.whole_file_system) return;
  std::vector<std::string> notes;
  std::string location;
  if (!reply.is_object()) {
    withhold_in(reply, location, {}, false, notes);
    return;
  }
  for (auto it = reply.begin(); it != reply.end(); ++it) {
    location = it.key();
    if (it.key() == "error" && it.value().is_string()) {
      it.value() = withhold_paths_in_text(it.value().get_ref<const std::string&>(), echoed);
      continue;
    }
    withhold_in(it.value(), location, it.key(), it.key() == "result", notes);
  }
  if (notes.empty()) return;
  nlohmann::json& into = notes_of(reply);
  for (std::string& n : notes)
    if (std::find(into.begin(), into.end(), n) == into.end()) into.push_back(std::move(n));
}

}  // namespace qv::automation
