// The encoding itself lives with the colour conversions (rgba_to_pixel), so a colour painted by a
// command and a pixel converted by the display path store the same values.
#include "edit/pixels/color.hpp"

#include <algorithm>

#include "base/fault.hpp"
#include "cms/convert.hpp"
#include "color/display_convert.hpp"

namespace qv::edit {

size_t encode_color_for_mode(bool include_alpha, raster::ColorMode mode, float r, float g, float b, float a,
                             std::span<float> out) {
  if (static_cast<uint8_t>(mode) > static_cast<uint8_t>(raster::ColorMode::Duotone))
    mode = raster::ColorMode::Rgb;
  const raster::PixelFormat format{mode, raster::SampleType::F32, include_alpha};
  const color::PixelSamples samples = color::rgba_to_pixel(format, {r, g, b, a});
  QV_ASSERT(out.size() >= samples.count, "colour output shorter than the mode's channels");
  std::copy_n(samples.values.begin(), samples.count, out.begin());
  return samples.count;
}

void transform_one(const cms::Transform& transform, std::span<const float> in, std::span<float> out) {
  cms::transform_pixel(transform, in, out);
}

float sample_to_f32(std::span<const uint8_t> bytes, raster::SampleType type, size_t index) {
  return raster::decode_sample(bytes, type, index);
}

}  // namespace qv::edit
