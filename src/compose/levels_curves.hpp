// Tone tables of Levels and Curves: four tables of 4096 f32 per adjustment, entry i standing for the
// input i/4095, read by linear interpolation. The spline sampler `curve_lut` is shared with effect
// contours and the curve editor; `apply_master_curve` composes a channel curve with the master table.
#pragma once

#include <array>
#include <memory>
#include <span>
#include <vector>

#include "doc/adjustment.hpp"
#include "raster/vector_level.hpp"

namespace qv::compose {

inline constexpr size_t kToneTableSize = 4096;

// look(T, v): T read at clamp(v, 0, 1)·(len − 1) with linear interpolation between neighbours. NaN
// reads entry 0. An empty table is a programming error.
float tone_lookup(std::span<const float> table, float v);

// 4096 values of the natural cubic spline through `points` (sorted by input, near-equal inputs
// dropped), each clamped to 0..1; the identity k/4095 when fewer than two points remain.
std::vector<float> curve_lut(std::span<const doc::CurvePoint> points);

// One channel's final Curves table: the channel's own curve first, then `master`: entry i is
// look(master, curve_lut(points)[i]).
std::vector<float> apply_master_curve(std::span<const float> master, std::span<const doc::CurvePoint> points);

// 4096 entries of lv(channel, lv(master, i/4095)). With `quantize` (and a finite quant_max of at least
// 1) inputs and normalised levels snap to the document's integer sample grid.
std::vector<float> levels_table(const doc::LevelsChannel& channel, const doc::LevelsChannel& master,
                                bool quantize, float quant_max);

// T0..T2 serve the three per-channel entries, T3 the black ink (CMYK only).
struct ToneTables {
  std::array<std::vector<float>, 4> t;
  // For RGB: (T_c[i], T_c[min(i + 1, 4095)]) for c = 0..2, made by build_tone_tables so the pixel
  // loop reads both neighbours with one load; empty tables are paired up when applied.
  std::vector<float> rgb_pairs;
};

ToneTables build_tone_tables(const doc::Levels& levels, bool quantize, float quant_max);
ToneTables build_tone_tables(const doc::Curves& curves);

// build_tone_tables, kept for the calling thread's next calls with bit-for-bit the same settings (a
// few of them): the compositor applies one adjustment tile by tile, and building the tables costs
// several times the pixels of a tile.
std::shared_ptr<const ToneTables> shared_tone_tables(const doc::Levels& levels, bool quantize, float quant_max);
std::shared_ptr<const ToneTables> shared_tone_tables(const doc::Curves& curves);

// Applies the tables to RGBA pixels (four f32 each) whose alpha is above 0, in the given space. Alpha is
// never written. The CMYK space converts through the calling thread's display transform. The RGB space
// runs on the widest vector unit the processor has, or at most `level`, with the same bits at every
// level.
void apply_tone_tables(const ToneTables& tables, doc::ChannelSpace space, std::span<float> pixels,
                       raster::VectorLevel level = raster::VectorLevel::Avx512);

}  // namespace qv::compose
