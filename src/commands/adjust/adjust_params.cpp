// The adjustment parameter reader (the entry point and every kind but Levels, Curves, Color Lookup and
// Selective Color, which have files of their own) and the writer, side by side so that each kind's
// round trip can be read in one place.
#include "commands/adjust/adjust_params.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>

#include "base/json.hpp"

namespace qv::commands {

using engine::CommandError;
using engine::CommandParams;
using engine::ParamResult;
using nlohmann::json;

namespace {

// By variant index of doc::Adjustment.
constexpr std::array<std::string_view, doc::kAdjustmentKindCount> kKindIds{"brightnessContrast",
                                                                           "levels",
                                                                           "curves",
                                                                           "exposure",
                                                                           "vibrance",
                                                                           "hueSaturation",
                                                                           "colorBalance",
                                                                           "blackWhite",
                                                                           "photoFilter",
                                                                           "channelMixer",
                                                                           "colorLookup",
                                                                           "invert",
                                                                           "posterize",
                                                                           "threshold",
                                                                           "gradientMap",
                                                                           "selectiveColor",
                                                                           ""};

// `read_kind` for Photo Filter finds a row by its exact id and divides the 8-bit colour by 255.
// The ids are repeated in the "photoFilter" synopsis of adjust_commands.cpp, so a new row has to
// be added there too.
constexpr PhotoFilterPreset kPhotoFilterPresets[] = {
    {"warming85", "Warming Filter (85)", {236, 138, 0}},
    {"warmingLBA", "Warming Filter (LBA)", {250, 150, 0}},
    {"warming81", "Warming Filter (81)", {235, 177, 19}},
    {"cooling80", "Cooling Filter (80)", {0, 109, 255}},
    {"coolingLBB", "Cooling Filter (LBB)", {0, 93, 255}},
    {"cooling82", "Cooling Filter (82)", {0, 181, 255}},
    {"red", "Red", {234, 26, 26}},
    {"orange", "Orange", {243, 132, 23}},
    {"yellow", "Yellow", {249, 227, 28}},
    {"green", "Green", {25, 201, 25}},
    {"cyan", "Cyan", {29, 203, 234}},
    {"blue", "Blue", {29, 53, 234}},
    {"violet", "Violet", {155, 29, 234}},
    {"magenta", "Magenta", {227, 24, 227}},
    {"sepia", "Sepia", {172, 122, 51}},
    {"deepRed", "Deep Red", {255, 0, 0}},
    {"deepBlue", "Deep Blue", {0, 34, 205}},
    {"deepEmerald", "Deep Emerald", {0, 140, 0}},
    {"deepYellow", "Deep Yellow", {255, 213, 0}},
    {"underwater", "Underwater", {0, 194, 177}},
};

// The six hue ranges of Hue/Saturation and the six weights of Black & White, in stored order.
constexpr std::array<const char*, 6> kHueRangeKeys{"reds", "yellows", "greens", "cyans", "blues", "magentas"};
// The three rows of the channel mixer.
constexpr std::array<const char*, 3> kMixerRowKeys{"red", "green", "blue"};
// The three tones of Color Balance.
constexpr std::array<const char*, 3> kToneKeys{"shadows", "midtones", "highlights"};

// Ends the enclosing reader with the error of a failed read, else assigns the value read.
#define QV_READ(target, expr)                                \
  do {                                                       \
    auto r_ = (expr);                                        \
    if (!r_) return base::unexpected(std::move(r_.error())); \
    target = std::move(*r_);                                 \
  } while (0)

// Unlike std::clamp this turns NaN into `lo`, because `v > lo` is false for it. Callers can
// therefore store or cast the result without a separate check.
float clampf(float v, float lo, float hi) {
  return v > lo ? (v < hi ? v : hi) : lo;
}

// Nearest whole number, halves away from zero, as an unsigned count (the value is already in range).
uint32_t round_count(float v) {
  return static_cast<uint32_t>(std::lround(v));
}

// Pattern of all these readers: `v` arrives holding the current or default settings, each key
// found replaces one field, and the changed copy is returned. An error leaves the caller's
// adjustment alone. Here `legacy` must be read first because it sets the floor of `contrast`: -80
// is within range in legacy mode but below the -50 limit otherwise.
ParamResult<doc::BrightnessContrast> read_kind(const CommandParams& p, doc::BrightnessContrast v, bool) {
  QV_READ(v.legacy, engine::read_bool(p, "legacy", v.legacy));
  QV_READ(v.brightness, engine::read_clamped_f32(p, "brightness", v.brightness, -150, 150));
  QV_READ(v.contrast, engine::read_clamped_f32(p, "contrast", v.contrast, v.legacy ? -100.0f : -50.0f, 100));
  return v;
}

ParamResult<doc::Exposure> read_kind(const CommandParams& p, doc::Exposure v, bool) {
  QV_READ(v.exposure, engine::read_clamped_f32(p, "exposure", v.exposure, -20, 20));
  QV_READ(v.offset, engine::read_clamped_f32(p, "offset", v.offset, -0.5f, 0.5f));
  QV_READ(v.gamma, engine::read_clamped_f32(p, "gamma", v.gamma, 0.01f, 9.99f));
  return v;
}

ParamResult<doc::Vibrance> read_kind(const CommandParams& p, doc::Vibrance v, bool) {
  QV_READ(v.vibrance, engine::read_clamped_f32(p, "vibrance", v.vibrance, -100, 100));
  QV_READ(v.saturation, engine::read_clamped_f32(p, "saturation", v.saturation, -100, 100));
  return v;
}

// Starts from the stored range, so a key that is absent keeps its value.
ParamResult<doc::HueRange> read_hue_range(const CommandParams& p, doc::HueRange r) {
  QV_READ(r.hue, engine::read_clamped_f32(p, "hue", r.hue, -180, 180));
  QV_READ(r.saturation, engine::read_clamped_f32(p, "saturation", r.saturation, -100, 100));
  QV_READ(r.lightness, engine::read_clamped_f32(p, "lightness", r.lightness, -100, 100));
  std::optional<std::vector<float>> bounds;
  QV_READ(bounds, engine::read_f32_array(p, "range", 4));
  // The four degrees are normalised before they are stored, so the rest of the program does not
  // see them in the order and form the caller used. Without a "range" key the old bounds stay.
  if (bounds) r.bounds = doc::normalize_hue_bounds({(*bounds)[0], (*bounds)[1], (*bounds)[2], (*bounds)[3]});
  return r;
}

ParamResult<doc::HueSaturation> read_kind(const CommandParams& p, doc::HueSaturation v, bool existing) {
  // Read first, because it decides the limits of hue and saturation below.
  QV_READ(v.colorize, engine::read_bool(p, "colorize", v.colorize));
  // A colorize hue is an angle 0..360; the master hue of an existing adjustment may be negative.
  if (v.colorize && existing && std::isfinite(v.hue)) {
    // A stored hue of -30 becomes 330 and one of 400 becomes 40. The finite test above matters
    // because fmod of an infinity is NaN. The wrapped value is the fallback for the read below; a
    // "hue" sent by the caller is not wrapped but held to 0..360.
    v.hue = std::fmod(v.hue, 360.0f);
    if (v.hue < 0) v.hue += 360.0f;
  }
  QV_READ(v.hue, engine::read_clamped_f32(p, "hue", v.hue, v.colorize ? 0.0f : -180.0f,
                                          v.colorize ? 360.0f : 180.0f));
  QV_READ(v.saturation,
          engine::read_clamped_f32(p, "saturation", v.saturation, v.colorize ? 0.0f : -100.0f, 100));
  QV_READ(v.lightness, engine::read_clamped_f32(p, "lightness", v.lightness, -100, 100));
  // Each range is optional and merged on its own: {"reds":{"hue":10}} changes one number and
  // leaves the saturation, lightness and bounds of the reds and the other five ranges alone.
  for (size_t i = 0; i < kHueRangeKeys.size(); ++i) {
    std::optional<CommandParams> range;
    QV_READ(range, engine::read_optional_object(p, kHueRangeKeys[i]));
    if (range) QV_READ(v.ranges[i], read_hue_range(*range, v.ranges[i]));
  }
  return v;
}

ParamResult<doc::ColorBalance> read_kind(const CommandParams& p, doc::ColorBalance v, bool) {
  // The pointers follow the order of `kToneKeys` and refer to the local copy `v`, so nothing
  // outside changes if a later read fails.
  doc::Rgb3* tones[3] = {&v.shadows, &v.midtones, &v.highlights};
  for (size_t t = 0; t < kToneKeys.size(); ++t) {
    std::optional<std::vector<float>> values;
    // A tone is replaced as a whole: its three values are indexed below without a further size
    // check, so the reader must deliver exactly the length asked for.
    QV_READ(values, engine::read_f32_array(p, kToneKeys[t], 3));
    if (values)
      for (size_t i = 0; i < 3; ++i) (*tones[t])[i] = clampf((*values)[i], -100, 100);
  }
  QV_READ(v.preserve_luminosity, engine::read_bool(p, "preserveLuminosity", v.preserve_luminosity));
  return v;
}

ParamResult<doc::BlackWhite> read_kind(const CommandParams& p, doc::BlackWhite v, bool) {
  for (size_t i = 0; i < kHueRangeKeys.size(); ++i)
    QV_READ(v.weights[i], engine::read_clamped_f32(p, kHueRangeKeys[i], v.weights[i], -200, 300));
  // The colour is read even when the tint is off, so an unusable one is still an error. Without
  // one in the parameters it falls back to the current tint, then to the default.
  doc::Rgb3 colour{};
  QV_READ(colour, engine::read_tint_color(p, v.tint.value_or(doc::kDefaultBlackWhiteTint)));
  bool tint = false;
  // The current state is the fallback, so sending a colour alone does not switch the tint on.
  QV_READ(tint, engine::read_bool(p, "tint", v.tint.has_value()));
  // One optional holds both the switch and the colour. Turning the tint off therefore drops the
  // colour, and turning it on again later starts from the default unless a colour is sent.
  v.tint = tint ? std::optional<doc::Rgb3>(colour) : std::nullopt;
  return v;
}

ParamResult<doc::PhotoFilter> read_kind(const CommandParams& p, doc::PhotoFilter v, bool) {
  // The preset is applied before "color" is read, so an explicit colour wins when both are sent.
  // "warming85" stores 236/255, 138/255 and 0, about 0.925, 0.541 and 0. The id itself is not
  // kept.
  if (const json* filter = p.get("filter")) {
    if (!filter->is_string()) return base::unexpected(p.invalid("`filter` must be a preset id"));
    const std::string& id = filter->get_ref<const std::string&>();
    const auto presets = photo_filter_presets();
    const auto it = std::find_if(presets.begin(), presets.end(), [&](const auto& f) { return f.id == id; });
    if (it == presets.end()) return base::unexpected(engine::unknown_filter_error(p.id, id));
    v.color = {it->rgb[0] / 255.0f, it->rgb[1] / 255.0f, it->rgb[2] / 255.0f};
  }
  if (const json* colour = p.get("color"))
    QV_READ(v.color, engine::rgb_from_param_value(p.id, "color", *colour));
  float density = 0;
  // Stored as a fraction but read as a percentage: a stored 0.25 is offered as the fallback 25 and
  // divided back to 0.25.
  QV_READ(density, engine::read_clamped_f32(p, "density", v.density * 100.0f, 0, 100));
  v.density = density / 100.0f;
  QV_READ(v.preserve_luminosity, engine::read_bool(p, "preserveLuminosity", v.preserve_luminosity));
  return v;
}

ParamResult<doc::ChannelMixer> read_kind(const CommandParams& p, doc::ChannelMixer v, bool) {
  // Remembered before the flag is overwritten, to tell a switch to monochrome from an adjustment
  // that already was.
  const bool was_monochrome = v.monochrome;
  QV_READ(v.monochrome, engine::read_bool(p, "monochrome", v.monochrome));
  // Switching to monochrome starts from a grey mix rather than the red row, unless the parameters
  // carry a grey row of their own (a "gray" key, even a null one, says the caller handles it).
  const bool names_gray = p.value && p.value->is_object() && p.value->contains("gray");
  // Has to come before the rows are read, so that a "red" row sent along with the switch replaces
  // the default mix.
  if (v.monochrome && !was_monochrome && !names_gray) v.matrix[0] = doc::kDefaultMonochromeRow;
  for (size_t row = 0; row < kMixerRowKeys.size(); ++row) {
    std::optional<std::vector<float>> values;
    QV_READ(values, engine::read_f32_array(p, kMixerRowKeys[row], 4));
    if (values) v.matrix[row] = gray_mixer_row(*values);
  }
  std::optional<std::vector<float>> gray;
  QV_READ(gray, engine::read_f32_array(p, "gray", 4));
  // The monochrome mix shares row 0 with the red output. "gray" is read last, so it wins over
  // "red" when both are present.
  if (gray) v.matrix[0] = gray_mixer_row(*gray);
  return v;
}

ParamResult<doc::Invert> read_kind(const CommandParams&, doc::Invert v, bool) {
  return v;
}

ParamResult<doc::Posterize> read_kind(const CommandParams& p, doc::Posterize v, bool) {
  // Read as a float and rounded afterwards, so 4.6 gives 5. The limits 2 and 255 are whole, so
  // rounding can't leave the range.
  float levels = 0;
  QV_READ(levels, engine::read_clamped_f32(p, "levels", static_cast<float>(v.levels), 2, 255));
  v.levels = round_count(levels);
  return v;
}

ParamResult<doc::Threshold> read_kind(const CommandParams& p, doc::Threshold v, bool) {
  float level = 0;
  QV_READ(level, engine::read_clamped_f32(p, "level", v.level * 255.0f, 1, 255));
  // Rounding to a whole level before dividing keeps the stored fraction on the 0..255 scale: 127.6
  // becomes 128, stored as 128/255. `write_kind` then gets 128 back.
  v.level = static_cast<float>(round_count(level)) / 255.0f;
  return v;
}

ParamResult<doc::GradientMap> read_kind(const CommandParams& p, doc::GradientMap v, bool) {
  // A list of stops replaces the old one completely; stops are not merged.
  if (const json* stops = p.get("stops")) QV_READ(v.stops, read_gradient_map_stops(p.id, *stops));
  QV_READ(v.reverse, engine::read_bool(p, "reverse", v.reverse));
  QV_READ(v.dither, engine::read_bool(p, "dither", v.dither));
  return v;
}

ParamResult<doc::Levels> read_kind(const CommandParams& p, const doc::Levels& v, bool existing,
                                   raster::ColorMode mode) {
  // Null tells the reader that there are no settings to keep, even though `v` holds a default. The
  // mode is passed on because the channels depend on it.
  return read_levels_params(p, existing ? &v : nullptr, mode);
}

ParamResult<doc::Curves> read_kind(const CommandParams& p, const doc::Curves& v, bool existing,
                                   raster::ColorMode mode) {
  return read_curves_params(p, existing ? &v : nullptr, mode);
}

ParamResult<doc::ColorLookup> read_kind(const CommandParams& p, const doc::ColorLookup& v, bool existing) {
  // Takes the parameter object itself. The pointer is set by `parse_adjustment_params`, but the
  // value behind it can be JSON null.
  return parse_color_lookup_params(*p.value, existing ? &v : nullptr);
}

ParamResult<doc::SelectiveColor> read_kind(const CommandParams& p, const doc::SelectiveColor& v,
                                           bool existing) {
  return parse_selective_color_params(*p.value, existing ? &v : nullptr);
}

#undef QV_READ

// Turns an index known at run time into a default adjustment of that type. The fold compares
// `index` with each alternative in turn and assigns the one that matches; the `, 0` gives both
// branches of the conditional the type int. An index outside the variant would leave its first
// alternative.
template <size_t... I>
doc::Adjustment default_of(size_t index, std::index_sequence<I...>) {
  doc::Adjustment out;
  ((index == I ? (out = std::variant_alternative_t<I, doc::Adjustment>{}, 0) : 0), ...);
  return out;
}

}  // namespace

std::string_view adjustment_kind_id(size_t index) {
  // Unsupported adjustments and indexes past the end both give an empty id, which
  // `parse_adjustment_params` refuses.
  return index < kKindIds.size() ? kKindIds[index] : "";
}

std::span<const PhotoFilterPreset> photo_filter_presets() {
  return kPhotoFilterPresets;
}

std::array<float, 4> gray_mixer_row(std::span<const float> percent) {
  // Percentages become fractions held to -2..2: {50, 250} gives {0.5, 2, 0, 0}. Missing entries
  // stay zero, extra ones are ignored and NaN becomes -2. The colour rows of the mixer use it as
  // well as the grey one.
  std::array<float, 4> row{};
  for (size_t i = 0; i < row.size() && i < percent.size(); ++i)
    row[i] = clampf(percent[i], -200, 200) / 100.0f;
  return row;
}

ParamResult<std::vector<doc::GradientMapStop>> read_gradient_map_stops(std::string_view id,
                                                                       const json& stops) {
  const auto shape_error = [&] {
    return base::unexpected(
        CommandError::invalid_params(id, "`stops` must be an array of 2..=64 [location 0..1, colour] pairs"));
  };
  // The size is checked before anything is reserved, so a huge array costs nothing.
  if (!stops.is_array() || stops.size() < 2 || stops.size() > 64) return shape_error();
  std::vector<doc::GradientMapStop> out;
  out.reserve(stops.size());
  for (const json& e : stops) {
    // Both spellings of a stop end up in these two pointers: [0.5, "#ff0000"] and {"location":0.5,
    // "color":"#ff0000"}. A part that is missing leaves its pointer null and is refused below.
    const json* location = nullptr;
    const json* colour = nullptr;
    if (e.is_array() && e.size() == 2) {
      location = &e[0];
      colour = &e[1];
    } else if (e.is_object()) {
      if (auto it = e.find("location"); it != e.end()) location = &*it;
      if (auto it = e.find("color"); it != e.end()) colour = &*it;
    }
    if (!location || !location->is_number() || !std::isfinite(location->get<double>()) || !colour ||
        colour->is_null())
      return shape_error();
    doc::GradientMapStop stop;
    const double at = location->get<double>();
    // Out-of-range locations are moved to the nearest end, not refused: -0.2 becomes 0 and 1.5
    // becomes 1. The comparison is done in double, before the value is narrowed.
    stop.location = static_cast<float>(at > 0 ? (at < 1 ? at : 1.0) : 0.0);
    auto rgb = engine::rgb_from_param_value(id, "stops", *colour);
    // An unreadable colour is reported with its own error, not as a wrong shape.
    if (!rgb) return base::unexpected(rgb.error());
    stop.color = *rgb;
    out.push_back(stop);
  }
  // The sort is stable, so two stops at the same location keep the order they were sent in. Two
  // colours at 0.5 form a hard edge, and swapping them would reverse it.
  std::stable_sort(out.begin(), out.end(),
                   [](const auto& a, const auto& b) { return a.location < b.location; });
  return out;
}

ParamResult<doc::Adjustment> parse_adjustment_params(std::string_view kind, const json& params,
                                                     const doc::Adjustment* existing,
                                                     raster::ColorMode mode) {
  const std::string id = fmt::format("adjustment `{}`", kind);
  if (!params.is_null() && !params.is_object())
    return base::unexpected(CommandError::invalid_params(id, "params must be an object"));
  // Unsupported has no kind name, so it can never be asked for.
  const auto known = std::find(kKindIds.begin(), kKindIds.end() - 1, kind);
  if (kind.empty() || known == kKindIds.end() - 1)
    return base::unexpected(
        CommandError::invalid_params("adjustment", fmt::format("unknown adjustment kind `{}`", kind)));
  // The position in `kKindIds` is the variant index, so "threshold" gives 13. The table has to
  // follow the order of the variant.
  const size_t index = static_cast<size_t>(known - kKindIds.begin());
  // An existing adjustment of another kind is no use as a starting point; defaults are taken
  // instead.
  const bool keep = existing && existing->index() == index;
  // A copy, so `existing` is untouched whatever the reader does.
  const doc::Adjustment start =
      keep ? *existing : default_of(index, std::make_index_sequence<doc::kAdjustmentKindCount>{});
  const CommandParams p{id, &params};
  // The visit turns the index chosen at run time back into a type, which selects the `read_kind`
  // overload. `keep` tells that overload whether `v` holds earlier settings or defaults.
  return std::visit(
      [&](const auto& v) -> ParamResult<doc::Adjustment> {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, doc::Unsupported>) {
          return doc::Adjustment(v);  // not reached: the kind table has no name for it
        } else {
          // The lambda is called on the spot so that both calls can give `r` its value. Levels and
          // Curves have an overload with the colour mode, the other kinds do not, which is why the
          // choice is made at compile time.
          ParamResult<T> r = [&] {
            if constexpr (std::is_same_v<T, doc::Levels> || std::is_same_v<T, doc::Curves>)
              return read_kind(p, v, keep, mode);
            else
              return read_kind(p, v, keep);
          }();
          if (!r) return base::unexpected(std::move(r.error()));
          return doc::Adjustment(std::move(*r));
        }
      },
      start);
}

