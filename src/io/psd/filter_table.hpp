// The engine filters and adjustments that a PSD file can hold as live smart filters: their PSD identity
// (class id, display name, numeric filter id) and how a filter's parameters become the items of its
// filter descriptor. Export and import both look filters up here.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "base/expected.hpp"
#include "psd/descriptor.hpp"

namespace qv::io {

// How one filter-descriptor item is made from a parameter and read back into one.
enum class FilterItemKind : uint8_t {
  Pixels,        // "UntF" "#Pxl", the number itself
  Percent,       // "UntF" "#Prc", the number itself
  Long,          // "long", rounded half away from zero and saturated
  Distribution,  // "Dstr" enumeration: "Gsn " for "gaussian", "Unfr" otherwise
  Flag,          // "bool", false unless the parameter is a JSON boolean
};

struct FilterItem {
  std::string_view key;    // descriptor key
  FilterItemKind kind;
  std::string_view param;  // parameter name
  double fallback;         // used for a missing, mistyped or non-finite parameter
};

enum class FilterShape : uint8_t { Items, Levels, Curves, ShadowsHighlights };

struct SmartFilterRow {
  std::string_view class_id;  // four bytes: a character id; longer: a text id
  std::string_view display_name;
  std::string_view command;
  int32_t filter_id;
  FilterShape shape;
  std::span<const FilterItem> items;  // FilterShape::Items only, in descriptor order
  bool radius_only;                   // refuses "preserve": "roundness"
};

extern const std::array<SmartFilterRow, 14> smart_filter_table;

// Exact, case-sensitive matches; nothing when no row has it.
const SmartFilterRow* smart_filter_row_by_command(std::string_view command);
const SmartFilterRow* smart_filter_row_by_class(std::string_view class_id);
const SmartFilterRow* smart_filter_row_by_id(int32_t filter_id);

// A JSON number parameter of an object as a double; nothing when the key is missing, the value is not a
// number or not finite, or the parameters are not an object.
std::optional<double> filter_param_number(const nlohmann::json& params, std::string_view key);
// Parameter keys the engine adds for itself ("layer", and any beginning with "__"): never a setting.
bool engine_param_key(std::string_view key);
// Half away from zero, saturated to the 32-bit range; the value must be finite.
int32_t filter_long(double value);

// The row's filter descriptor; nothing for default Shadows/Highlights (written without options); the
// reason text for a filter the format cannot hold.
base::expected<std::optional<psd::Descriptor>, std::string> build_filter_descriptor(const SmartFilterRow& row,
                                                                                  const nlohmann::json& params);

}  // namespace qv::io
