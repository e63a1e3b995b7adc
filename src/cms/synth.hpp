// The generator of the built-in coated CMYK profile: a device-to-Lab table sampled from the ink model,
// a gamut boundary measured within the ink limit, and two Lab-to-device tables found by inverting the
// model node by node (one clipping, one compressing lightness and chroma into the boundary).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cms/ink.hpp"
#include "cms/profile.hpp"

namespace qv::cms {

struct SynthCmykSettings {
  std::string description = "VESKA Coated CMYK (synthetic, 300% TAC, medium GCR)";
  double total_ink_limit = 3.0;
  double gcr_start = 0.2;
  double gcr_amount = 0.95;
  double gcr_exponent = 1.1;
  std::array<double, 4> dot_gains{0.14, 0.14, 0.14, 0.17};
  uint64_t a2b_grid_points = 11;
  uint64_t b2a_grid_points = 21;
};

struct GamutBoundary {
  std::vector<double> chroma;  // rows x columns, largest C* per lightness bin and hue bin
  uint64_t rows = 41;          // bin i centred on L = 2.5 i
  uint64_t columns = 72;       // bin j centred on 5 j degrees
  double smallest_l = 100;
};

struct Cmy {
  double c = 0, m = 0, y = 0;
};

struct CmykSolution {
  double c = 0, m = 0, y = 0, k = 0, error = 0;
};

Profile build_synthetic_cmyk();
Profile generate_synthetic_cmyk(const SynthCmykSettings& settings);
GamutBoundary measure_gamut_boundary(const CmykInkModel& model, const SynthCmykSettings& settings);
ClutTable build_cmyk_b2a(const CmykInkModel& model, const SynthCmykSettings& settings,
                         const GamutBoundary* boundary);
std::vector<float> solve_b2a_row(const CmykInkModel& model, const SynthCmykSettings& settings,
                                 const GamutBoundary* boundary, uint64_t row);
CmykSolution solve_cmyk_node(const CmykInkModel& model, const SynthCmykSettings& settings,
                             const std::array<double, 3>& lab, const std::optional<Cmy>& previous);
// The best (c, m, y) for `lab` at black k within `limit`, and its ΔE*ab.
std::pair<Cmy, double> solve_cmy(const CmykInkModel& model, const std::array<double, 3>& lab, double k,
                                 double limit, const std::vector<Cmy>& starts);
Cmy limit_ink(Cmy v, double limit);
LutPipeline clut_to_lut_pipeline(ClutTable table);

}  // namespace qv::cms
