/*
 * Turns a document's colour adjustments into a .cube text by running them over a synthetic picture
 * instead of evaluating each one. The identity lattice is laid flat as an n*n by n float image,
 * clones of the eligible layers are stacked on it in a scratch document, and the composite is read
 * back into the table. The pixel written for a lattice point and the one read for it come from the
 * same index formula, so the two loops must change together. The source document is only read.
 */
#include "edit/color/lookup_table_export.hpp"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "cms/lut_file.hpp"
#include "compose/composite.hpp"
#include "doc/clone.hpp"
#include "doc/document.hpp"
#include "doc/layer.hpp"
#include "raster/surface.hpp"

namespace qv::edit {

namespace {

bool is_visible_adjustment(const doc::Layer& layer) {
  return layer.visible && doc::layer_kind(layer.content) == doc::LayerKind::Adjustment;
}

}  // namespace

uint32_t lookup_table_size(uint64_t requested) {
  return static_cast<uint32_t>(std::clamp<uint64_t>(requested, 2, cms::kLutMaxSize));
}

bool has_visible_adjustment_layer(const doc::Document& document) {
  return std::any_of(document.layers.begin(), document.layers.end(), is_visible_adjustment);
}

std::string build_cube_lut(const doc::Document& source, uint64_t requested, std::string_view title) {
  const uint32_t n = lookup_table_size(requested);
  // At the upper limit of 129 the picture is 16641 x 129. The lower limit of 2 keeps the step's
  // divisor, n - 1, from being zero.
  const uint32_t width = n * n;
  doc::Document lut_doc = doc::new_document("lut", width, n, raster::ColorMode::Rgb, raster::SampleType::F32);

  // Row g holds n blocks of n pixels, one per blue value, red rising inside a block.
  const raster::PixelFormat format{raster::ColorMode::Rgb, raster::SampleType::F32, true};
  const float step = 1.0f / static_cast<float>(n - 1);
  std::vector<float> lattice(size_t{width} * n * 4);
  tbb::parallel_for(tbb::blocked_range<uint32_t>(0, n), [&](const tbb::blocked_range<uint32_t>& rows) {
    for (uint32_t g = rows.begin(); g < rows.end(); ++g)
      for (uint32_t b = 0; b < n; ++b)
        for (uint32_t r = 0; r < n; ++r) {
          // With n = 3, the point r = 1, g = 2, b = 1 is pixel 2*9 + 1*3 + 1 = 22, float 88, and
          // holds 0.5, 1, 0.5.
          float* px = lattice.data() + (size_t{g} * width + size_t{b} * n + r) * 4;
          px[0] = static_cast<float>(r) * step;
          px[1] = static_cast<float>(g) * step;
          px[2] = static_cast<float>(b) * step;
          px[3] = 1.0f;
        }
  });
  raster::Surface surface = raster::new_surface(format);
  const geom::Rect rect{0, 0, static_cast<int32_t>(width), static_cast<int32_t>(n)};
  (void)raster::write_region(surface, rect, lattice);
  lut_doc.layers.push_back(doc::new_layer("Lattice", std::move(surface)));

  for (const doc::Layer& layer : source.layers) {
    if (!is_visible_adjustment(layer)) continue;
    doc::Layer copy = doc::clone_layer(layer);
    // Pixel positions here stand for colours, so a mask would alter some table entries and spare
    // others.
    copy.mask.reset();
    copy.vector_mask.reset();
    copy.clipped = false;
    lut_doc.layers.push_back(std::move(copy));
  }

  const compose::RgbaBuffer result = compose::composite_region(lut_doc, rect);
  std::vector<float> data(size_t{n} * n * n * 3);
  for (uint32_t b = 0; b < n; ++b)
    for (uint32_t g = 0; g < n; ++g)
      for (uint32_t r = 0; r < n; ++r) {
        const float* px = result.pixels.data() + (size_t{g} * width + size_t{b} * n + r) * 4;
        float* out = data.data() + cms::lut3d_index(n, r, g, b);
        // NaN is tested first because std::clamp would pass it through.
        for (int c = 0; c < 3; ++c) out[c] = std::isnan(px[c]) ? 0.0f : std::clamp(px[c], 0.0f, 1.0f);
      }
  cms::Lut3d lut{std::string(title), std::move(data), n};
  return cms::write_cube_lut_export(lut, "Created by VESKA");
}

}  // namespace qv::edit
