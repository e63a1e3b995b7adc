// The effects-list switch of the Layers panel.
#include "commands/layer/effects_expand_commands.hpp"

#include "commands/layer/registrar.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>
#include <unordered_set>

#include "doc/tree.hpp"
#include "engine/engine.hpp"
#include "engine/params.hpp"

namespace qv::commands {

using namespace engine;
using nlohmann::json;

namespace {

// Opens or closes the effects lists of layers by editing one list of ids, the slot's
// collapsed_effects; an id in it means closed, so a layer not listed there counts as open. A call
// settles its arguments, then the target layers and the wanted state, and only then swaps in a
// rebuilt list, so a rejected call leaves the old one as it was. The document itself is only read.
constexpr std::string_view kId = "layer.setEffectsExpanded";

CommandResult invalid(std::string_view message) {
  return command_error(CommandError::invalid_params(kId, message));
}

bool has_effects(const doc::Layer& layer) {
  return !layer.effects.items.empty();
}

// Descends into groups at any depth and stops at the first hit, so a group without effects of its
// own still counts through its children.
bool any_layer_with_effects(std::span<const doc::Layer> layers) {
  for (const doc::Layer& l : layers) {
    if (has_effects(l)) return true;
    if (const doc::GroupContent* g = l.group(); g && any_layer_with_effects(g->children)) return true;
  }
  return false;
}

}  // namespace

Availability effects_expansion_available(const Engine& engine) {
  const DocumentSlot* slot = active_slot(engine);
  if (!slot) return "no document open";
  if (!any_layer_with_effects(slot->document->layers)) return "no layer has effects";
  return std::nullopt;
}

CommandResult set_effects_expanded(Engine& engine, const json& params) {
  // "expanded" is checked before anything else, even without a document.
  auto expanded = read_optional_bool(CommandParams{kId, &params}, "expanded");
  if (!expanded) return command_error(std::move(expanded.error()));
  DocumentSlot* slot = active_slot(engine);
  if (!slot) return command_error(CommandError::no_active_document());
  auto all_arg = read_optional_bool(CommandParams{kId, &params}, "all");
  if (!all_arg) return command_error(std::move(all_arg.error()));
  const bool all = all_arg->value_or(false);

  std::optional<doc::LayerId> layer;
  if (params.is_object())
    if (auto it = params.find("layer"); it != params.end() && !it->is_null()) {
      // A signed 5 passes; -1, 2.5 and "5" do not. The unsigned test comes first so that ids above
      // the int64 range are not read as negative.
      if (!it->is_number_unsigned() && !(it->is_number_integer() && it->get<int64_t>() >= 0))
        return invalid("`layer` must be a layer id");
      layer = it->get<uint64_t>();
    }
  if (!layer && !all) {
    if (!slot->active_layer_id) return invalid("no layer given and no active layer");
    layer = slot->active_layer_id;
  }

  const doc::Document& d = *slot->document;
  std::vector<doc::LayerId> with_effects;
  // Ids still in the document, used below to drop entries of deleted layers.
  std::unordered_set<doc::LayerId> present;
  for (const doc::LayerEntry& entry : doc::collect_layer_paths(d)) {
    present.insert(entry.layer->id);
    if (has_effects(*entry.layer)) with_effects.push_back(entry.layer->id);
  }
  // A reference into the slot, so is_closed has to be asked before the list is replaced.
  std::vector<doc::LayerId>& collapsed = slot->collapsed_effects;
  const auto is_closed = [&](doc::LayerId id) {
    return std::find(collapsed.begin(), collapsed.end(), id) != collapsed.end();
  };

  bool closed = false;
  if (layer) {
    const doc::Layer* l = doc::find_layer(d, *layer);
    if (!l) return command_error(CommandError::no_such_layer(*layer));
    if (!has_effects(*l)) return invalid(fmt::format("layer {} has no effects", *layer));
    closed = is_closed(*layer);
  } else {
    // Counts as closed only when every list is: with layers 3 and 7 and only 3 closed, a toggle
    // closes both and the next one opens both.
    closed = std::all_of(with_effects.begin(), with_effects.end(), is_closed);
  }
  // Without `expanded`, what was closed opens and what was open closes. If `layer` and `all` are
  // both given, that layer decides the state for all targets.
  const bool state = expanded->value_or(closed);
  const std::vector<doc::LayerId> targets = all ? with_effects : std::vector<doc::LayerId>{*layer};

  std::vector<doc::LayerId> next;
  // Targets are left out even when closing and appended again below, so none is listed twice.
  for (doc::LayerId id : collapsed)
    if (present.contains(id) && std::find(targets.begin(), targets.end(), id) == targets.end()) next.push_back(id);
  if (!state) next.insert(next.end(), targets.begin(), targets.end());
  collapsed = std::move(next);
  return json{{"expanded", state}, {"layers", targets.size()}};
}

std::vector<CommandSpec> effects_expand_command_specs() {
  return {CommandSpec{
      std::string(kId), "Expand/Collapse Effects", {},
      R"({"layer":id?,"expanded":bool?,"all":bool?} (no expanded: toggle; all: every layer with effects; view state, not an undo step))",
      effects_expansion_available, set_effects_expanded, std::nullopt, false}};
}

}  // namespace qv::commands
