// Adjustment records: the parameters of one tonal or colour adjustment, held by adjustment layers and
// evaluated by the compositors. Plain values; only the lookup table of ColorLookup is shared.
// Tone values are normalised 0..1; fields store whatever they are given (commands clamp, not the record).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "doc/bytes.hpp"
#include "raster/pixel_format.hpp"

namespace qv::doc {

using Rgb3 = std::array<float, 3>;

// Which channels `per_channel` and `black` of Levels and Curves address.
enum class ChannelSpace : uint8_t { Rgb, Cmyk, Lab };

// Space of a new Levels or Curves adjustment when its parameters name no channel.
ChannelSpace channel_space_for_mode(raster::ColorMode mode);

struct LevelsChannel {
  float in_black = 0, in_white = 1, gamma = 1, out_black = 0, out_white = 1;
  bool is_identity() const;
  friend bool operator==(const LevelsChannel&, const LevelsChannel&) = default;
};

struct CurvePoint {
  float input = 0, output = 0;
  friend bool operator==(const CurvePoint&, const CurvePoint&) = default;
};
using Curve = std::vector<CurvePoint>;

Curve identity_curve();

struct HueRange {
  float hue = 0, saturation = 0, lightness = 0;
  std::array<float, 4> bounds{};
  friend bool operator==(const HueRange&, const HueRange&) = default;
};

// The six Hue/Saturation ranges (reds, yellows, greens, cyans, blues, magentas) at their initial bounds.
std::array<HueRange, 6> default_hue_ranges();

struct BrightnessContrast {
  float brightness = 0, contrast = 0;
  bool legacy = false;
  friend bool operator==(const BrightnessContrast&, const BrightnessContrast&) = default;
};

struct Levels {
  LevelsChannel master;
  std::array<LevelsChannel, 3> per_channel{};
  ChannelSpace space = ChannelSpace::Rgb;
  LevelsChannel black;
  friend bool operator==(const Levels&, const Levels&) = default;
};

struct Curves {
  Curve master = identity_curve();
  std::array<Curve, 3> per_channel{identity_curve(), identity_curve(), identity_curve()};
  ChannelSpace space = ChannelSpace::Rgb;
  Curve black = identity_curve();
  friend bool operator==(const Curves&, const Curves&) = default;
};

struct Exposure {
  float exposure = 0, offset = 0, gamma = 1.0f;
  friend bool operator==(const Exposure&, const Exposure&) = default;
};

struct Vibrance {
  float vibrance = 0, saturation = 0;
  friend bool operator==(const Vibrance&, const Vibrance&) = default;
};

struct HueSaturation {
  float hue = 0, saturation = 0, lightness = 0;
  bool colorize = false;
  std::array<HueRange, 6> ranges = default_hue_ranges();
  friend bool operator==(const HueSaturation&, const HueSaturation&) = default;
};

struct ColorBalance {
  Rgb3 shadows{}, midtones{}, highlights{};
  bool preserve_luminosity = true;
  friend bool operator==(const ColorBalance&, const ColorBalance&) = default;
};

inline constexpr Rgb3 kDefaultBlackWhiteTint{0.882f, 0.827f, 0.702f};

struct BlackWhite {
  std::array<float, 6> weights{40, 60, 40, 60, 20, 80};
  std::optional<Rgb3> tint;
  friend bool operator==(const BlackWhite&, const BlackWhite&) = default;
};

struct PhotoFilter {
  Rgb3 color{236.0f / 255.0f, 138.0f / 255.0f, 0.0f};
  float density = 0.25f;
  bool preserve_luminosity = true;
  friend bool operator==(const PhotoFilter&, const PhotoFilter&) = default;
};

// Grey mix that switching monochrome on without one gives row 0.
inline constexpr std::array<float, 4> kDefaultMonochromeRow{0.4f, 0.4f, 0.2f, 0.0f};

struct ChannelMixer {
  std::array<std::array<float, 4>, 3> matrix{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}}};
  bool monochrome = false;
  friend bool operator==(const ChannelMixer&, const ChannelMixer&) = default;
};

