/*
 * Each command hands smart_layer_edit a small change to the object's filter fields and leaves
 * finding the layer, re-rendering and committing to it. The changes here always return true, so an
 * error can come only from those shared steps. The two checks at the end look at the active layer
 * alone and answer std::nullopt when the command may run, otherwise the reason it may not.
 */
#include "commands/layer/smart_filter_switches.hpp"

#include "commands/layer/smart_object_commands.hpp"
#include "edit/smart/object.hpp"
#include "engine/params.hpp"

namespace qv::commands {

using namespace engine;
using json = nlohmann::json;

namespace {

using Changed = base::expected<bool, CommandError>;

// "enabled" when it is a boolean; anything else (absent, another type, null parameters) toggles.
bool switched(const json& params, bool current) {
  // With `current` true, a missing "enabled" gives false, while an explicit true keeps it true, so
  // repeating an explicit call does not flip the switch back.
  return bool_or(CommandParams{"", &params}, "enabled", !current);
}

}  // namespace

CommandResult disable_smart_filters(Engine& engine, const json& params) {
  return smart_layer_edit(engine, params, "Disable Smart Filters",
                          [&](doc::Document&, doc::Layer&, doc::SmartObject& smart) -> Changed {
                            smart.filters_enabled = switched(params, smart.filters_enabled);
                            return true;
                          });
}

CommandResult disable_filter_mask(Engine& engine, const json& params) {
  return smart_layer_edit(engine, params, "Disable Filter Mask",
                          [&](doc::Document&, doc::Layer&, doc::SmartObject& smart) -> Changed {
                            // The "layer" parameter can name an object other than the active one
                            // that require_filter_mask looks at, so the mask is tested again;
                            // without one the change does nothing and still counts as a success.
                            if (smart.filter_mask) smart.filter_mask->enabled = switched(params, smart.filter_mask->enabled);
                            return true;
                          });
}

CommandResult delete_filter_mask(Engine& engine, const json& params) {
  return smart_layer_edit(engine, params, "Delete Filter Mask",
                          [](doc::Document&, doc::Layer&, doc::SmartObject& smart) -> Changed {
                            smart.filter_mask.reset();
                            return true;
                          });
}

CommandResult clear_smart_filters(Engine& engine, const json& params) {
  return smart_layer_edit(engine, params, "Clear Smart Filters",
                          [](doc::Document&, doc::Layer&, doc::SmartObject& smart) -> Changed {
                            smart.smart_filters.clear();
                            // The mask is dropped together with the entries, so filters added
                            // later don't start out under the old one.
                            smart.filter_mask.reset();
                            return true;
                          });
}

Availability require_smart_filters(const Engine& engine) {
  auto smart = edit::active_smart_object(engine);
  if (!smart) return std::move(smart.error());
  if ((*smart)->smart_filters.empty()) return "the smart object has no smart filters";
  return std::nullopt;
}

Availability require_filter_mask(const Engine& engine) {
  auto smart = edit::active_smart_object(engine);
  if (!smart) return std::move(smart.error());
  if (!(*smart)->filter_mask) return "the smart object has no filter mask";
  return std::nullopt;
}

}  // namespace qv::commands
