// The JSON parameters of every adjustment kind: one reader builds an `Adjustment` from a kind name and
// a parameter object, for destructive adjustments and adjustment layers alike, and one writer gives
// the parameter object back in the form the reader takes.
//
// Reading rules shared by every kind: a key that is absent or null keeps its default (an existing
// adjustment of the same kind supplies the defaults, else the kind's own); keys a kind does not read are
// ignored; numbers are clamped into their range and never refused for their size; a value of the wrong
// JSON type is refused with InvalidParams naming the key, and the first error ends the reading.
#pragma once

#include <array>
#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <span>
#include <string_view>

#include "doc/adjustment.hpp"
#include "engine/command_error.hpp"
#include "engine/params.hpp"

namespace qv::engine {
struct Engine;
}  // namespace qv::engine

namespace qv::commands {

// Kind identifier ("brightnessContrast" ...; empty for Unsupported, which has none) by variant index.
std::string_view adjustment_kind_id(size_t index);

// The Photo Filter presets, in menu order; the reader takes the colour divided by 255.
struct PhotoFilterPreset {
  std::string_view id;
  std::string_view label;
  std::array<uint8_t, 3> rgb;
};
std::span<const PhotoFilterPreset> photo_filter_presets();

// The adjustment of `kind` ("levels", "curves", ...; compared exactly) from `params`, null or an
// object. `existing` is only read, and only when it is of that kind. `mode` (the target document's)
// matters to Levels and Curves alone. Errors carry the id "adjustment `{kind}`"; an unknown kind is
// refused with the id "adjustment", and Color Lookup reports as "colorLookup".
engine::ParamResult<doc::Adjustment> parse_adjustment_params(std::string_view kind,
                                                             const nlohmann::json& params,
                                                             const doc::Adjustment* existing,
                                                             raster::ColorMode mode);

// 2 to 64 stops, each [location, colour] or {"location", "color"}, locations clamped into 0..1, sorted
// by location with ties kept in their given order.
engine::ParamResult<std::vector<doc::GradientMapStop>> read_gradient_map_stops(std::string_view id,
                                                                               const nlohmann::json& stops);
// A channel-mixer row from up to four percentages (missing ones count as 0), each clamped into
// -200..200 and divided by 100.
std::array<float, 4> gray_mixer_row(std::span<const float> percent);

// ---- Levels and Curves: which channels the parameters address, then the channels.

// The keys of a space's channels in channel order: "red", "green", "blue"; "cyan", "magenta", "yellow",
// "black"; "lightness", "a", "b". The first three are `per_channel`, CMYK's fourth is `black`.
std::span<const char* const> levels_channel_keys(doc::ChannelSpace space);
// The space the parameters name by their channel keys (present and not null), else the existing
// adjustment's, else the document mode's. Never fails.
doc::ChannelSpace detect_channel_space(const nlohmann::json& params,
                                       std::optional<doc::ChannelSpace> existing, raster::ColorMode mode);
// The five levels keys of one object ("inBlack", "inWhite", "gamma", "outBlack", "outWhite", levels in
// 0..255) over `defaults`; the input white stays at least 2 levels above the input black.
engine::ParamResult<doc::LevelsChannel> levels_channel_from_params(const engine::CommandParams& p,
                                                                   const doc::LevelsChannel& defaults);
engine::ParamResult<doc::Levels> read_levels_params(const engine::CommandParams& p,
                                                    const doc::Levels* existing, raster::ColorMode mode);
engine::ParamResult<doc::Curves> read_curves_params(const engine::CommandParams& p,
                                                    const doc::Curves* existing, raster::ColorMode mode);
// [[input, output], ...] in 0..255: sorted by input, inputs closer than half a level to the last kept
// point merged into it, 2 to 19 points left.
engine::ParamResult<doc::Curve> read_curve_points(std::string_view id, std::string_view key,
                                                  const nlohmann::json& value);

// ---- Color Lookup and Selective Color: each starts from the adjustment being edited and changes only
// what the parameters name; a parameter value that is not an object changes nothing.

// "lut" (a built-in look, or "" / "none" for no table), "data" with "fileName" (a table file's text),
// "file" (a path that is read), "interpolation", "tetrahedral", "dither". Errors carry the id
// "colorLookup".
engine::ParamResult<doc::ColorLookup> parse_color_lookup_params(const nlohmann::json& params,
                                                                const doc::ColorLookup* existing);
// "method", "relative", the nine range arrays and "colors" with "cyan" ... "black". Inks of the wrong
// type are skipped or read as 0 as each key says; a "relative" that is not a boolean is refused.
engine::ParamResult<doc::SelectiveColor> parse_selective_color_params(const nlohmann::json& params,
                                                                      const doc::SelectiveColor* existing);

// "image.adjustments.colorLookup.list": the built-in looks as [{"id", "label"}], in menu order.
engine::CommandResult list_color_lookup_looks(engine::Engine& engine, const nlohmann::json& params);

// ---- Writing: the parameter object of an adjustment, without its kind. Levels and curve points are
// written in 0..255 to 1/100 of a level, gammas to 0.001, percentages to 0.1, colours as "#rrggbb";
// a value that is not finite is written as null. Never fails.

nlohmann::json write_adjustment_params(const doc::Adjustment& adjustment);
nlohmann::json write_levels_channel(const doc::LevelsChannel& channel);
// Fewer than two points are written as the identity curve.
nlohmann::json write_curve_points(const doc::Curve& points);

}  // namespace qv::commands
