// A printing model of four process inks on coated paper: cellular Neugebauer with 16 primaries,
// mid-tone dot gain per ink and the Yule-Nielsen correction (n = 2). Gives XYZ, and Lab relative to the
// paper.
#pragma once

#include <array>

namespace qv::cms {

struct CmykInkModel {
  std::array<std::array<double, 3>, 16> primaries;  // square roots of X, Y, Z; bit 0 C, 1 M, 2 Y, 3 K
  std::array<double, 4> dot_gains;                  // C, M, Y, K
  std::array<double, 3> paper_white;                // X, Y, Z
};

CmykInkModel new_cmyk_ink_model(const std::array<double, 4>& dot_gains);
// Coverages 0 (no ink) .. 1 (solid); values outside are clamped.
std::array<double, 3> ink_model_xyz(const CmykInkModel& model, double c, double m, double y, double k);
std::array<double, 3> ink_model_lab(const CmykInkModel& model, double c, double m, double y, double k);

}  // namespace qv::cms
