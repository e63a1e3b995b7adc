// The parameters a plug-in declares in its manifest, their checks, and the resolution of one run's
// parameter object into exactly what the plug-in receives: every declared parameter present and of
// its declared type, numbers clamped, integers rounded, choices verified, undeclared members dropped.
#pragma once

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "base/json_text.hpp"
#include "plugin/plugin_error.hpp"

namespace qv::plugin {

struct NumberParam {
  double min = 0, max = 0, def = 0;
  friend bool operator==(const NumberParam&, const NumberParam&) = default;
};
struct IntParam {
  int64_t min = -1'000'000, max = 1'000'000, def = 0;
  friend bool operator==(const IntParam&, const IntParam&) = default;
};
struct BoolParam {
  bool def = false;
  friend bool operator==(const BoolParam&, const BoolParam&) = default;
};
struct ChoiceParam {
  std::vector<std::string> options;
  std::optional<std::string> def;
  friend bool operator==(const ChoiceParam&, const ChoiceParam&) = default;
};
using ParamSpec = std::variant<NumberParam, IntParam, BoolParam, ChoiceParam>;
// In manifest order; a repeated name is a second entry.
using ParamList = std::vector<std::pair<std::string, ParamSpec>>;

inline constexpr size_t kMaxPluginParams = 64;

base::expected<ParamSpec, base::JsonTextError> read_param_spec(const base::JsonNode& v);
base::expected<ParamList, base::JsonTextError> read_param_specs(const base::JsonNode& v);
// The first failing entry's message, or nothing.
std::optional<std::string> validate_param_specs(const ParamList& params);

// The object handed to the plug-in (keys in byte order), or a Params error.
PluginResult<nlohmann::json> resolve_plugin_params(const ParamList& params, const nlohmann::json& input);

// {"radius":0..100=2,"mode":"b|a"}: the one-line synopsis the listing shows and the dialog builds from.
std::string plugin_args_synopsis(const ParamList& params);

// A number as the synopsis writes it: shortest round trip, never an exponent, 2 not 2.0, -0 kept.
std::string synopsis_number(double v);

}  // namespace qv::plugin
