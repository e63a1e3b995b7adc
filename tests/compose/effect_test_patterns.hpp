// A pattern made by hand for the effect paint and overlay tests.
#pragma once

#include <cstdlib>
#include <vector>

#include "doc/document.hpp"
#include "raster/surface.hpp"

namespace qv::compose::test {

// An RGB pattern "checker" (id "chk") of w × h texels, given row by row as r, g, b.
inline doc::Pattern checker_pattern(uint32_t w, uint32_t h, const std::vector<float>& rgb) {
  doc::Pattern p;
  p.id = "chk";
  p.name = "checker";
  p.width = w;
  p.height = h;
  p.surface = raster::new_surface({raster::ColorMode::Rgb, raster::SampleType::U8, false});
  if (!raster::write_region(p.surface, {0, 0, static_cast<int32_t>(w), static_cast<int32_t>(h)}, rgb))
    std::abort();
  return p;
}

}  // namespace qv::compose::test
