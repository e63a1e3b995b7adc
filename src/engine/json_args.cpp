// Lenient list readers, JSON differences, pattern lists and action step lists.
#include "engine/json_args.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "base/json.hpp"
#include "base/json_text.hpp"
#include "base/text.hpp"
#include "doc/patterns.hpp"
#include "engine/engine.hpp"

namespace qv::engine {
namespace {

// A missing or mistyped list reads as empty through one shared static array, so the readers below
// need no error path. Without the type check a bare 5 would loop once over itself, and an object
// would loop over its values. The result may refer to the argument itself, which has to outlive
// the loop.
const nlohmann::json& elements(const nlohmann::json& v) {
  static const nlohmann::json empty = nlohmann::json::array();
  return v.is_array() ? v : empty;
}

}  // namespace

std::vector<uint64_t> collect_json_u64s(const nlohmann::json& array) {
  std::vector<uint64_t> out;
  for (const auto& e : elements(array)) {
    // Tested first because an unsigned value above the int64 maximum would come out negative if
    // read as int64.
    if (e.is_number_unsigned()) {
      out.push_back(e.get<uint64_t>());
    } else if (e.is_number_integer() && e.get<int64_t>() >= 0) {
      // A value set from a signed C++ integer is held signed even when positive, so a 5 stored
      // from an int arrives here rather than in the branch above.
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
  // Positions are kept, for callers that index the list: [1, "x", 3] gives 1, 0, 3 here, while
  // json_numbers_to_vec gives 1, 3.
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
  // The array test has to come before the indexing: an object with two keys also has size 2, and
  // indexing it by number throws. Of [[1, 2], [3], [4, "a"]] the first element alone is kept.
  for (const auto& e : elements(array))
    if (e.is_array() && e.size() == 2 && e[0].is_number() && e[1].is_number())
      out.push_back({static_cast<float>(e[0].get<double>()), static_cast<float>(e[1].get<double>())});
  return out;
}

bool json_values_equal(const nlohmann::json& a, const nlohmann::json& b) {
  return base::json_strict_equal(a, b);
}

// Recursion keeps the result minimal at every object depth: from {"a": 1, "b": {"c": 2, "d": 3}}
// to the same with d as 4 it gives {"b": {"d": 4}}.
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
    // Also reached when the new object merely lacks keys of the old one, so a pure removal reports
    // no change.
    if (out.empty()) return std::nullopt;
    return out;
  }
  // Arrays, scalars and pairs of different kinds end here and are recorded whole: [1, 2] to [1, 3]
  // gives [1, 3]. Since 1 and 1.0 are unequal, that step counts as a change.
  if (json_values_equal(old_value, new_value)) return std::nullopt;
  return new_value;
}

std::optional<doc::Pattern> find_pattern(const Engine& engine, std::string_view name) {
  if (name.empty()) {
    // A current id that matches no library entry falls through to the first pattern instead of
    // failing.
    if (engine.current_pattern)
      for (const doc::Pattern& p : engine.patterns)
        if (p.id == *engine.current_pattern) return p;
    if (engine.patterns.empty()) return std::nullopt;
    return engine.patterns.front();
  }
  if (const DocumentSlot* slot = active_slot(engine); slot && slot->document)
    if (const doc::Pattern* p = doc::find_preset_by_id_or_name(slot->document->patterns, name, name)) return *p;
  if (const doc::Pattern* p = doc::find_preset_by_id_or_name(engine.patterns, name, name)) return *p;
  return std::nullopt;
}

vector::Fill::Pattern pattern_fill_settings_from_params(const nlohmann::json& params) {
  vector::Fill::Pattern fill;
  if (!params.is_object()) return fill;
  // The pointer returned refers into params, so nothing is copied and it is valid while params
  // lives.
  auto key = [&](const char* k) -> const nlohmann::json* {
    auto it = params.find(k);
    return it == params.end() ? nullptr : &*it;
  };
  // Percent becomes a factor before clamping: 250 gives 2.5, 0 gives 0.01 and 5000 gives 10.
  if (const nlohmann::json* v = key("scale"); v && v->is_number())
    fill.scale = static_cast<float>(std::clamp(v->get<double>() / 100.0, 0.01, 10.0));
  if (const nlohmann::json* v = key("angle"); v && v->is_number() && std::isfinite(v->get<double>()))
    fill.angle = static_cast<float>(v->get<double>());
  if (const nlohmann::json* v = key("link"); v && v->is_boolean()) fill.link = v->get<bool>();
  // The coordinates are read independently: [5] sets x and leaves y at its default, and ["a", 3]
  // sets y alone.
  if (const nlohmann::json* v = key("phase"); v && v->is_array()) {
    if (v->size() > 0 && (*v)[0].is_number()) fill.phase.x = (*v)[0].get<float>();
    if (v->size() > 1 && (*v)[1].is_number()) fill.phase.y = (*v)[1].get<float>();
  }
  return fill;
}

base::expected<std::vector<doc::Pattern>, CommandError> resolve_pattern_list(const nlohmann::json& array,
                                                                             const PatternFinder& find,
                                                                             std::string_view command_id) {
  // Holds copies in the order named; a name given twice yields two entries. An error return
  // discards what was gathered so far.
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
  // Going through find_pattern means an empty string in the list stands for the library's current
  // or first pattern. The lambda borrows the engine, which is enough because the finder is used
  // during this call.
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
    // Elements after the second are ignored, and the parameters are passed on whatever their JSON
    // type; [id] alone gets an empty object.
    return ActionStep{step[0].get<std::string>(), step.size() > 1 ? step[1] : nlohmann::json::object()};
  }
  if (step.is_object()) {
    auto it = step.find("command");
    // "id" is consulted when "command" is absent, not when it is mistyped: {"command": 5, "id":
    // "x"} is an error.
    if (it == step.end()) it = step.find("id");
    if (it == step.end() || !it->is_string()) return fail("step needs \"command\"");
    auto params = step.find("params");
    return ActionStep{it->get<std::string>(), params != step.end() ? *params : nlohmann::json::object()};
  }
  // Reached by numbers, booleans, null and an empty array.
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

base::expected<std::vector<ActionStep>, CommandError> parse_action(const nlohmann::json& action,
                                                                   std::string_view command_id) {
  const auto fail = [&](std::string_view message) {
    return base::unexpected(CommandError::invalid_params(command_id, message));
  };
  // Points into the caller's value, so choosing between the nested shapes copies no JSON.
  const nlohmann::json* steps = &action;
  if (action.is_object()) {
    if (auto it = action.find("steps"); it != action.end()) {
      steps = &*it;
    } else if (auto inner = action.find("action"); inner != action.end()) {
      const auto nested = inner->is_object() ? inner->find("steps") : inner->end();
      // An "action" object without its own "steps" is taken as it stands and then fails the array
      // check below; {"action": [["a", {}]]} passes the inner array on.
      steps = inner->is_object() && nested != inner->end() ? &*nested : &*inner;
    } else {
      return fail("an action object needs \"steps\"");
    }
  } else if (!action.is_array()) {
    return fail("an action must be an array of steps or an object");
  }
  // Needed because parse_action_steps reads a non-array as no steps, which would turn a malformed
  // action into a successful empty one.
  if (!steps->is_array()) return fail("steps must be an array");
  return parse_action_steps(*steps, command_id);
}

base::expected<std::vector<ActionStep>, CommandError> parse_script_json(std::string_view text) {
  constexpr std::string_view kId = "file.scripts.browse", kBom = "\xEF\xBB\xBF";
  while (text.starts_with(kBom)) text.remove_prefix(kBom.size());
  // Trimmed before the first character is examined, so indented JSON is still recognised.
  text = base::trim_unicode_space(text);
  if (!text.empty() && (text.front() == '{' || text.front() == '[')) {
    auto value = base::parse_json_text(text);
    if (!value) return base::unexpected(CommandError::invalid_params(kId, "script JSON: " + value.error().text()));
    return parse_action(*value, kId);
  }
  std::vector<ActionStep> out;
  size_t number = 0;
  // The bound is inclusive so that a last line without a newline is read: for "ab\ncd" the starts
  // are 0, 3 and then 6, which ends the loop. The count rises in the loop header, so skipped lines
  // are counted too.
  for (size_t start = 0; start <= text.size(); ++number) {
    const size_t end = std::min(text.find('\n', start), text.size());
    const std::string_view line = base::trim_unicode_space(text.substr(start, end - start));
    // Must move on before the skip below, or a blank or comment line would be read forever.
    start = end + 1;
    if (line.empty() || line.starts_with("#") || line.starts_with("//")) continue;
    // Finds the end of the id at the first white space, stepping by whole UTF-8 characters so the
    // test does not start inside one. For layer.new {"a": 1} cut stops at 9; spaces inside the
    // JSON play no part.
    size_t cut = 0;
    while (cut < line.size() && base::space_at_front(line.substr(cut)) == 0) base::utf8_next(line, cut);
    const std::string_view rest = base::trim_unicode_space(line.substr(cut));
    nlohmann::json params = nlohmann::json::object();
    if (!rest.empty()) {
      auto value = base::parse_json_text(rest);
      if (!value)
        return base::unexpected(
            CommandError::invalid_params(kId, fmt::format("line {}: {}", number + 1, value.error().text())));
      // Any JSON value is accepted here, not just an object; a line with an id alone keeps the
      // empty object.
      params = std::move(*value);
    }
    out.emplace_back(std::string(line.substr(0, cut)), std::move(params));
  }
  return out;
}

}  // namespace qv::engine
