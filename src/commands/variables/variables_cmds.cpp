// Variables and data sets by command. Definitions and data sets are read whole before the document is
// copied, so a bad element changes nothing.
#include "commands/variables/variables_cmds.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <unordered_set>

#include "commands/variables/data_sets.hpp"
#include "doc/tree.hpp"
#include "edit/unrecorded_edits.hpp"
#include "engine/commit.hpp"
#include "engine/engine.hpp"
#include "engine/params.hpp"

namespace qv::commands {

using namespace engine;
using nlohmann::json;

namespace {

// Lookup goes through CommandParams, with an empty id because no message is built from it. Callers
// test the result for null before reading it.
const json* key(const json& o, std::string_view k) { return CommandParams{{}, &o}.get(k); }

// A non-negative JSON integer (3.0 and -1 are none).
std::optional<uint64_t> integer_at(const json& o, std::string_view k) { return json_index(key(o, k)); }

// The kind of `defs[index]`.
base::expected<doc::VarKind, CommandError> read_kind(const json& def, size_t index) {
  // A missing `type` and an unknown one end in the same error. The summary's long names and the
  // short forms `text` and `pixel` are both accepted.
  const std::string* type = string_member(def, "type");
  auto bad = [] { return base::unexpected(CommandError::invalid_params("image.variables.define", "a def needs a valid `type`")); };
  if (!type) return bad();
  doc::VarKind kind;
  if (*type == "visibility") {
    kind.value = doc::VarKind::Visibility{};
  } else if (*type == "textReplacement" || *type == "text") {
    kind.value = doc::VarKind::TextReplacement{};
  } else if (*type == "pixelReplacement" || *type == "pixel") {
    doc::VarKind::PixelReplacement p;
    // A method that matches none of these names, `fit` included, leaves p.method at its default
    // and raises no error.
    if (const std::string* m = string_member(def, "method")) {
      if (*m == "fill") p.method = doc::ReplaceMethod::Fill;
      else if (*m == "asIs") p.method = doc::ReplaceMethod::AsIs;
      else if (*m == "conform") p.method = doc::ReplaceMethod::Conform;
    }
    // Align names are compared with what replace_align_name writes for the values 0 to 8, so
    // reading and the summary share one spelling. A further enumerator would need the bound
    // raised. An unmatched name keeps the default.
    if (const std::string* a = string_member(def, "align"))
      for (int i = 0; i < 9; ++i)
        if (replace_align_name(static_cast<doc::ReplaceAlign>(i)) == *a) p.align = static_cast<doc::ReplaceAlign>(i);
    // Unlike method and align, a `clip` of the wrong type is refused, and the message carries the
    // index of the definition. An absent `clip` means false.
    const json* clip = key(def, "clip");
    if (clip && !clip->is_boolean())
      return base::unexpected(CommandError::invalid_params(
          "image.variables.define", fmt::format("`defs[{}].clip` must be true or false", index)));
    p.clip = clip && clip->get<bool>();
    kind.value = p;
  } else {
    return bad();
  }
  return kind;
}

// Stops at the first bad value and returns its error, so the caller never gets a partly read set.
// A missing or non-array `values` gives a named set without values.
base::expected<doc::DataSet, CommandError> read_data_set(const json& e) {
  constexpr std::string_view kId = "image.variables.dataSets";
  const std::string* name = e.is_object() ? string_member(e, "name") : nullptr;
  if (!name) return base::unexpected(CommandError::invalid_params(kId, "a data set needs `name`"));
  doc::DataSet set{*name, {}};
  const json* values = key(e, "values");
  if (!values || !values->is_array()) return set;
  for (const json& v : *values) {
    const std::string* variable = v.is_object() ? string_member(v, "variable") : nullptr;
    if (!variable) return base::unexpected(CommandError::invalid_params(kId, "a value needs `variable`"));
    const std::string* kind = string_member(v, "kind");
    const json* value = key(v, "value");
    std::optional<doc::VarValue> parsed;
    // The kind and the JSON type of the value must agree: kind `visibility` with the number 1
    // falls through to the error, as does kind `text` with true.
    if (kind && *kind == "visibility" && value && value->is_boolean())
      parsed = doc::VarValue{doc::VarValue::Visibility{value->get<bool>()}};
    else if (kind && *kind == "text" && value && value->is_string())
      parsed = doc::VarValue{doc::VarValue::Text{value->get<std::string>()}};
    else if (kind && *kind == "pixels" && value && value->is_string())
      parsed = doc::VarValue{doc::VarValue::Pixels{value->get<std::string>()}};
    else
      return base::unexpected(CommandError::invalid_params(kId, "a value needs `kind` and `value`"));
    // The variable name is not compared with the definitions here. apply_data_set skips values
    // whose variable is unknown when the set is applied.
    doc::DataValue dv{*variable, std::move(*parsed)};
    set.values.push_back(std::move(dv));
  }
  return set;
}

}  // namespace

Availability require_variables_document(const Engine& engine) {
  if (!active_slot(engine)) return "no document";
  return std::nullopt;
}

// Checks the whole list against the current document, then swaps in a copy carrying the new
// definitions. The swap is made directly on the slot and does not go through commit_edit.
CommandResult define_variables(Engine& engine, const json& params) {
  constexpr std::string_view kId = "image.variables.define";
  const json* defs = key(params, "defs");
  if (!defs || !defs->is_array()) return command_error(CommandError::invalid_params(kId, "need `defs`"));
  DocumentSlot* slot = active_slot(engine);
  if (!slot) return command_error(CommandError::no_active_document());
  // This reference points into the document the slot holds, so it must not be used once
  // slot->document is reassigned below.
  const doc::Document& current = *slot->document;
  std::vector<doc::VariableDef> list;
  list.reserve(defs->size());
  std::unordered_set<std::string> names;
  for (size_t i = 0; i < defs->size(); ++i) {
    const json& e = (*defs)[i];
    const std::string* name = e.is_object() ? string_member(e, "name") : nullptr;
    if (!name) return command_error(CommandError::invalid_params(kId, "a def needs `name`"));
    const auto layer = integer_at(e, "layer");
    if (!layer) return command_error(CommandError::invalid_params(kId, "a def needs `layer`"));
    if (!doc::find_layer(current, *layer)) return command_error(CommandError::no_such_layer(*layer));
    auto kind = read_kind(e, i);
    if (!kind) return command_error(kind.error());
    // insert reports false for a name already seen. The comparison is exact, so `Title` and
    // `title` are two variables.
    if (!names.insert(*name).second)
      return command_error(CommandError::invalid_params(kId, fmt::format("duplicate variable `{}`", *name)));
    list.push_back(doc::VariableDef{*name, *layer, std::move(*kind)});
  }
  // The copy keeps the stored data sets and the active index; the definitions are the one part
  // replaced.
  doc::Document copy = current;
  copy.variables.defs = std::move(list);
  // The document is shared as const, so a change means a new object. Other holders of the old
  // pointer keep an unaltered document, and the revision moves on with the swap.
  slot->document = std::make_shared<const doc::Document>(std::move(copy));
  ++slot->revision;
  return describe_variables_json(engine);
}

// Reads all sets into a local list before edit::store_data_sets is called, so a fault in the last
// element still leaves the stored sets alone.
CommandResult set_data_sets(Engine& engine, const json& params) {
  const json* sets = key(params, "dataSets");
  if (!sets || !sets->is_array())
    return command_error(CommandError::invalid_params("image.variables.dataSets", "need `dataSets`"));
  bool append = false;
  if (auto refused = read_flags({"image.variables.dataSets", &params}, {{"append", &append}}))
    return command_error(std::move(*refused));
  std::vector<doc::DataSet> list;
  list.reserve(sets->size());
  for (const json& e : *sets) {
    auto set = read_data_set(e);
    if (!set) return command_error(set.error());
    list.push_back(std::move(*set));
  }
  if (auto r = edit::store_data_sets(engine, std::move(list), append); !r)
    return command_error(r.error());
  return describe_variables_json(engine);
}

CommandResult apply_data_set_command(Engine& engine, const json& params) {
  constexpr std::string_view kId = "image.applyDataSet";
  DocumentSlot* slot = active_slot(engine);
  if (!slot) return command_error(CommandError::no_active_document());
  const auto& sets = slot->document->variables.data_sets;
  size_t index = 0;
  // A name that matches no set is an error even if an `index` was also sent. Among sets sharing a
  // name, the first one is taken.
  if (const std::string* name = string_member(params, "name")) {
    const auto it = std::find_if(sets.begin(), sets.end(), [&](const doc::DataSet& s) { return s.name == *name; });
    if (it == sets.end()) return command_error(CommandError::invalid_params(kId, fmt::format("no data set `{}`", *name)));
    index = static_cast<size_t>(it - sets.begin());
  } else if (const auto i = integer_at(params, "index")) {
    // With three sets, index 2 is the last accepted and 3 is refused. The test runs on the 64-bit
    // value, before the conversion to size_t.
    if (*i >= sets.size())
      return command_error(CommandError::invalid_params(kId, fmt::format("no data set at index {}", *i)));
    index = static_cast<size_t>(*i);
  } else {
    return command_error(CommandError::invalid_params(kId, "need `name` or `index`"));
  }
  // The set and the definitions are copied because `sets` refers into the slot's document, which
  // the commit replaces. The copies also serve the history label and the reply.
  const doc::DataSet set = sets[index];
  const std::vector<doc::VariableDef> defs = slot->document->variables.defs;
  // apply_data_set may fail with the copy half edited. Returning edit_failure makes the commit
  // drop that copy.
  CommandResult r = commit_edit(engine, [&](doc::Document& d) -> EditOutcome {
    if (auto applied = apply_data_set(d, defs, set.values); !applied) return edit_failure(applied.error());
    return edit_result("Apply Data Set \"" + set.name + "\"");
  });
  if (!r) return r;
  // The index rides on the step just recorded, so undoing the application restores the previous one.
  slot = active_slot(engine);
  // Written straight into the slot, not through a second commit, so one application leaves one
  // history step.
  doc::Document copy = *slot->document;
  copy.variables.active = index;
  slot->document = std::make_shared<const doc::Document>(std::move(copy));
  ++slot->revision;
  return CommandValue(json{{"applied", set.name}, {"index", index}});
}

CommandResult list_variables(Engine& engine, const json&) { return describe_variables_json(engine); }

}  // namespace qv::commands
