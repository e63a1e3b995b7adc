// The Variables dialog's body: the Define page (one row per variable binding a layer's visibility, text
// or pixels to a name) and the Data Sets page (a set per row of values, paged through one at a time).
// Everything lives in the dialog's field map ("__variables", "__page", "__cur", "__apply"); the body
// edits it in place and keeps nothing, so the submit reads exactly what the user saw.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qv::doc {
struct Document;
}

namespace qv::ui {

struct AppState;

// The most variables and data sets the body shows and keeps bindings for: a field map set over the
// control port with more would cost a row of widgets each, every frame. What lies beyond stays in the
// model untouched.
inline constexpr size_t kMaxShownVariables = 1024;
inline constexpr size_t kMaxDataSets = 4096;

// A layer the variables can bind, as the layer choice lists it.
struct VariableLayer {
  std::string name;
  uint64_t id = 0;
  friend bool operator==(const VariableLayer&, const VariableLayer&) = default;
};

// Every layer of the document, depth first, a group before the layers inside it (top-level list from
// the bottom up, as the tree stores it).
std::vector<VariableLayer> variable_layer_list(const doc::Document& doc);

// The variable "+ Add variable" appends when the list will hold `count` variables: named "var{count}",
// bound to the first listed layer (0 when there is none), a visibility with "fit", "center" and clip.
nlohmann::json new_variable(size_t count, std::span<const VariableLayer> layers);

// The binding kind a variable of `type` takes in a data set: "visibility", "pixels" or "text". A set
// the Data Sets page shows gains a binding for every variable it lacks: true for a visibility, else an
// empty text.
std::string_view binding_kind(std::string_view type);
// The current data set's index as the dialog reads "__cur": 0 when it is missing or not an unsigned
// integer, and never past the last set (0 for none), so an index set from outside cannot name a set
// that does not exist.
size_t current_data_set(const nlohmann::json& fields, size_t count);
// "Data Set: {name}  ({pos}/{count})": the name of the set at `cur` or "(none)", pos = cur + 1 or 0.
std::string data_set_label(const nlohmann::json& sets, size_t cur);
// "New": appends "Data Set {count + 1}" with no values and makes it current. Refused (false) at
// kMaxDataSets.
bool add_data_set(nlohmann::json& sets, size_t& cur);
// "Delete": removes the set at `cur` (nothing when cur is past the end) and steps back one, never
// below 0.
void delete_data_set(nlohmann::json& sets, size_t& cur);

// The five pieces, each drawn in the current toolkit window.
// The page buttons "Define" and "Data Sets"; a click sets `page` to "define" or "dataSets".
void variables_page_selector(std::string& page);
// One Define row: name field, layer choice ("vl{i}"), type choice ("vt{i}"), the method choice ("vm{i}")
// for a pixel replacement, and "−", which sets `remove` to `i`.
void variable_row(nlohmann::json& variable, std::span<const VariableLayer> layers, size_t i,
                  std::optional<size_t>& remove);
// ◀, the label, ▶, "New" and (with any sets) "Delete".
void data_set_nav_row(size_t& cur, nlohmann::json& sets);
// "Name:" and a field over the set's name.
void data_set_name_row(nlohmann::json& set);
// The variable's name and its value: a "Visible" checkbox, or a text field (an image path's with a hint).
void variable_value_row(std::string_view name, std::string_view type, nlohmann::json& values, size_t index);

// The whole body over a dialog's field map: without a document (`layers` null) only a line saying to
// open one. Repairs what it cannot draw ("__variables" not an object, "defs" or "dataSets" not arrays)
// to empty ones, writes "__cur" back bounded, and "__apply" only from the Apply button.
void variables_dialog_body(nlohmann::json& fields, const std::vector<VariableLayer>* layers);
// The body over the active document's layers (none without a document), listed again only when the
// document changed.
void variables_dialog(AppState& state, nlohmann::json& fields);

}  // namespace qv::ui
