/*
 * Quantises RGBA floats into file samples, either as separate big-endian planes or as interleaved
 * little-endian pixels. Both encoders take a pixel range within a shared buffer, so separate
 * ranges can be encoded independently, and the plane result carries its start to show where it
 * belongs. A transparency test on raw tile bytes and two small export filters stand beside them.
 */
#include "io/save_pixels.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "color/display_convert.hpp"
#include "raster/pixel_format.hpp"

namespace qv::io {
namespace {

float clamp01(float v) { return std::clamp(v, 0.0f, 1.0f); }

void push_plane_sample(raster::SampleType sample, std::vector<uint8_t>& out, float v) {
  switch (sample) {
    case raster::SampleType::U8:
      // Adding 0.5 and truncating rounds to nearest: 0.5 gives 127.5 + 0.5 = 128.
      out.push_back(static_cast<uint8_t>(std::clamp(std::trunc(clamp01(v) * 255.0f + 0.5f), 0.0f, 255.0f)));
      break;
    case raster::SampleType::U16: {
      const auto q = static_cast<uint16_t>(std::clamp(std::trunc(clamp01(v) * 65535.0f + 0.5f), 0.0f, 65535.0f));
      out.push_back(static_cast<uint8_t>(q >> 8));
      out.push_back(static_cast<uint8_t>(q & 0xff));
      break;
    }
    case raster::SampleType::F32: {
      // Floats are stored unclamped, so values outside 0..1 survive.
      const uint32_t bits = std::bit_cast<uint32_t>(v);
      for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(bits >> shift));
      break;
    }
  }
}

}  // namespace

// Pixel numbers are absolute: `rgba` must reach at least `end` * 4 floats, not just the length of
// the range. An `end` at or below `start` gives empty planes.
ChannelPlanes encode_channel_planes(size_t start, size_t end, const PlaneSettings& settings,
                                    std::span<const float> rgba) {
  const size_t count = end > start ? end - start : 0;
  const uint32_t n = settings.colours;
  ChannelPlanes out{start, std::vector<std::vector<uint8_t>>(n + 1)};
  for (auto& plane : out.planes) plane.reserve(count * raster::bytes_per_sample(settings.sample));
  // Alpha is forced on whatever the settings' format says, because the loop reads it from
  // `values[n]`, right after the colours.
  const raster::PixelFormat format{settings.format.mode, settings.sample, true};
  for (size_t p = start; p < end; ++p) {
    const color::Rgba px{rgba[p * 4], rgba[p * 4 + 1], rgba[p * 4 + 2], rgba[p * 4 + 3]};
    const color::PixelSamples values = color::rgba_to_pixel(format, px);
    const float alpha = values[n];
    for (uint32_t i = 0; i <= n; ++i) {
      float v = values[i];
      if (i < n) {
        // The order matters: the background is in the mode's own values, so blending precedes
        // inversion. With v 0.2, alpha 0.25 and background 1 the blend is 0.75 + 0.05 = 0.8,
        // stored inverted as 0.2. The alpha plane skips all three steps.
        if (settings.flatten) v = (1.0f - alpha) * settings.background[i] + v * alpha;
        if (settings.invert) v = 1.0f - v;
        if (settings.lab16 && (i == 1 || i == 2)) v *= 0.99610895f;
      }
      push_plane_sample(settings.sample, out.planes[i], v);
    }
  }
  return out;
}

ChannelPlanes encode_channel_planes_in_context(size_t start, size_t end, const PlaneSettings& settings,
                                               std::span<const float> rgba) {
  // The shortcut needs both to be absent. If only the thread has a transform, the scope still
  // installs the settings' null one, so the result follows the settings and not the thread.
  if (!settings.cmyk && !color::current_display_transform()) return encode_channel_planes(start, end, settings, rgba);
  const color::DisplayTransformScope scope(settings.cmyk);
  return encode_channel_planes(start, end, settings, rgba);
}