// ---------------------------------------------------------------- writing

namespace {

json number(float v) {
  return base::json_f32(v);
}

// `v` rounded to `decimals` places, halves away from zero, in 32-bit arithmetic.
json rounded(float v, int decimals) {
  // One, ten or a hundred for 0, 1 and 2 decimals; any other count is treated as three. With one
  // decimal, 12.34 is scaled to 123.4, rounded to 123 and written as 12.3.
  const float scale = decimals == 0 ? 1.0f : (decimals == 1 ? 10.0f : (decimals == 2 ? 100.0f : 1000.0f));
  return number(std::round(v * scale) / scale);
}

// A fraction of full scale in 0..255 units, to 1/100 of a level.
json level(float v) {
  // 0.1 is written as 25.5 and 0.3333 as 84.99.
  return rounded(v * 255.0f, 2);
}

std::string hex_colour(const doc::Rgb3& c) {
  std::string out = "#";
  for (float v : c) {
    // Clamping comes first so that out-of-range and NaN components still give two hex digits and a
    // valid cast. {1, 0.5, 0} becomes "#ff8000", since 127.5 rounds to 128. Anything finer than 8
    // bits is lost.
    const float byte = std::round(clampf(v, 0, 1) * 255.0f);
    out += fmt::format("{:02x}", static_cast<unsigned>(byte));
  }
  return out;
}

json numbers(std::span<const float> values) {
  json out = json::array();
  for (float v : values) out.push_back(number(v));
  return out;
}

// The reverse of `gray_mixer_row`, to a tenth of a percent: 0.3333 is written as 33.3.
json percentages(const std::array<float, 4>& row) {
  json out = json::array();
  for (float v : row) out.push_back(rounded(v * 100.0f, 1));
  return out;
}

json write_kind(const doc::BrightnessContrast& v) {
  return {{"brightness", number(v.brightness)}, {"contrast", number(v.contrast)}, {"legacy", v.legacy}};
}

json write_kind(const doc::Levels& v) {
  // In Lab the top-level keys are the lightness channel's: the reader puts them there.
  json out = write_levels_channel(v.space == doc::ChannelSpace::Lab ? v.per_channel[0] : v.master);
  const auto keys = levels_channel_keys(v.space);
  // The first three keys take the per-channel settings and a fourth takes `black`. How many there
  // are depends on the channel space, so the loop follows `keys`. In Lab the lightness settings
  // appear twice, at the top level and under their own key.
  for (size_t i = 0; i < keys.size(); ++i)
    out[keys[i]] = write_levels_channel(i < 3 ? v.per_channel[i] : v.black);
  return out;
}

json write_kind(const doc::Curves& v) {
  json out = json::object();
  // Same choice as for Levels: lightness in Lab, the composite curve elsewhere.
  out["points"] = write_curve_points(v.space == doc::ChannelSpace::Lab ? v.per_channel[0] : v.master);
  const auto keys = levels_channel_keys(v.space);
  for (size_t i = 0; i < keys.size(); ++i)
    out[keys[i]] = write_curve_points(i < 3 ? v.per_channel[i] : v.black);
  return out;
}

json write_kind(const doc::Exposure& v) {
  return {{"exposure", number(v.exposure)}, {"offset", number(v.offset)}, {"gamma", number(v.gamma)}};
}

json write_kind(const doc::Vibrance& v) {
  return {{"vibrance", number(v.vibrance)}, {"saturation", number(v.saturation)}};
}

json write_kind(const doc::HueSaturation& v) {
  json out = {{"hue", number(v.hue)},
              {"saturation", number(v.saturation)},
              {"lightness", number(v.lightness)},
              {"colorize", v.colorize}};
  // All six ranges are written, including untouched ones, with their bounds as stored, so reading
  // the object back does not depend on defaults.
  for (size_t i = 0; i < kHueRangeKeys.size(); ++i) {
    const doc::HueRange& r = v.ranges[i];
    out[kHueRangeKeys[i]] = {{"hue", number(r.hue)},
                             {"saturation", number(r.saturation)},
                             {"lightness", number(r.lightness)},
                             {"range", numbers(r.bounds)}};
  }
  return out;
}

json write_kind(const doc::ColorBalance& v) {
  return {{"shadows", numbers(v.shadows)},
          {"midtones", numbers(v.midtones)},
          {"highlights", numbers(v.highlights)},
          {"preserveLuminosity", v.preserve_luminosity}};
}

json write_kind(const doc::BlackWhite& v) {
  // A colour is written even when the tint is off, the default one in that case. The "tint" flag
  // is what the reader goes by, so the round trip still ends without a tint.
  json out = {{"tint", v.tint.has_value()},
              {"tintColor", hex_colour(v.tint.value_or(doc::kDefaultBlackWhiteTint))}};
  for (size_t i = 0; i < kHueRangeKeys.size(); ++i) out[kHueRangeKeys[i]] = number(v.weights[i]);
  return out;
}

json write_kind(const doc::PhotoFilter& v) {
  // The preset is not remembered, so it comes out as a plain colour. Presets are 8-bit and survive
  // this: "warming85" is written as "#ec8a00".
  return {{"color", hex_colour(v.color)},
          {"density", rounded(v.density * 100.0f, 1)},
          {"preserveLuminosity", v.preserve_luminosity}};
}

json write_kind(const doc::ChannelMixer& v) {
  json out = {{"monochrome", v.monochrome}};
  for (size_t row = 0; row < kMixerRowKeys.size(); ++row)
    out[kMixerRowKeys[row]] = percentages(v.matrix[row]);
  // Both keys hold row 0. Writing "gray" also stops the reader from putting its default mix there
  // when these parameters are applied to an adjustment that was not monochrome.
  if (v.monochrome) out["gray"] = out["red"];
  return out;
}

json write_kind(const doc::ColorLookup& v) {
  // The table itself has no parameter form: a look or file is named when it is chosen.
  return {{"interpolation", v.tetrahedral ? "tetrahedral" : "trilinear"}, {"dither", v.dither}};
}

json write_kind(const doc::Invert&) {
  return json::object();
}

json write_kind(const doc::Posterize& v) {
  return {{"levels", v.levels}};
}

json write_kind(const doc::Threshold& v) {
  const float l = std::round(v.level * 255.0f);
  // Must come before the cast: NaN passes through std::clamp, and converting a non-finite float to
  // an integer is undefined.
  if (!std::isfinite(l)) return {{"level", nullptr}};
  return {{"level", static_cast<int64_t>(std::clamp(l, -1e9f, 1e9f))}};
}

json write_kind(const doc::GradientMap& v) {
  json stops = json::array();
  // The inner braces form a [location, colour] pair, the first of the two shapes
  // `read_gradient_map_stops` accepts.
  for (const doc::GradientMapStop& s : v.stops) stops.push_back({number(s.location), hex_colour(s.color)});
  return {{"stops", std::move(stops)}, {"reverse", v.reverse}, {"dither", v.dither}};
}

json write_kind(const doc::SelectiveColor& v) {
  // Names go by position in `v.adjustments`, so the order here is part of the format and there
  // must be a name for each entry.
  static constexpr const char* kRanges[] = {"reds",     "yellows", "greens",   "cyans", "blues",
                                            "magentas", "whites",  "neutrals", "blacks"};
  json out = {{"method", v.relative ? "relative" : "absolute"}};
  for (size_t i = 0; i < v.adjustments.size(); ++i) out[kRanges[i]] = numbers(v.adjustments[i]);
  return out;
}

// Needed because std::visit calls `write_kind` for every alternative. An unsupported adjustment
// has no parameters to show.
json write_kind(const doc::Unsupported&) {
  return json::object();
}

}  // namespace

