// The lens-correction model: the settings and the image rectangle made into a compact record, and the
// inverse mapping of an output position to where its green, red and blue samples are read in the
// uncorrected image, with the brightness gain there. Resampling belongs to the callers.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "geom/geom.hpp"

namespace qv::algo {

struct LensProfile {
  std::string name;
  double k1 = 0, k2 = 0, p1 = 0, p2 = 0;
  double vig1 = 0, vig2 = 0, vig3 = 0;
  double ca_red = 0, ca_blue = 0;
};

enum class LensEdgeMode : uint8_t { EdgeExtension = 0, Transparency = 1, FillColor = 2 };

// What the render shows where a pixel maps outside the source, with the display RGBA colour of FillColor.
struct LensEdgeOptions {
  LensEdgeMode mode = LensEdgeMode::Transparency;
  std::array<float, 4> color{0, 0, 0, 1};
  friend bool operator==(const LensEdgeOptions&, const LensEdgeOptions&) = default;
};

struct LensSettings {
  std::optional<LensProfile> profile;
  double distortion = 0, red_cyan = 0, blue_yellow = 0, vignette_amount = 0, vignette_midpoint = 50;
  double vertical = 0, horizontal = 0, angle = 0, scale = 100;
  bool correct_distortion = true, correct_vignette = true, correct_ca = true;
  LensEdgeOptions edge;  // used by the render, not by the model
};

struct LensCorrection {
  double cx = 0, cy = 0;
  double sin_a = 0, cos_a = 1;
  double radius = 1;
  double k1 = 0, k2 = 0, p1 = 0, p2 = 0;
  double ca_red = 0, ca_blue = 0;
  double vig1 = 0, vig2 = 0, vig3 = 0;
  double vignette_amount = 0, vignette_midpoint = 0.5;
  double ph = 0, pv = 0;  // the keystone row (ph, pv, 1) of the projective matrix
  double scale = 1;
};

struct LensSample {
  bool valid = false;
  double green_x = 0, green_y = 0, red_x = 0, red_y = 0, blue_x = 0, blue_y = 0;
  float gain = 1;
};

LensCorrection build_lens_correction(const LensSettings& settings, const geom::Rect& rect);

// Invalid where the position falls behind the keystone horizon (denominator at most 0.05, or NaN).
LensSample map_lens_correction(const LensCorrection& lens, double x, double y);

}  // namespace qv::algo
