/*
 * A constant table drives the whole submenu: each row pairs a mode with its id suffix and its
 * label. Templates turn the rows into plain functions at compile time, and these all lead to
 * run_stack_mode_command, which sets the mode, re-renders and commits. The command list is built
 * from the same table, so a row's position links its id to its handler.
 */
#include "commands/layer/stack_mode_commands.hpp"

#include <fmt/format.h>

#include <array>
#include <string>
#include <string_view>
#include <utility>

#include "commands/layer/smart_object_commands.hpp"
#include "doc/tree.hpp"
#include "edit/smart/filters.hpp"
#include "engine/commit.hpp"
#include "engine/engine.hpp"
#include "engine/params.hpp"

namespace qv::commands {

using namespace engine;
using json = nlohmann::json;

namespace {

// An empty `mode` is a real choice, the "none" row, and not a missing value.
struct StackModeRow {
  std::optional<doc::StackMode> mode;
  const char* suffix;  // of the command id, and the result's word
  const char* name;    // menu label and history label
};

// The order here is the order of the command list. "none" has to stay last because row_of falls
// back to the last row, and the array size must be raised along with any new row.
constexpr std::array<StackModeRow, 12> kRows{{
    {doc::StackMode::Entropy, "entropy", "Entropy"},
    {doc::StackMode::Kurtosis, "kurtosis", "Kurtosis"},
    {doc::StackMode::Maximum, "maximum", "Maximum"},
    {doc::StackMode::Mean, "mean", "Mean"},
    {doc::StackMode::Median, "median", "Median"},
    {doc::StackMode::Minimum, "minimum", "Minimum"},
    {doc::StackMode::Range, "range", "Range"},
    {doc::StackMode::Skewness, "skewness", "Skewness"},
    {doc::StackMode::StandardDeviation, "standardDeviation", "Standard Deviation"},
    {doc::StackMode::Summation, "summation", "Summation"},
    {doc::StackMode::Variance, "variance", "Variance"},
    {std::nullopt, "none", "None"},
}};

// An empty mode already matches the "none" row inside the loop; the fallback is reached only by a
// mode that has no row.
const StackModeRow& row_of(std::optional<doc::StackMode> mode) {
  for (const StackModeRow& r : kRows)
    if (r.mode == mode) return r;
  return kRows.back();
}

// The catalogue holds plain function pointers: one instantiation per row.
template <size_t I>
CommandResult run_row(Engine& engine, const json& params) {
  return run_stack_mode_command(engine, params, kRows[I].mode);
}

// Expands the indexes 0 to 11 into the addresses of run_row<0> to run_row<11>, so handler i always
// belongs to row i.
template <size_t... I>
constexpr std::array<RunFn, sizeof...(I)> row_handlers(std::index_sequence<I...>) {
  return {&run_row<I>...};
}

}  // namespace

// Finds the layer inside the edit and checks for itself that it holds a smart object, since the id
// may come from the "layer" parameter.
CommandResult run_stack_mode_command(Engine& engine, const json& params, std::optional<doc::StackMode> mode) {
  auto id = layer_arg_or_active(engine, params);
  if (!id) return command_error(id.error());
  const StackModeRow& row = row_of(mode);
  const std::string label = fmt::format("Stack Mode: {}", row.name);
  return commit_edit(engine, [&](doc::Document& d) -> base::expected<EditResult, CommandError> {
    doc::Layer* layer = doc::find_layer(d, *id);
    if (!layer) return base::unexpected(CommandError::no_such_layer(*id));
    auto* smart = std::get_if<doc::SmartObject>(&layer->content);
    if (!smart) return base::unexpected(CommandError::failed("the active layer is not a smart object"));
    smart->stack_mode = mode;
    // Contents that don't resolve can't show the new mode: nothing is committed.
    if (auto r = edit::rerender_smart_object_or_fail(d, *id); !r) return base::unexpected(std::move(r.error()));
    // For the mean the answer is {"stackMode":"mean"} and the history label "Stack Mode: Mean";
    // for "none" the value is null, not the suffix.
    return edit_result(label, std::nullopt, json{{"stackMode", mode ? json(row.suffix) : json(nullptr)}});
  });
}

std::vector<CommandSpec> stack_mode_command_specs() {
  static constexpr auto kHandlers = row_handlers(std::make_index_sequence<kRows.size()>{});
  std::vector<CommandSpec> out;
  out.reserve(kRows.size());
  // Row 3, for example, gives the id "layer.smartObjects.stackMode.mean", the label "Mean" and the
  // handler run_row<3>. Renaming a suffix therefore changes both the command id and the word in
  // the result.
  for (size_t i = 0; i < kRows.size(); ++i)
    out.push_back(CommandSpec{fmt::format("layer.smartObjects.stackMode.{}", kRows[i].suffix),
                              kRows[i].name,
                              {"Layer", "Smart Objects", "Stack Mode"},
                              R"({"layer":id?})",
                              require_smart_object,
                              kHandlers[i],
                              std::nullopt,
                              true});
  return out;
}

}  // namespace qv::commands
