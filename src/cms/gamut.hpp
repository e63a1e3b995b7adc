// Gamut warnings and display lookup tables. A gamut check measures how far a colour moves (CIE 1976
// ΔE) on a trip through a proof profile and back, from a precomputed table where the source space
// allows one. A display lookup table samples a three-channel transform on a cube for the renderers.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "base/expected.hpp"
#include "cms/clut.hpp"
#include "cms/error.hpp"
#include "cms/pipeline.hpp"
#include "cms/profile.hpp"
#include "cms/transform.hpp"

namespace qv::cms {

struct GamutCheck {
  Pipeline to_lab;                         // source device values -> Lab encoded in 0..1
  Pipeline round_trip;                     // source -> proof device values -> clamp -> Lab encoded in 0..1
  std::optional<ClutTable> delta_e_table;  // one output: ΔE at each node
  uint64_t table_inputs = 0;
  double threshold = 0;  // kept for the caller
};

// Relative colorimetric, no compensation. Pipeline errors are returned unchanged.
base::expected<GamutCheck, IccError> build_gamut_check(const Profile& source, const Profile& proof,
                                                       double threshold);
ClutTable build_delta_e_clut(std::span<const uint64_t> grid_points, const Pipeline& to_lab,
                             const Pipeline& round_trip);
// `colour` holds the source channels in 0..1; values outside are clamped for the table lookup.
double gamut_delta_e(const GamutCheck& check, std::span<const float> colour);

// How many of the RGBA float pixels (straight alpha, four floats each) leave the gamut: alpha above 0
// and gamut_delta_e strictly above `threshold` (a NaN difference is not above). With `marks` (one
// byte a pixel, at least as many as pixels) 255 is written for each marked pixel and nothing for the
// others. Runs on the pool; the count does not depend on how the pixels are split.
uint64_t mark_out_of_gamut_pixels(const GamutCheck& check, std::span<const float> rgba, double threshold,
                                  uint8_t* marks = nullptr);

using Rgba32f = std::array<float, 4>;

struct DisplayLut {
  std::vector<Rgba32f> entries;  // (b * size + g) * size + r, red fastest
  uint64_t size = 0;
};

// The transform must have 3 inputs and 1 or 3 outputs and size must be at least 2 (programming
// errors otherwise). Sampled through the exact pipeline, not the fast path.
DisplayLut build_display_lut(const Transform& transform, uint64_t size);
// Four bytes per entry (R, G, B, A), each component clamped, scaled by 255 and rounded half up.
std::vector<uint8_t> pack_display_lut(std::span<const Rgba32f> entries);

}  // namespace qv::cms