struct ColorLookup {
  std::string name;
  // size^3 entries of (r, g, b), red fastest; shared with every copy of the document.
  std::shared_ptr<const std::vector<float>> lut;
  uint32_t size = 0;
  bool tetrahedral = false;
  bool dither = false;
  // Tables compare by identity: copies share them and a reload makes a new one.
  friend bool operator==(const ColorLookup&, const ColorLookup&) = default;
};

// Whether the table can be evaluated: present, at least 2 points per axis and long enough. A table that
// fails this leaves pixels unchanged.
bool color_lookup_usable(const ColorLookup& cl);

struct Invert {
  friend bool operator==(const Invert&, const Invert&) = default;
};

struct Posterize {
  uint32_t levels = 4;
  friend bool operator==(const Posterize&, const Posterize&) = default;
};

struct Threshold {
  float level = 128.0f / 255.0f;
  friend bool operator==(const Threshold&, const Threshold&) = default;
};

struct GradientMapStop {
  float location = 0;
  Rgb3 color{};
  friend bool operator==(const GradientMapStop&, const GradientMapStop&) = default;
};

struct GradientMap {
  std::vector<GradientMapStop> stops{{0.0f, {0, 0, 0}}, {1.0f, {1, 1, 1}}};
  bool reverse = false;
  bool dither = false;
  friend bool operator==(const GradientMap&, const GradientMap&) = default;
};

struct SelectiveColor {
  bool relative = true;
  // reds, yellows, greens, cyans, blues, magentas, whites, neutrals, blacks; each C, M, Y, K percent.
  std::array<std::array<float, 4>, 9> adjustments{};
  friend bool operator==(const SelectiveColor&, const SelectiveColor&) = default;
};

// A PSD adjustment block of a kind we do not map, kept so that it survives import and export. The
// payload is kept bytes, shared by copies and never changed.
struct Unsupported {
  std::string psd_key;
  SharedBytes raw;
  friend bool operator==(const Unsupported& a, const Unsupported& b) {
    return a.psd_key == b.psd_key && same_bytes(a.raw, b.raw);
  }
};

using Adjustment = std::variant<BrightnessContrast, Levels, Curves, Exposure, Vibrance, HueSaturation,
                                ColorBalance, BlackWhite, PhotoFilter, ChannelMixer, ColorLookup, Invert,
                                Posterize, Threshold, GradientMap, SelectiveColor, Unsupported>;

inline constexpr std::size_t kAdjustmentKindCount = std::variant_size_v<Adjustment>;

// The kinds' names as the manifest stores them, by variant index.
inline constexpr std::array<std::string_view, kAdjustmentKindCount> kAdjustmentKindNames{
    "BrightnessContrast", "Levels",      "Curves",      "Exposure",  "Vibrance",  "HueSaturation",
    "ColorBalance",       "BlackWhite",  "PhotoFilter", "ChannelMixer", "ColorLookup", "Invert",
    "Posterize",          "Threshold",   "GradientMap", "SelectiveColor", "Unsupported"};

// The kind's name by variant index ("" beyond the last).
const char* adjustment_kind_name(std::size_t index);

// Normalised form of a hue range's four bounds: increasing, within 359 degrees of the first, with the
// centre of the full-effect span in [-30, 330). Non-finite input gives the reds range.
std::array<float, 4> normalize_hue_bounds(std::array<float, 4> bounds);

// Tone mapping of one levels channel, x normalised.
float apply_levels_channel(const LevelsChannel& ch, float x);

// A curve prepared for evaluation: sorted, near-duplicate inputs dropped, natural cubic spline.
class CurveSpline {
 public:
  explicit CurveSpline(const Curve& points);
  float operator()(float x) const;
  bool is_identity() const { return xs_.size() < 2; }

 private:
  std::vector<double> xs_, ys_, m_;  // m_: second derivatives at the knots
};

// Levels of one colour channel: `channel` is the index into per_channel (0..2) or 3 for the black
// channel. Applies master first, then the channel's own entry, following the space's rules.
float apply_levels(const Levels& lv, int channel, float x);
// Curves of one colour channel: the channel's own curve first, then master.
float apply_curves(const Curves& cv, int channel, float x);

}  // namespace qv::doc
