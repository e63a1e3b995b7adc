// The layer comp commands that create, record again, rename, annotate, delete, list and clean comps,
// and the Last Document State restore.
#include <algorithm>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "commands/comps/layer_comps.hpp"
#include "doc/layer_comp.hpp"
#include "doc/tree.hpp"
#include "engine/commit.hpp"
#include "engine/engine.hpp"
#include "engine/params.hpp"

namespace qv::commands {

using namespace engine;
using nlohmann::json;

namespace {

// The value under `key` when it has the type `is` asks for; null otherwise.
const json* typed(const json& params, std::string_view key, bool (json::*is)() const noexcept) {
  // find by key has a meaning only on an object, so other parameter values count as having no
  // members. The result points into `params` and is good only while that lives.
  if (!params.is_object()) return nullptr;
  auto it = params.find(key);
  return it != params.end() && ((*it).*is)() ? &*it : nullptr;
}
// A value of the wrong type looks the same as a missing one, so callers that must tell them apart
// have to check `params` themselves.
std::optional<std::string> string_param(const json& params, std::string_view key) {
  const json* v = typed(params, key, &json::is_string);
  return v ? std::optional(v->get<std::string>()) : std::nullopt;
}
// The three parts a comp applies, each absent when not given; the first that is no boolean is refused.
struct CompParts {
  // Absent differs from false: layer_comp_new turns an absent part into true, while
  // layer_comp_set_options leaves that part of the comp unchanged.
  std::optional<bool> visibility, position, appearance;
};
ParamResult<CompParts> comp_parts(std::string_view id, const json& params) {
  const CommandParams p{id, &params};
  CompParts out;
  // Each key is paired with the field that receives it, so one loop reads all three and returns at
  // the first error.
  for (auto [key, part] : {std::pair{"visibility", &out.visibility}, std::pair{"position", &out.position},
                           std::pair{"appearance", &out.appearance}}) {
    auto read = read_optional_bool(p, key);
    if (!read) return base::unexpected(std::move(read.error()));
    *part = *read;
  }
  return out;
}

// The pointer goes into the vector, so inserting or erasing comps may leave it dangling. Null
// means that no comp has the id.
doc::LayerComp* comp_with_id(doc::Document& d, uint32_t id) {
  auto it = std::find_if(d.layer_comps.begin(), d.layer_comps.end(),
                         [&](const doc::LayerComp& c) { return c.id == id; });
  return it == d.layer_comps.end() ? nullptr : &*it;
}

// The shared error for an id that was resolved on the current document but is not found in the
// copy being edited.
base::expected<EditResult, CommandError> comp_gone(uint32_t id) {
  return base::unexpected(CommandError::failed("no layer comp with id " + std::to_string(id)));
}

// The comp "comp" names, resolved against the current document (NoActiveDocument without one).
base::expected<uint32_t, CommandError> resolved_comp(const Engine& engine, const json& params,
                                                     std::string_view id) {
  const DocumentSlot* slot = active_slot(engine);
  if (!slot) return base::unexpected(CommandError::no_active_document());
  return resolve_comp_param(*slot->document, params, id);
}

// One edit of the comp with `id` on the transaction's copy: `change` alters it, the step is labelled
// `label` and the command answers {"comp": id}.
template <typename Change>
CommandResult edit_comp(Engine& engine, uint32_t id, std::string label, Change change) {
  return commit_edit(engine, [&](doc::Document& d) -> base::expected<EditResult, CommandError> {
    // Looked up by id once more, because a pointer taken from the current document would not lead
    // into the copy `d`.
    doc::LayerComp* comp = comp_with_id(d, id);
    if (!comp) return comp_gone(id);
    change(*comp);
    return edit_result(std::move(label), std::nullopt, json{{"comp", id}});
  });
}

// The order matters: layer_comp_update uses the value as an index into its table of labels.
enum class Aspect { All, Visibility, Position, Appearance };

// States rebuilt from a capture with only one aspect taken from it: one state per layer that exists
// now, in capture order, the other two parts kept from the comp's old state for that layer.
std::vector<doc::CompState> with_aspect(const std::vector<doc::CompState>& old,
                                        const std::vector<doc::CompState>& capture, Aspect aspect) {
  std::unordered_map<doc::LayerId, const doc::CompState*> before;
  // try_emplace keeps the first state if a layer occurs twice. The map points into `old`, which
  // must stay unchanged until the result is complete; the caller assigns the new list only after
  // the return.
  for (const doc::CompState& s : old) before.try_emplace(s.layer, &s);
  std::vector<doc::CompState> out;
  out.reserve(capture.size());
  for (const doc::CompState& now : capture) {
    auto found = before.find(now.layer);
    // A layer the comp has not recorded yet starts from a default state holding just its id. With
    // old states for A and B and a capture of B and C, the result is B with the chosen aspect
    // renewed and C with that aspect over defaults; A is dropped.
    doc::CompState s = found != before.end() ? *found->second : doc::CompState{now.layer};
    switch (aspect) {
      case Aspect::Visibility:
        s.visible = now.visible;
        break;
      case Aspect::Position:
        s.position = now.position;
        break;
      case Aspect::Appearance:
        s.appearance = now.appearance;
        break;
      case Aspect::All:
        s = now;
        break;
    }
    out.push_back(std::move(s));
  }
  return out;
}

}  // namespace

// Gives one more than the largest id in use and does not fill gaps: 1 and 3 give 4. If the largest
// is 4294967295, the count wraps and the search goes on from 1, so with 1 also in use the result
// is 2.
uint32_t new_layer_comp_id(const std::vector<doc::LayerComp>& comps) {
  if (comps.empty()) return 1;
  std::unordered_set<uint32_t> used;
  uint32_t largest = 0;
  for (const doc::LayerComp& c : comps) {
    used.insert(c.id);
    largest = std::max(largest, c.id);
  }
  uint32_t id = largest;
  // The membership test matters only after a wrap, since any id above the largest is free. The
  // loop ends as long as one nonzero id is unused.
  do {
    ++id;  // unsigned: wraps past the largest id to 0, which is never given
    if (id == 0) id = 1;
  } while (used.contains(id));
  return id;
}

// Reads and checks all parameters before the edit, then records the state of the layers in the
// copy as a new comp at the end of the list.
CommandResult layer_comp_new(Engine& engine, const json& params) {
  if (!active_slot(engine)) return command_error(CommandError::no_active_document());
  std::optional<std::string> name = string_param(params, "name");
  std::string comment = string_param(params, "comment").value_or("");
  const auto parts = comp_parts("layerComp.new", params);
  if (!parts) return command_error(parts.error());
  // Parts that were not given are switched on. The flags say what the comp applies; the capture
  // below is taken in the same way whatever they are.
  const bool visibility = parts->visibility.value_or(true);
  const bool position = parts->position.value_or(true);
  const bool appearance = parts->appearance.value_or(true);
  return commit_edit(engine, [&](doc::Document& d) -> base::expected<EditResult, CommandError> {
    if (!name) {
      // With n comps, n + 1 candidate names are tried, so at least one is free. Beside "Layer Comp
      // 1" and "Layer Comp 3" the new comp becomes "Layer Comp 2". A name that was given, even an
      // empty one, skips this search.
      for (size_t n = 1; n <= d.layer_comps.size() + 1; ++n) {
        std::string candidate = "Layer Comp " + std::to_string(n);
        if (std::none_of(d.layer_comps.begin(), d.layer_comps.end(),
                         [&](const doc::LayerComp& c) { return c.name == candidate; })) {
          name = std::move(candidate);
          break;
        }
      }
    }
    const uint32_t id = new_layer_comp_id(d.layer_comps);
    d.layer_comps.push_back(doc::LayerComp{id, std::move(*name), std::move(comment), visibility, position,
                                           appearance, doc::capture_layer_states(d)});
    // The comp was just captured from these layers, so it counts as the one applied last.
    d.last_applied_comp = id;
    return edit_result("New Layer Comp", std::nullopt, json{{"comp", id}});
  });
}

CommandResult layer_comp_update(Engine& engine, const json& params) {
  static constexpr std::pair<std::string_view, Aspect> kAspects[] = {{"all", Aspect::All},
                                                                     {"visibility", Aspect::Visibility},
                                                                     {"position", Aspect::Position},
                                                                     {"appearance", Aspect::Appearance}};
  // Indexed by Aspect, so the entries must stay in the order of that enum.
  static constexpr std::string_view kLabels[] = {"Update Layer Comp", "Update Layer Comp Visibility",
                                                 "Update Layer Comp Position",
                                                 "Update Layer Comp Appearance"};
  constexpr std::string_view kId = "layerComp.update";
  Aspect aspect = Aspect::All;
  // Without a string "what" the whole state is renewed; an unknown word is refused rather than
  // taken as "all".
  if (std::optional<std::string> what = string_param(params, "what")) {
    auto it =
        std::find_if(std::begin(kAspects), std::end(kAspects), [&](auto& a) { return a.first == *what; });
    if (it == std::end(kAspects))
      return command_error(CommandError::invalid_params(
          kId, "unknown \"what\" `" + *what + "` (all|visibility|position|appearance)"));
    aspect = it->second;
  }
  const DocumentSlot* slot = active_slot(engine);
  if (!slot) return command_error(CommandError::no_active_document());
  std::vector<uint32_t> ids;
  // An absent "comp" gives an empty optional, which does not equal "*", so it goes on to
  // resolve_comp_param. With "*" the ids are gathered in list order, and they are returned as
  // "updated".
  if (string_param(params, "comp") == "*") {
    for (const doc::LayerComp& c : slot->document->layer_comps) ids.push_back(c.id);
  } else {
    auto id = resolve_comp_param(*slot->document, params, kId);
    if (!id) return command_error(id.error());
    ids.push_back(*id);
  }
  return commit_edit(engine, [&](doc::Document& d) -> base::expected<EditResult, CommandError> {
    // One capture serves all the chosen comps, as this edit changes their records and not the
    // layers themselves.
    const std::vector<doc::CompState> capture = doc::capture_layer_states(d);
    for (uint32_t id : ids) {
      doc::LayerComp* comp = comp_with_id(d, id);
      if (!comp) return comp_gone(id);
      comp->states = with_aspect(comp->states, capture, aspect);
    }
    return edit_result(std::string(kLabels[static_cast<size_t>(aspect)]), std::nullopt,
                       json{{"updated", ids}});
  });
}

CommandResult layer_comp_delete(Engine& engine, const json& params) {
  auto id = resolved_comp(engine, params, "layerComp.delete");
  if (!id) return command_error(id.error());
  return commit_edit(engine, [&](doc::Document& d) -> base::expected<EditResult, CommandError> {
    // erase_if returns how many comps it removed, so zero means the id was not there.
    if (!std::erase_if(d.layer_comps, [&](const doc::LayerComp& c) { return c.id == *id; }))
      return comp_gone(*id);
    // The id can be given out again: deleting comp 3 as the largest lets the next new comp be 3. A
    // mark left behind would then point to that other comp.
    if (d.last_applied_comp == *id) d.last_applied_comp.reset();
    return edit_result("Delete Layer Comp", std::nullopt, json{{"deleted", *id}});
  });
}

CommandResult layer_comp_duplicate(Engine& engine, const json& params) {
  auto id = resolved_comp(engine, params, "layerComp.duplicate");
  if (!id) return command_error(id.error());
  return commit_edit(engine, [&](doc::Document& d) -> base::expected<EditResult, CommandError> {
    doc::LayerComp* source = comp_with_id(d, *id);
    if (!source) return comp_gone(*id);
    doc::LayerComp copy = *source;  // states and the effects inside them are values: a deep copy
    // The copy needs its own id, since comps are found by id and two with the same one could not
    // be told apart.
    copy.id = new_layer_comp_id(d.layer_comps);
    copy.name += " copy";
    // Kept aside because `copy` is moved into the list before the answer is built.
    const uint32_t new_id = copy.id;
    // The position comes from the source's offset in the vector, so a source at index 1 puts its
    // copy at index 2. `source` must not be used after this, as the insertion can move the
    // elements.
    d.layer_comps.insert(d.layer_comps.begin() + (source - d.layer_comps.data()) + 1, std::move(copy));
    return edit_result("Duplicate Layer Comp", std::nullopt, json{{"comp", new_id}});
  });
}

CommandResult layer_comp_rename(Engine& engine, const json& params) {
  constexpr std::string_view kId = "layerComp.rename";
  std::optional<std::string> name = string_param(params, "name");
  // An empty name is refused just like a missing one, before the comp is looked up.
  if (!name || name->empty()) return command_error(CommandError::invalid_params(kId, "missing \"name\""));
  auto id = resolved_comp(engine, params, kId);
  if (!id) return command_error(id.error());
  return edit_comp(engine, *id, "Rename Layer Comp", [&](doc::LayerComp& c) { c.name = std::move(*name); });
}

CommandResult layer_comp_set_comment(Engine& engine, const json& params) {
  constexpr std::string_view kId = "layerComp.setComment";
  std::optional<std::string> comment = string_param(params, "comment");
  // An empty string is accepted and clears the comment; only an absent or non-string value is
  // refused.
  if (!comment) return command_error(CommandError::invalid_params(kId, "missing \"comment\""));
  auto id = resolved_comp(engine, params, kId);
  if (!id) return command_error(id.error());
  return edit_comp(engine, *id, "Layer Comp Options",
                   [&](doc::LayerComp& c) { c.comment = std::move(*comment); });
}

// Changes just the members that were given and leaves the others alone. It touches the comp's own
// options, not its recorded layer states.
CommandResult layer_comp_set_options(Engine& engine, const json& params) {
  constexpr std::string_view kId = "layerComp.setOptions";
  auto id = resolved_comp(engine, params, kId);
  if (!id) return command_error(id.error());
  const auto parts = comp_parts(kId, params);
  if (!parts) return command_error(parts.error());
  const std::optional<bool> visibility = parts->visibility, position = parts->position,
                            appearance = parts->appearance;
  std::optional<std::string> name = string_param(params, "name");
  std::optional<std::string> comment = string_param(params, "comment");
  // A "comment" of the wrong type still counts as asking for the step, though it changes nothing.
  if (!visibility && !position && !appearance && !name && !params.contains("comment"))
    return command_error(CommandError::invalid_params(
        kId, "give \"visibility\", \"position\", \"appearance\", \"name\" or \"comment\""));
  return edit_comp(engine, *id, "Layer Comp Options", [&](doc::LayerComp& c) {
    if (visibility) c.apply_visibility = *visibility;
    if (position) c.apply_position = *position;
    if (appearance) c.apply_appearance = *appearance;
    if (name) c.name = std::move(*name);
    if (comment) c.comment = std::move(*comment);
  });
}

CommandResult layer_comp_restore_last_document_state(Engine& engine, const json&) {
  // The snapshot is checked inside the edit, on the same copy it is applied to.
  return commit_edit(engine, [](doc::Document& d) -> base::expected<EditResult, CommandError> {
    if (!d.last_document_state) return base::unexpected(CommandError::failed("no Last Document State"));
    apply_layer_comp(d, *d.last_document_state, true);  // changes only layers, never the snapshot
    // The layers now follow the snapshot and not a comp, so no comp is marked as applied.
    d.last_applied_comp.reset();
    return edit_result("Restore Last Document State");
  });
}

// Reports by default and edits only on request. With "clear" it removes the recorded states whose
// layer is gone, and the answer still holds the warnings found before the clearing.
CommandResult layer_comp_update_warnings(Engine& engine, const json& params) {
  const DocumentSlot* slot = active_slot(engine);
  if (!slot) return command_error(CommandError::no_active_document());
  std::vector<json> warnings = doc::comp_layer_warnings(*slot->document);
  json result{{"warnings", warnings}, {"count", warnings.size()}};
  bool clear = false;
  if (auto refused = read_flags(CommandParams{"layerComp.updateWarnings", &params}, {{"clear", &clear}}))
    return command_error(std::move(*refused));
  // Returning here keeps a plain query, or a clear with nothing to remove, from committing an
  // edit.
  if (warnings.empty() || !clear) return result;
  return commit_edit(engine, [&](doc::Document& d) -> base::expected<EditResult, CommandError> {
    // The layer ids are gathered into a set once, so each recorded state of each comp needs just
    // one lookup.
    std::unordered_set<doc::LayerId> present;
    for (const doc::LayerEntry& e : doc::collect_layer_paths(d)) present.insert(e.layer->id);
    for (doc::LayerComp& comp : d.layer_comps)
      std::erase_if(comp.states, [&](const doc::CompState& s) { return !present.contains(s.layer); });
    return edit_result("Clear Layer Comp Warnings", std::nullopt, std::move(result));
  });
}

// Reads the document without an edit. "layers" counts the states a comp has recorded, including
// those of layers that no longer exist, which "missingLayers" counts separately.
CommandResult layer_comp_list(Engine& engine, const json&) {
  const DocumentSlot* slot = active_slot(engine);
  if (!slot) return command_error(CommandError::no_active_document());
  const doc::Document& d = *slot->document;
  json comps = json::array();
  for (const doc::LayerComp& c : d.layer_comps)
    comps.push_back({{"id", c.id},
                     {"name", c.name},
                     {"comment", c.comment},
                     {"visibility", c.apply_visibility},
                     {"position", c.apply_position},
                     {"appearance", c.apply_appearance},
                     {"layers", c.states.size()},
                     {"missingLayers", doc::missing_layer_ids(d, c).size()}});
  return json{{"comps", std::move(comps)},
              {"lastApplied", d.last_applied_comp ? json(*d.last_applied_comp) : json(nullptr)},
              {"hasLastDocumentState", d.last_document_state.has_value()}};
}

// A returned text is the reason the command is unavailable, and nullopt means it can run. The slot
// must be tested first, because the second test reads through it.
Availability require_last_document_state(const Engine& engine) {
  const DocumentSlot* slot = active_slot(engine);
  if (!slot) return "no document open";
  if (!slot->document->last_document_state) return "no comp has been applied over the document state";
  return std::nullopt;
}

}  // namespace qv::commands
