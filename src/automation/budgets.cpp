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

}  // namespace qv::automation