// Gamma is a plain exponent and keeps three decimals; the other four are fractions of full scale
// and are written in 0..255 units. An `in_black` of 0.1 comes out as 25.5.
json write_levels_channel(const doc::LevelsChannel& c) {
  return {{"inBlack", level(c.in_black)},
          {"inWhite", level(c.in_white)},
          {"gamma", rounded(c.gamma, 3)},
          {"outBlack", level(c.out_black)},
          {"outWhite", level(c.out_white)}};
}

json write_curve_points(const doc::Curve& points) {
  // A curve with fewer than two points is written as the identity, so the output meets the
  // two-point minimum of the command synopsis. The call ends after one step as long as
  // `identity_curve` has at least two points.
  if (points.size() < 2) return write_curve_points(doc::identity_curve());
  json out = json::array();
  for (const doc::CurvePoint& p : points) out.push_back({level(p.input), level(p.output)});
  return out;
}

json write_adjustment_params(const doc::Adjustment& adjustment) {
  // Overload resolution picks the writer, so a new alternative of the variant needs its own
  // `write_kind`. The kind is not part of the result; `adjustment_kind_id` supplies it when the
  // parameters are to be parsed again.
  return std::visit([](const auto& v) { return write_kind(v); }, adjustment);
}

}  // namespace qv::commands
