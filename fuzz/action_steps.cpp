// Action step lists of any JSON through the readers, the catalogue check and the runner, with every
// step refused by the caller's policy: a refusal has a message; a list read whole holds what it says
// (read back from [id, params] pairs it is the same list); the catalogue check names the first step
// the catalogue lacks, or none; and the runner stops at the first refused step having run nothing.
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "commands/catalogue.hpp"
#include "engine/catalogue.hpp"
#include "engine/engine.hpp"
#include "engine/json_args.hpp"
#include "engine/script_events.hpp"

namespace {

constexpr std::string_view kCommand = "file.scripts.eventsManager";

void check_list(const std::vector<qv::engine::ActionStep>& steps) {
  static qv::engine::Engine engine = qv::commands::new_full_engine();
  // The same list written as [id, params] pairs reads back unchanged.
  nlohmann::json pairs = nlohmann::json::array();
  for (const auto& [id, params] : steps) pairs.push_back({id, params});
  auto again = qv::engine::parse_action_steps(pairs, kCommand);
  if (!again || *again != steps) std::abort();

  const qv::engine::ActionStep* unknown = nullptr;
  for (const qv::engine::ActionStep& s : steps)
    if (!qv::engine::find_command_spec(engine, s.first)) {
      unknown = &s;
      break;
    }
  const auto known = qv::engine::validate_action_steps(engine, steps, kCommand);
  if (known.has_value() != (unknown == nullptr)) std::abort();
  if (unknown && known.error().message != "unknown command `" + unknown->first + "` in the script") std::abort();

  // Nothing runs past a refusal: one record, an error, and the engine as it was.
  const qv::engine::StepPolicy refuse_all = [](std::string_view, const nlohmann::json&) {
    return std::optional<std::string>("refused");
  };
  const size_t slots = engine.slots.size(), logged = engine.command_log.size();
  nlohmann::json results;
  {
    qv::engine::StepPolicyScope scope(&refuse_all);
    results = qv::engine::run_action_steps(engine, steps);
  }
  if (!results.is_array() || results.size() != (steps.empty() ? 0u : 1u)) std::abort();
  if (!steps.empty() && (results[0].value("error", "") != "refused" || results[0].value("command", "") != steps[0].first))
    std::abort();
  if (engine.slots.size() != slots || engine.command_log.size() != logged) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const nlohmann::json value =
      nlohmann::json::parse(std::string_view(reinterpret_cast<const char*>(data), size), nullptr, false);
  if (value.is_discarded()) return 0;
  for (int reader = 0; reader < 2; ++reader) {
    auto steps = reader == 0 ? qv::engine::parse_action(value, kCommand)
                             : qv::engine::parse_action_steps(value, kCommand, qv::engine::StepReader::Batch);
    if (!steps) {
      if (steps.error().message.empty()) std::abort();
      continue;
    }
    for (const qv::engine::ActionStep& s : *steps)
      if (s.second.is_discarded()) std::abort();
    check_list(*steps);
  }
  return 0;
}
