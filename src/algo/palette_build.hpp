// Colour reduction: palettes of at most 256 RGB colours built from composited pixels by one of eight
// kinds (the image's own colours, fixed system tables, the web colours, an even grid, or a median cut in
// Lab or RGB refined by nearest-colour passes), optionally headed by forced colours; and the bilevel
// dithering of grey values. Deterministic: the same pixels in any order give the same palette.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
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

// How grey values become black and white. Halftone screens use `shape` (Round, Ellipse, Line, Square,
// Diamond, Cross), square cells `cell` pixels wide (at least 2) and the screen turned by `angle` degrees.
enum class BilevelKind : uint8_t { Threshold, Pattern, Diffusion, Halftone };
enum class DotShape : uint8_t { Round, Ellipse, Line, Square, Diamond, Cross };
struct BilevelMethod {
  BilevelKind kind = BilevelKind::Diffusion;
  DotShape shape = DotShape::Round;
  float cell = 2.0f;
  float angle = 45.0f;
};

// Grey values in 0..1, `width` per row, rewritten in place to 0.0 or 1.0. Threshold: white at 0.5 and
// above. Pattern: white above (M + 0.5) / 64 of the 8 × 8 ordered matrix. Diffusion: Floyd–Steinberg in
// row order (white at 0.5 and above). Halftone: each pixel's place in its screen cell ranks it among a
// 32 × 32 grid of the cell by the shape's spot value; that rank over 1024 is its threshold, and grey at
// or below it turns black, so a cell of grey g is about g white. Rows that are not whole are left.
void dither_to_palette(std::span<float> values, size_t width, const BilevelMethod& method);

// How the colour mapper spreads what a palette cannot show.
enum class DitherKind : uint8_t { None = 0, Diffusion = 1, Pattern = 2, Noise = 3 };

// One palette index per pixel of `rgba` (`width` pixels per row; `row_offset` is the first row's place in
// the whole image, so that ordered and noise dithering give the same indices in bands). Pixels below
// half alpha take the transparent index when there is one. `amount` (0..1) scales the dither. Nearest
// colours are cached per 4 × 4 × 4 cell of the colour cube, searched from the cell's centre; with
// `exact_colors` (a palette of the image's own colours) the cache and the search use every colour's full
// 24 bits instead, so that two colours of one cell keep their own entries. Error diffusion over enough
// rows runs on the pool, the rows as a wavefront, and gives the indices of one pass in row order bit
// for bit.
std::vector<uint8_t> palette_indices(std::span<const float> rgba, size_t width, size_t row_offset,
                                     std::span<const PaletteColor> palette, DitherKind dither, float amount,
                                     bool has_transparent, uint8_t transparent_index, bool exact_colors = false);
// The same over rows that are made on demand: `source(i, scratch)` gives row i's `width` RGBA pixels,
// either written into `scratch` (room for `width` pixels, the caller's own for that call) or as a
// pointer to where they are kept; it may be called from several threads at once, for different rows.
// Spares a copy of the whole image in the mapper's input form.
using PixelRows = std::function<const float*(size_t row, float* scratch)>;
std::vector<uint8_t> palette_indices(const PixelRows& source, size_t rows, size_t width, size_t row_offset,
                                     std::span<const PaletteColor> palette, DitherKind dither, float amount,
                                     bool has_transparent, uint8_t transparent_index, bool exact_colors = false);
// The same into `out` (rows × width bytes, zeroed by the caller). With error diffusion on the pool, a
// worker with no row ready may call `idle(rows_done)` (the number of leading rows whose indices are
// final) to do other work of the caller's that needs those rows; it returns whether it did any.
using IdleWork = std::function<bool(size_t rows_done)>;
void palette_indices_into(std::span<uint8_t> out, const PixelRows& source, size_t rows, size_t width,
                          size_t row_offset, std::span<const PaletteColor> palette, DitherKind dither, float amount,
                          bool has_transparent, uint8_t transparent_index, bool exact_colors,
                          const IdleWork* idle);

// palette_indices over the whole image, then every pixel rewritten in place to its entry's colour over
// 255: alpha 1 when a transparent entry exists (pixels below half alpha become (0, 0, 0, 0)), else the
// pixel keeps its alpha. Returns the indices.
std::vector<uint8_t> map_to_palette(std::span<float> rgba, size_t width, std::span<const PaletteColor> palette,
                                    DitherKind dither, float amount, bool has_transparent,
                                    uint8_t transparent_index);

// The 8 × 8 ordered-dither matrix (0..63), row by row.
extern const std::array<std::array<uint8_t, 8>, 8> kBayer8;

}  // namespace qv::algo
