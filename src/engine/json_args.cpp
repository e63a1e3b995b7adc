// Lenient list readers, JSON differences, pattern lists and action step lists.
#include "engine/json_args.hpp"

#include "base/json.hpp"
#include "doc/patterns.hpp"
#include "engine/engine.hpp"

namespace qv::engine {
namespace {

const nlohmann::json& elements(const nlohmann::json& v) {
  static const nlohmann::json empty = nlohmann::json::array();
  return v.is_array() ? v : empty;
}

}  // namespace

std::vector<uint64_t> collect_json_u64s(const nlohmann::json& array) {
  std::vector<uint64_t> out;
  for (const auto& e : elements(array)) {
    if (e.is_number_unsigned()) {
      out.push_back(e.get<uint64_t>());
    } else if (e.is_number_integer() && e.get<int64_t>() >= 0) {
      out.push_back(static_cast<uint64_t>(e.get<int64_t>()));
    }
  }
  return out;
}

std::vector<std::string> collect_json_strings(const nlohmann::json& array) {
  std::vector<std::string> out;
  for (const auto& e : elements(array))
    if (e.is_string()) out.push_back(e.get<std::string>());
  return out;
}

std::vector<double> numbers_from_json(const nlohmann::json& list) {
  std::vector<double> out;
  if (!list.is_array()) return out;
  out.reserve(list.size());
  for (const auto& e : list) out.push_back(e.is_number() ? e.get<double>() : 0.0);
  return out;
}

std::vector<double> json_numbers_to_vec(const nlohmann::json& array) {
  std::vector<double> out;
  for (const auto& e : elements(array))
    if (e.is_number()) out.push_back(e.get<double>());
  return out;
}

std::vector<std::array<float, 2>> collect_json_points(const nlohmann::json& array) {
  std::vector<std::array<float, 2>> out;
  for (const auto& e : elements(array))
    if (e.is_array() && e.size() == 2 && e[0].is_number() && e[1].is_number())
      out.push_back({static_cast<float>(e[0].get<double>()), static_cast<float>(e[1].get<double>())});
  return out;
}

bool json_values_equal(const nlohmann::json& a, const nlohmann::json& b) {
  return base::json_strict_equal(a, b);
}

std::optional<nlohmann::json> json_diff(const nlohmann::json& old_value, const nlohmann::json& new_value) {
  if (old_value.is_object() && new_value.is_object()) {
    nlohmann::json out = nlohmann::json::object();
    for (auto it = new_value.begin(); it != new_value.end(); ++it) {
      auto old_it = old_value.find(it.key());
      if (old_it == old_value.end()) {
        out[it.key()] = *it;
      } else if (auto d = json_diff(*old_it, *it)) {
        out[it.key()] = std::move(*d);
      }
    }
    if (out.empty()) return std::nullopt;
    return out;
  }
  if (json_values_equal(old_value, new_value)) return std::nullopt;
  return new_value;
}

std::optional<doc::Pattern> find_pattern(const Engine& engine, std::string_view name) {
  // The engine keeps no current pattern yet, so an empty name takes the library's first.
  if (name.empty()) {
    if (engine.patterns.empty()) return std::nullopt;
    return engine.patterns.front();
  }
  if (const DocumentSlot* slot = active_slot(engine); slot && slot->document)
    if (const doc::Pattern* p = doc::find_preset_by_id_or_name(slot->document->patterns, name, name)) return *p;
  if (const doc::Pattern* p = doc::find_preset_by_id_or_name(engine.patterns, name, name)) return *p;
  return std::nullopt;
}

base::expected<std::vector<doc::Pattern>, CommandError> resolve_pattern_list(const nlohmann::json& array,
                                                                             const PatternFinder& find,
                                                                             std::string_view command_id) {
  std::vector<doc::Pattern> out;
  for (const auto& e : elements(array)) {
    if (!e.is_string()) continue;
    const std::string& name = e.get_ref<const std::string&>();
    auto p = find(name);
    if (!p) return base::unexpected(CommandError::invalid_params(command_id, "no pattern \"" + name + "\""));
    out.push_back(std::move(*p));
  }
  return out;
}

base::expected<std::vector<doc::Pattern>, CommandError> resolve_pattern_list(const nlohmann::json& array,
                                                                             const Engine& engine,
                                                                             std::string_view command_id) {
  return resolve_pattern_list(
      array, [&](std::string_view name) { return find_pattern(engine, name); }, command_id);
}

base::expected<ActionStep, CommandError> parse_action_step(const nlohmann::json& step,
                                                           std::string_view command_id, StepReader reader) {
  auto fail = [&](std::string_view message) -> base::expected<ActionStep, CommandError> {
    return base::unexpected(CommandError::invalid_params(command_id, message));
  };
  if (step.is_string()) return ActionStep{step.get<std::string>(), nlohmann::json::object()};
  if (step.is_array() && !step.empty()) {
    if (!step[0].is_string()) return fail("step id must be a string");
    return ActionStep{step[0].get<std::string>(), step.size() > 1 ? step[1] : nlohmann::json::object()};
  }
  if (step.is_object()) {
    auto it = step.find("command");
    if (it == step.end()) it = step.find("id");
    if (it == step.end() || !it->is_string()) return fail("step needs \"command\"");
    auto params = step.find("params");
    return ActionStep{it->get<std::string>(), params != step.end() ? *params : nlohmann::json::object()};
  }
  return fail(reader == StepReader::Batch ? "each step is [id, params] or {\"command\", \"params\"}"
                                          : "each step is [id, params], {\"command\", \"params\"} or an id");
}

base::expected<std::vector<ActionStep>, CommandError> parse_action_steps(const nlohmann::json& steps,
                                                                         std::string_view command_id,
                                                                         StepReader reader) {
  std::vector<ActionStep> out;
  for (const auto& s : elements(steps)) {
    auto step = parse_action_step(s, command_id, reader);
    if (!step) return base::unexpected(std::move(step.error()));
    out.push_back(std::move(*step));
  }
  return out;
}

}  // namespace qv::engine