void push_sample(SampleCode code, std::vector<uint8_t>& out, float value) {
  // Done before the switch, so floats lose NaN too, and the integer casts never see one, which
  // would be undefined.
  if (std::isnan(value)) value = 0.0f;
  switch (code) {
    case SampleCode::U8:
      out.push_back(static_cast<uint8_t>(std::round(clamp01(value) * 255.0f)));
      break;
    case SampleCode::U16: {
      const auto q = static_cast<uint16_t>(std::round(clamp01(value) * 65535.0f));
      out.push_back(static_cast<uint8_t>(q & 0xff));
      out.push_back(static_cast<uint8_t>(q >> 8));
      break;
    }
    case SampleCode::F32: {
      const uint32_t bits = std::bit_cast<uint32_t>(value);
      for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<uint8_t>(bits >> shift));
      break;
    }
  }
}

std::vector<uint8_t> encode_interleaved_pixels(size_t start, size_t end, SampleCode code, bool grey,
                                               std::span<const float> rgba) {
  const size_t count = end > start ? end - start : 0;
  const size_t bytes = code == SampleCode::U8 ? 1 : code == SampleCode::U16 ? 2 : 4;
  std::vector<uint8_t> out;
  out.reserve(count * (grey ? 2 : 4) * bytes);
  for (size_t p = start; p < end; ++p) {
    const float* px = rgba.data() + p * 4;
    if (grey) {
      // The weights add up to 1, so white stays at full scale. Colour is not multiplied by alpha.
      push_sample(code, out, 0.299f * px[0] + 0.587f * px[1] + 0.114f * px[2]);
    } else {
      for (int c = 0; c < 3; ++c) push_sample(code, out, px[c]);
    }
    push_sample(code, out, px[3]);
  }
  return out;
}

// Stops at the first pixel found below full alpha; only a fully opaque cell is scanned to its end.
bool cell_has_transparency(const raster::Surface& surface, const geom::Rect& view, int32_t row, int32_t column) {
  if (!surface.format.alpha) return false;
  const size_t spp = raster::samples_per_pixel(surface.format);
  const size_t bpp = raster::bytes_per_pixel(surface.format);
  const raster::SampleType sample = surface.format.sample;
  // Integer alpha is below one exactly when it is below its largest code, read without decoding.
  const size_t alpha_at = (spp - 1) * raster::bytes_per_sample(sample);
  const auto below_one = [&](const uint8_t* pixel) {
    switch (sample) {
      case raster::SampleType::U8:
        return pixel[alpha_at] != 0xFF;
      case raster::SampleType::U16:
        // The AND of both bytes is 0xFF only when each is, so FF FE gives FE and counts as
        // transparent. Byte order does not matter.
        return (pixel[alpha_at] & pixel[alpha_at + 1]) != 0xFF;
      default:
        return raster::decode_sample({pixel, bpp}, sample, spp - 1) < 1.0f;
    }
  };
  const auto it = surface.tiles.find(raster::TileKey{column, row});
  // All pixels of a cell without a tile are equal, so one test answers; `view` is not consulted
  // here.
  if (it == surface.tiles.end()) return below_one(surface.default_pixel.data());
  // Widened to 64 bits first, so that a large cell index does not overflow in the product.
  const int64_t tx0 = int64_t{column} * raster::kTileSize;
  const int64_t ty0 = int64_t{row} * raster::kTileSize;
  // A cell outside the view gets an empty range and so reports no transparency.
  const int64_t x0 = std::max<int64_t>(tx0, view.x0), x1 = std::min<int64_t>(tx0 + raster::kTileSize, view.x1);
  const int64_t y0 = std::max<int64_t>(ty0, view.y0), y1 = std::min<int64_t>(ty0 + raster::kTileSize, view.y1);
  const uint8_t* data = it->second->data();
  for (int64_t y = y0; y < y1; ++y) {
    // Rows are always a full tile wide, even when the view clips the cell.
    const uint8_t* line = data + static_cast<size_t>(y - ty0) * raster::kTileSize * bpp;
    for (int64_t x = x0; x < x1; ++x)
      if (below_one(line + static_cast<size_t>(x - tx0) * bpp)) return true;
  }
  return false;
}

// A case-sensitive substring test: a note saying "Flattened" passes as lacking the word.
bool note_lacks_flattened(std::string_view note) { return note.find("flattened") == std::string_view::npos; }

bool keep_linked_file_record(const LinkedFileFilter& filter, std::string_view id) {
  // With the filter on and an empty `keep`, no record is written.
  return !filter.prune || filter.keep.contains(id);
}

}  // namespace qv::io
