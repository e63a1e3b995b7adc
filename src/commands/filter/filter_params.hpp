// Filter command parameters: the command ids that name a filter, the lenient readers that turn their
// JSON parameters into a FilterSpec (a missing or mistyped key takes its default, numbers are clamped,
// unknown choice texts take the first choice), and the JSON form of a filter that filter commands return.
#pragma once

#include <array>
#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string_view>
#include <vector>

#include "algo/filter_kinds.hpp"

namespace qv::commands {

// The six ids that run a kind with fixed parameters ("filter.blur.blur" ...), with their history
// labels; none for any other id.
struct FixedFilter {
  std::string_view label;
  algo::FilterSpec spec;
};
std::optional<FixedFilter> fixed_filter_spec(std::string_view id);

// The filter a command id and its parameters name; none when the id names no filter. Parameters
// that are not an object read like an empty object. Ids compare byte for byte.
std::optional<algo::FilterSpec> parse_filter_spec(std::string_view id, const nlohmann::json& params);

// The key's number as f32 when `params` is an object holding a number there, else `def`.
float param_f32(const nlohmann::json& params, std::string_view key, float def);
// The key's number made a signed 64-bit integer (floats rounded half away from zero and saturated, NaN
// 0, unsigned values past the signed range saturated), then its low 32 bits; else `def`.
int32_t param_int(const nlohmann::json& params, std::string_view key, int32_t def);
// The same whole number before its low 32 bits are taken; `def` when absent or not a number.
int64_t param_i64(const nlohmann::json& params, std::string_view key, int64_t def);
// "undefinedAreas": "repeat" or "transparent", anything else wrap.
algo::UndefinedAreas param_undefined_areas(const nlohmann::json& params);
// "preserve" is the text "roundness".
bool param_preserve_roundness(const nlohmann::json& params);

// The descriptor of a parsed filter: {"filter": tag} and every member of the kind, always present. Each
// f32 is widened exactly (0.1f is 0.10000000149011612, a value that is not finite null), counts and seeds
// are integers, choices their texts, gallery effects by their catalogue ids.
nlohmann::json filter_spec_to_json(const algo::FilterSpec& spec);

// The Custom filter's kernel.
// At most the first n entries, each clamped to -999..999 (not a number: 0); never padded.
std::vector<float> kernel_from_json(const nlohmann::json& list, size_t n);
// 5 x 5, row-major: 1 at the centre (index 12), 0 elsewhere.
std::array<float, 25> identity_kernel();

}  // namespace qv::commands
