// Crop and Straighten Photos: every photo found on a scan cut out, turned upright and opened as a new
// document; the scan itself is left as it was.
#include "commands/photo/crop_straighten.hpp"

#include <fmt/format.h>

#include <cmath>
#include <numbers>

#include "algo/scancrop.hpp"
#include "base/memory.hpp"
#include "compose/composite.hpp"
#include "compose/preview.hpp"
#include "doc/tree.hpp"
#include "engine/engine.hpp"
#include "geom/project_quad.hpp"
#include "raster/surface.hpp"
#include "raster/surface_geometry.hpp"

namespace qv::commands {

using namespace engine;
using nlohmann::json;

namespace {

// Flattens the scan twice: once in its own pixel format, as the source of the photos, and once as
// float RGBA over white, which only the detector sees. Each detected centre, size and angle
// becomes a four-cornered outline, and the projective map between it and an upright rectangle
// drives the warp. The result is made opaque and added to the engine as a new document. Numbers
// that are not finite are reported as null.
json finite_or_null(double v) { return std::isfinite(v) ? json(v) : json(nullptr); }

// A side in whole pixels, halves away from zero, within 1..2^32 - 1.
uint32_t output_side(double v) {
  // The negated test also catches NaN. Halves round up here, so 812.5 gives 813, and the cap keeps
  // the cast within uint32_t.
  if (!(v >= 1)) return 1;
  return static_cast<uint32_t>(std::min(std::round(v), 4294967295.0));
}

}  // namespace

CommandResult run_crop_and_straighten(Engine& engine, const json&) {
  const DocumentSlot* slot = active_slot(engine);
  if (!slot) return command_error(CommandError::no_active_document());
  // Copied because the loop adds documents to the engine while still reading the scan.
  const doc::Document scan = *slot->document;
  const raster::PixelFormat format = doc::layer_pixel_format(scan);
  const uint64_t pixels = static_cast<uint64_t>(scan.width) * scan.height;
  // 16 bytes are the four floats of the detector's pixel; the rest is the flattened surface.
  if (auto short_by = base::memory_shortfall("straightening the scanned photos",
                                             pixels * (16 + raster::bytes_per_pixel(format))))
    return command_error(CommandError::failed(*short_by));

  const raster::Surface flat = compose::composite_to_surface(scan, format);
  // The detector reads colour over white: transparency would otherwise read as black photos.
  compose::RgbaBuffer rgba = compose::composite_document(scan);
  float* p = rgba.pixels.data();
  for (uint64_t i = 0; i < pixels; ++i, p += 4) {
    // Black at alpha 0.25 becomes 0 * 0.25 + 0.75 = 0.75.
    const float a = p[3];
    if (a < 1)
      for (int c = 0; c < 3; ++c) p[c] = p[c] * a + (1 - a);
  }
  const std::vector<algo::ScannedPhoto> photos =
      algo::detect_scanned_photos(scan.width, scan.height, std::span<const float>(rgba.pixels.data(), rgba.pixels.size()));
  // Releases the float buffer before the warps need memory.
  rgba = compose::RgbaBuffer();
  if (photos.empty()) return command_error(CommandError::failed("no photos found on a uniform background"));

  const geom::Rect source = doc::canvas_rect(scan);
  json answer = json::array();
  for (size_t n = 1; n <= photos.size(); ++n) {
    const algo::ScannedPhoto& ph = photos[n - 1];
    const uint32_t ow = output_side(ph.width), oh = output_side(ph.height);
    const double theta = ph.angle * std::numbers::pi / 180;
    // u runs along the photo's width and v along its height, a quarter turn on: at 0 degrees they
    // are (1, 0) and (0, 1).
    const double ux = std::cos(theta), uy = std::sin(theta), vx = -uy, vy = ux;
    const double hw = ph.width / 2, hh = ph.height / 2;
    auto corner = [&](double su, double sv) {
      return geom::Point{ph.cx + su * hw * ux + sv * hh * vx, ph.cy + su * hw * uy + sv * hh * vy};
    };
    // The order must follow the rectangle's corners, or the photo comes out turned or mirrored.
    // Centre (100, 80), size 60 x 40 and angle 0 give (70, 60), (130, 60), (130, 100), (70, 100).
    const std::array<geom::Point, 4> quad = {corner(-1, -1), corner(1, -1), corner(1, 1), corner(-1, 1)};
    const auto h = geom::rect_to_quad_homography({0, 0, static_cast<double>(ow), static_cast<double>(oh)}, quad);
    // A skipped photo still uses up its number, so the copy names can have gaps.
    if (!h) continue;
    // h leads from the upright rectangle to the scan; the warp is given the way back, from scan to
    // rectangle.
    const auto inverse = geom::invert_matrix3(*h);
    if (!inverse) continue;
    const raster::Surface warped = raster::warp_surface_projective(flat, source, *inverse, raster::Interpolation::Bicubic);
    const geom::Rect out_rect{0, 0, static_cast<int32_t>(std::min<uint32_t>(ow, INT32_MAX)),
                              static_cast<int32_t>(std::min<uint32_t>(oh, INT32_MAX))};
    auto samples = raster::read_region(warped, out_rect);
    if (!samples) return command_error(CommandError::failed(samples.error().message));
    const size_t spp = raster::samples_per_pixel(format);
    // Alpha is the last sample of a pixel; setting it to 1 removes partial transparency in the
    // cut-out.
    for (size_t i = spp - 1; i < samples->size(); i += spp) (*samples)[i] = 1.0f;
    raster::Surface layer_pixels = raster::new_surface(format);
    if (auto written = raster::write_region(layer_pixels, out_rect, *samples); !written)
      return command_error(CommandError::failed(written.error().message));
    doc::Document photo = doc::new_document(fmt::format("{} copy {}", scan.name, n), ow, oh, scan.mode, scan.depth);
    // The samples keep the scan's mode and depth, so its profile still describes them.
    photo.resolution_dpi = scan.resolution_dpi;
    photo.icc_profile = scan.icc_profile;
    photo.layers.push_back(doc::new_layer("Background", std::move(layer_pixels)));
    const size_t index = add_document(engine, std::move(photo));
    answer.push_back({{"document", index},
                      {"width", ow},
                      {"height", oh},
                      {"angle", finite_or_null(ph.angle)},
                      {"center", json::array({finite_or_null(ph.cx), finite_or_null(ph.cy)})}});
  }
  return json{{"photos", std::move(answer)}};
}

}  // namespace qv::commands
