#include "automation/budgets.hpp"

#include <nlohmann/json.hpp>

#include "base/json_text.hpp"

namespace qv::automation {

std::string reply_line(const nlohmann::json& reply, size_t max_line_bytes) {
  const size_t limit = max_line_bytes - 1;  // room for the line feed
  if (auto text = base::write_json_compact(reply, limit)) return *text + '\n';
  nlohmann::json id = nullptr;
  if (reply.is_object())
    if (auto it = reply.find("id"); it != reply.end()) id = *it;
  const nlohmann::json replacement = {
      {"error", "response exceeds " + std::to_string(max_line_bytes) + " bytes; operation may have completed"},
      {"id", std::move(id)},
      {"ok", false}};
  if (auto text = base::write_json_compact(replacement, limit)) return *text + '\n';
  return std::string(kBudgetExceededLine) + '\n';
}

std::string reply_line(const nlohmann::json& reply, std::string_view id_number, size_t max_line_bytes) {
  if (!reply.is_object() || !reply.contains("id")) return reply_line(reply, max_line_bytes);
  // Keys are written in byte order: the members before "id" and those after it are written as objects
  // of their own and joined around the id's text.
  nlohmann::json before = nlohmann::json::object(), after = nlohmann::json::object();
  for (auto it = reply.begin(); it != reply.end(); ++it)
    if (it.key() != "id") (it.key() < "id" ? before : after)[it.key()] = *it;
  const size_t limit = max_line_bytes - 1;
  auto head = base::write_json_compact(before, limit);
  auto tail = base::write_json_compact(after, limit);
  if (head && tail && head->size() + tail->size() + id_number.size() + 8 <= limit) {
    std::string line = head->substr(0, head->size() - 1);
    if (line.size() > 1) line += ',';
    line += "\"id\":";
    line += id_number;
    if (tail->size() > 2) line += ',' + tail->substr(1);
    else line += '}';
    return line + '\n';
  }
  // Too large: the budget's own reply, with the id as the reply holds it.
  return reply_line(reply, max_line_bytes);
}

}  // namespace qv::automation
