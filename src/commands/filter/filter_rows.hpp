// The catalogue rows of filter commands that all end in the filter runner: one constant record per
// row, and the rows built from a table of them with one handler per row that passes the row's own id.
#pragma once

#include <array>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "base/param_spec.hpp"
#include "commands/filter/filter_commands.hpp"
#include "engine/catalogue.hpp"

namespace qv::commands {

struct FilterRow {
  const char* id;
  const char* label;
  const char* submenu;
  const char* params;
};

// The refusal of the first value of `object` (a command's parameters or an element inside them) that is
// not of its kind in `fields`, named by its place, `{prefix}{key}`: a flag that is no boolean ("must be
// true or false"), a number of a range that is no number ("must be a number"), a choice that is no text
// ("must be one of a|b|c"); with `words`, also a text that is none of the choice's words, ignoring ASCII
// case (for readers that take no other word). Null counts as absent.
std::optional<engine::CommandError> spec_value_refusal(std::string_view id, std::span<const base::SpecField> fields,
                                                      const nlohmann::json& object, std::string_view prefix,
                                                      bool words);

// The refusal of the first value the parameters hold that is not of its kind in `synopsis` (a row's
// parameter text, by `spec_value_refusal`), or of a choice's word that the synopsis does not list and the
// filter reads as it reads a word no reader takes ("transparent" for "undefinedAreas":"wrap|repeat" is
// taken). The filter's readers would take each as its default.
std::optional<engine::CommandError> filter_param_refusal(std::string_view id, std::string_view synopsis,
                                                        const nlohmann::json& params);

namespace filter_rows {

// The catalogue holds plain function pointers, so one instantiation per row of each table.
template <const auto& Rows, size_t I>
engine::CommandResult run_row(engine::Engine& engine, const nlohmann::json& params) {
  if (auto refused = filter_param_refusal(Rows[I].id, Rows[I].params, params))
    return engine::command_error(std::move(*refused));
  return run_filter_command(engine, Rows[I].id, params);
}

template <const auto& Rows, size_t... I>
constexpr std::array<engine::RunFn, sizeof...(I)> handlers(std::index_sequence<I...>) {
  return {&run_row<Rows, I>...};
}

}  // namespace filter_rows

// Appends the rows of `Rows` under "Filter" › their submenu, available where a filter can work.
template <const auto& Rows>
void append_filter_rows(std::vector<engine::CommandSpec>& out) {
  static constexpr auto kHandlers = filter_rows::handlers<Rows>(std::make_index_sequence<std::size(Rows)>{});
  for (size_t i = 0; i < std::size(Rows); ++i) {
    const FilterRow& row = Rows[i];
    out.push_back(engine::CommandSpec{row.id, row.label, {"Filter", row.submenu}, row.params, require_filter_target,
                                      kHandlers[i], std::nullopt, true});
  }
}

}  // namespace qv::commands
