/*
 * Creates documents from a few given fields and formats the measurement scale as text. Both
 * constructors end in new_document, which draws the document's id from the same counter as layer
 * ids.
 */
#include "doc/document.hpp"

#include <charconv>
#include <cmath>
#include <cstdio>

#include "base/numeric.hpp"

namespace qv::doc {

Document new_document(std::string name, uint32_t width, uint32_t height, raster::ColorMode mode,
                      raster::SampleType depth) {
  Document d;
  d.id = next_layer_id();
  d.name = std::move(name);
  d.width = width;
  d.height = height;
  d.mode = mode;
  d.depth = depth;
  return d;
}

Document new_document_from_str(std::string_view name, uint32_t width, uint32_t height, raster::ColorMode mode,
                               raster::SampleType depth) {
  return new_document(std::string(name), width, height, mode, depth);
}

namespace {
// The shortest decimal form of a double that reads back exactly fits easily in 64 characters.
std::string shortest(double v) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v < 0 ? "-inf" : "inf";
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ptr);
}
}  // namespace

// The default scale gives "1 pixels = 1.0000 pixels"; a pixel length of 2.5 starts the text with
// "2.5 pixels".
std::string measurement_scale_text(const MeasurementScale& s) {
  std::string first;
  const double p = s.pixel_length;
  if (std::isfinite(p) && p == std::trunc(p))
    first = std::to_string(base::saturate_cast<int64_t>(p));
  else
    first = shortest(p);
  // The largest double needs 309 digits before the point, so 512 characters hold any value.
  char logical[512];
  std::snprintf(logical, sizeof logical, "%.4f", s.logical_length);
  return first + " pixels = " + logical + " " + s.units;
}

}  // namespace qv::doc
