// The parameter dialog of one smart filter of a smart object: the filter command's own dialog, filled
// with the filter's stored parameters and marked with the filter it edits, so that confirming it
// updates the stored parameters ("layer.smartFilter.setParams") instead of filtering the layer again.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <span>
#include <string>
#include <utility>

#include "doc/layer.hpp"

namespace qv::ui {

struct AppState;

// The marker key a smart filter's dialog carries: {"layer": id, "index": the filter's index}.
inline constexpr std::string_view kSmartFilterKey = "__smartFilter";

// Opens the dialog of filter `index` of `filters` (layer `layer`'s stack) without a preview, its
// stored parameters in place of the command's defaults (a stored key beginning with "__" is left out:
// those are the dialog's own markers). Nothing when the index is past the list, the
// filter's command has no parameter dialog or the dialog does not open.
void open_smart_filter_dialog(AppState& state, uint64_t layer, std::span<const doc::SmartFilter> filters, size_t index);

// What a confirmed dialog runs: without the marker, `command` and `params` as they are; with it,
// "layer.smartFilter.setParams" with the marker's "layer" and "index" (null where missing) and the
// dialog's parameters as "params".
std::pair<std::string, nlohmann::json> route_smart_filter_submit(const nlohmann::json& fields, std::string command,
                                                                 nlohmann::json params);

}  // namespace qv::ui
