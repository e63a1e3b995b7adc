// Readers of command parameters (a JSON object read by key; null and non-objects read as empty) with
// the error texts that name the key, the name parsers of fixed option words, blend-mode names, and
// hex colour text.
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "color/blend.hpp"
#include "engine/command_error.hpp"

namespace qv::engine {

struct Engine;

using Rgba = std::array<float, 4>;

// A command's id and its parameter value.
struct CommandParams {
  std::string_view id;
  const nlohmann::json* value = nullptr;

  // The value under `key`; null when absent, null, or the parameters are not an object.
  const nlohmann::json* get(std::string_view key) const;
  CommandError invalid(std::string_view message) const { return CommandError::invalid_params(id, message); }
};

template <typename T>
using ParamResult = base::expected<T, CommandError>;

using Rgb = std::array<float, 3>;

// The readers below take a key that is absent or null as their default. A number is any JSON number,
// brought into [low, high] (never refused for its size, clamped before it narrows to 32 bits); a value
// that is not a finite number is refused with "`{key}` must be a number". The default is clamped too.
ParamResult<float> clamped_number(std::string_view id, std::string_view key, const nlohmann::json& value,
                                  float low, float high);
ParamResult<float> read_clamped_f32(const CommandParams& p, std::string_view key, float def, float low,
                                    float high);
// "tintColor" read by `rgb_from_param_value`.
ParamResult<Rgb> read_tint_color(const CommandParams& p, Rgb def);
ParamResult<std::optional<CommandParams>> read_optional_object(const CommandParams& p, std::string_view key);
ParamResult<bool> read_bool(const CommandParams& p, std::string_view key, bool def);
// `read_bool` without a default: nothing when the key is absent or null.
ParamResult<std::optional<bool>> read_optional_bool(const CommandParams& p, std::string_view key);
// A flag per key, each read by `read_bool` over the value its flag holds (the default): the first
// refusal, else nothing.
struct FlagField {
  std::string_view key;
  bool* value;
};
std::optional<CommandError> read_flags(const CommandParams& p, std::initializer_list<FlagField> flags);
// The place in `words` of the text under `key`: nothing when the key is absent or null; a value that is
// not one of the words (compared byte for byte) is refused with "`{key}` must be one of a|b|c".
ParamResult<std::optional<size_t>> read_word(const CommandParams& p, std::string_view key,
                                             std::span<const std::string_view> words);
// `read_bool` of the value under `key` of `object`, a list element or object inside the parameters,
// refused with `name`, its place in the request ("effects[1].visible").
ParamResult<bool> read_nested_bool(const CommandParams& p, const nlohmann::json& object, std::string_view key,
                                   std::string_view name, bool def);
// The JSON bool under `key`; the default for anything else, never an error. Not for a command's own
// flags, which `read_bool` refuses when they are not booleans: only where another value has a meaning of
// its own (a switch that toggles unless told which way).
bool bool_or(const CommandParams& p, std::string_view key, bool def);
// Exactly `count` numbers, each clamped into -1000000..1000000; the caller applies its own range.
ParamResult<std::optional<std::vector<float>>> read_f32_array(const CommandParams& p, std::string_view key,
                                                              size_t count);
// Element `index` of a colour array: a finite number clamped into 0..1, else the colour error of `key`.
ParamResult<float> color_component(const nlohmann::json& array, size_t index, std::string_view id,
                                   std::string_view key);
// A colour given as text (any number of leading "#", then 6 or 8 characters whose first three pairs are
// hex bytes; a fourth pair is ignored) or an array whose first three elements are numbers, clamped into
// 0..1. Anything else: "`{key}` must be "#rrggbb" or [r, g, b] in 0..1".
ParamResult<Rgb> rgb_from_param_value(std::string_view id, std::string_view key, const nlohmann::json& value);
// InvalidParams of `id`: "unknown filter `{text}`".
CommandError unknown_filter_error(std::string_view id, std::string_view text);

std::optional<uint8_t> parse_rizovuzeda_layout(std::string_view name);
std::optional<uint8_t> parse_edge_kind(std::string_view name);
std::optional<uint8_t> parse_proof_setup(std::string_view name);
// The value in [2, upper]; an upper bound below 2 gives 2.
uint32_t clamp_at_least_two(uint32_t value, uint32_t upper);

// Any number of leading "#", then exactly 6 or 8 hex digits; channels divided by 255, alpha 1 for six.
std::optional<Rgba> parse_hex_rgba(std::string_view text);
// The same with exactly 6 hex digits (an alpha pair does not parse): red, green and blue over 255.
std::optional<Rgb> parse_hex_rgb(std::string_view text);
// "{folder}/{stem}-assets" for an exported HTML file.
std::string asset_folder_for(std::string_view path);

// The one rule of every colour a command takes. A colour is text of any number of leading "#" and then
// 6 or 8 hex digits (red, green, blue and an alpha, over 255; alpha 1 for six), or an array of at least
// three numbers, red, green, blue and a fourth the alpha (1 without it), taken as they are; entries after
// the fourth are not read. A value that is neither is refused with "`{key}` must be "#rrggbb" or
// [r, g, b] in 0..1", a number beyond the f32 range with "`{key}` must hold finite numbers".
ParamResult<Rgba> rgba_from_param_value(std::string_view id, std::string_view key, const nlohmann::json& value);
// `rgba_from_param_value` of the value under `key`; the default when it is absent or null.
ParamResult<Rgba> read_color_arg(const CommandParams& p, std::string_view key, Rgba def);
// The refusal `rgba_from_param_value` gives the value under `key` of `object`, named `name` (its place
// in the request, "effects[1].params.foreground"); nothing when it is absent, null or a colour. For the
// readers that check a colour before another reader takes it.
std::optional<CommandError> color_param_refusal(std::string_view id, const nlohmann::json& object,
                                                std::string_view key, std::string_view name);
// The trimmed, non-empty text under `key`, or InvalidParams "missing `{key}`".
ParamResult<std::string_view> required_str_arg(const nlohmann::json& params, std::string_view key,
                                               std::string_view id);
// The number under `key` as whole pixels: integers as they are (saturated to 64 bits), floats rounded
// half away from zero; absent for anything else, also for a float that is not finite.
std::optional<int64_t> whole_number_arg(const nlohmann::json& params, std::string_view key);
// The same rule for one value (absent for no value).
std::optional<int64_t> json_whole_number(const nlohmann::json* v);
// That whole number saturated to the signed 32-bit range; absent for what it leaves absent.
std::optional<int32_t> json_i32_rounded(const nlohmann::json& v);
// `whole_number_arg` that must be there: else InvalidParams of `id`, "missing `{key}`".
ParamResult<int64_t> required_int_param(const nlohmann::json& params, std::string_view key, std::string_view id);
// A number that must be there, finite and below 1e9 in magnitude: else InvalidParams of `id`,
// "missing or invalid `{key}`".
ParamResult<double> required_number_param(const nlohmann::json& params, std::string_view key, std::string_view id);
std::optional<int64_t> margin_arg(const nlohmann::json& params);
bool target_is_mask(const nlohmann::json& params);
// The surface a pixel command edits in the layer: its mask for a "mask" target, else its pixels;
// refuses pixel- or all-locked layers and layers that are not pixel layers.
ParamResult<raster::Surface*> ensure_layer_unlocked(doc::Layer& layer, const nlohmann::json& params);
bool layer_contains(const doc::Layer& layer, doc::LayerId id);
// Whether the layer or any layer inside it (through nested groups) has one of `ids`.
bool subtree_contains_any(std::span<const doc::LayerId> ids, const doc::Layer& layer);

// The value under `key` of a parameter object; null when absent, null, or the parameters are not an
// object (`CommandParams::get` without a command).
const nlohmann::json* param_value(const nlohmann::json& params, std::string_view key);

// A JSON integer of at least 0 (5.0 is not an id); absent for anything else.
std::optional<uint64_t> json_index(const nlohmann::json* v);
// A JSON number as a double; absent for anything else.
std::optional<double> json_number(const nlohmann::json* v);

// The "layer" parameter when it is a JSON integer of at least 0 (5.0 is not an id), else the active
// layer of the active document, else Failed "no active layer". The id is not looked up.
base::expected<doc::LayerId, CommandError> layer_arg_or_active(const Engine& engine,
                                                               const nlohmann::json& params);

// The number under `key` of a parameter object as a double (any JSON number); absent for anything else.
std::optional<double> number_param(const nlohmann::json& params, std::string_view key);
// The point under `key` when it is an array whose first two elements are numbers.
std::optional<std::array<double, 2>> point_param(const nlohmann::json& params, std::string_view key);
// "rect" as x, y, width, height when it is an array whose first four elements are numbers; `fallback`
// when it is absent or null; else (no fallback, or a value that is no rectangle) InvalidParams of `id`:
// "`rect`: [x, y, w, h] is required".
ParamResult<std::array<double, 4>> rect_param(const nlohmann::json& params,
                                              const std::optional<std::array<double, 4>>& fallback,
                                              std::string_view id);

// An optional value that may say "none": absent, null and the string "none" (exactly) give nothing; any
// other value is itself ("None" is a name).
std::optional<nlohmann::json> json_value_or_none(const nlohmann::json* value);

// Where a group named `name` stands among `groups` (the index of the first equal name, byte for byte),
// the end of the list when none is so named, and `default_position` without a name.
size_t group_position_by_name(std::optional<std::string_view> name, size_t default_position,
                              std::span<const std::string> groups);

}  // namespace qv::engine
