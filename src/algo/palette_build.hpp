// Colour reduction: palettes of at most 256 RGB colours built from composited pixels by one of eight
// kinds (the image's own colours, fixed system tables, the web colours, an even grid, or a median cut in
// Lab or RGB refined by nearest-colour passes), optionally headed by forced colours; and the bilevel
// dithering of grey values. Deterministic: the same pixels in any order give the same palette.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/expected.hpp"

namespace qv::algo {

using PaletteColor = std::array<uint8_t, 3>;
using Palette = std::vector<PaletteColor>;

enum class PaletteKind : uint8_t {
  Exact,
  SystemMac,
  SystemWindows,
  Web,
  Uniform,
  Perceptual,
  Selective,
  Adaptive
};
enum class ForcedColors : uint8_t { None, BlackWhite, Primaries, Web };

// Case-sensitive: exact; system, systemMac, systemMacOs; systemWindows; web; uniform; perceptual,
// localPerceptual; selective, localSelective; adaptive, localAdaptive.
std::optional<PaletteKind> palette_kind_from_name(std::string_view name);

Palette web_palette();
Palette mac_system_palette();
Palette windows_system_palette();
// L³ colours with L = floor(cbrt(n)) (at least 2) even levels per channel, red slowest.
Palette uniform_palette(uint32_t n);
Palette forced_palette(ForcedColors forced);

// A point of the median cut: three coordinates (RGB 0..255 or L*a*b*) and the pixel count it stands for.
struct ColorPoint {
  std::array<float, 3> c{};
  uint32_t weight = 0;
};
// At most `target` weighted means, one per box, in box order.
std::vector<std::array<float, 3>> median_cut(std::vector<ColorPoint> points, size_t target);
// `passes` rounds of assigning each point to its nearest colour and moving each colour to its points' mean.
void refine_palette(std::span<const ColorPoint> points, std::vector<std::array<float, 3>>& colors,
                    int passes);

// The palette of `rgba` (four floats per pixel, straight alpha; pixels of alpha below 0.5 take no part)
// for `count` colours (2..256). Fails only for Exact over more than 256 distinct colours.
base::expected<Palette, std::string> build_palette(std::span<const float> rgba, PaletteKind kind,
                                                   uint32_t count, ForcedColors forced = ForcedColors::None);

// Grey values in 0..1, `width` per row, in place: method 0 leaves them, 1 thresholds against the 8 × 8
// ordered pattern, 2 diffuses the error to 0 and 1 (threshold 0.5).
void dither_to_palette(std::span<float> values, size_t width, int method);

// The 8 × 8 ordered-dither matrix (0..63), row by row.
extern const std::array<std::array<uint8_t, 8>, 8> kBayer8;

}  // namespace qv::algo
