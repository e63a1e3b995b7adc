// Raw Develop settings with most of its stages on, the development's costly case: the rows that time
// the filter itself and those that time the dialog's preview develop with the same.
#pragma once

#include "algo/camera_raw.hpp"

namespace qv::bench {

inline algo::CameraRaw busy_camera_raw_settings() {
  algo::CameraRaw s;
  s.temperature = 20, s.exposure = 0.3f, s.contrast = 30, s.highlights = -40, s.shadows = 30, s.clarity = 20;
  s.vibrance = 25, s.curveDarks = 10, s.hslHue[0] = 20, s.gradeShadows = {210, 20, 0}, s.sharpenAmount = 40;
  s.noiseLuminance = 20, s.vignetteAmount = -20, s.grainAmount = 10;
  return s;
}

}  // namespace qv::bench
