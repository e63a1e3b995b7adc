#include "automation/reply_paths.hpp"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "automation/security.hpp"
#include "base/os.hpp"

namespace qv::automation {

namespace {

// A character that may go on a file name after a root's text: then the text names another folder.
bool continues_name(char c) { return c != '`' && c != '\'' && c != '"' && c != ' ' && c != ':' && c != ')' && c != ']' && c != ',' && c != '\n'; }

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

}  // namespace qv::automation
