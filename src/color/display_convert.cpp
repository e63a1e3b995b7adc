// Display RGBA conversion of pixels, surface regions and whole surfaces.
#include "color/display_convert.hpp"

#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

#include "base/fault.hpp"
#include "color/color.hpp"
#include "color/display_transform.hpp"
#include "color/luma.hpp"
#include "raster/surface.hpp"

namespace qv::color {

namespace {

using raster::ColorMode;
using raster::SampleType;
using raster::Surface;

void require_samples(PixelFormat format, size_t available) {
  QV_ASSERT(available >= raster::samples_per_pixel(format), "index out of range");
}

// The last two colours a CMYK or Lab read converted, with their results. A profile conversion costs far
// more than a comparison, and stored pixels come in runs of a few colours: a page's ground, a text's
// ink under its varying coverage and the clear pixels between its glyphs, one after the other along a
// row. A pixel whose colour samples are bit for bit a kept one's takes its result, which the
// conversion would give again. One memo serves a whole region read.
struct ConvertMemo {
  std::array<Color, 2> colors{};
  std::array<Rgb, 2> rgb{};
  uint8_t filled = 0;  // entries that hold a conversion
  uint8_t recent = 0;  // the entry used last; a miss replaces the other one
};

// The colour samples of one pixel of a `CH`-channel mode as a key: a fixed-size load and compare
// (a loop over a channel count known only at run time cost more than the rest of the pixel).
template <size_t CH>
struct ColourBits {
  uint64_t low = 0, high = 0;
  static ColourBits of(const float* p) {
    ColourBits b;
    std::memcpy(&b.low, p, 8);
    if constexpr (CH == 4) std::memcpy(&b.high, p + 2, 8);
    else std::memcpy(&b.high, p + 2, 4);
    return b;
  }
  bool operator==(const ColourBits&) const = default;
};

// CMYK or Lab pixels through the profile conversion, with the memo's two colours taken as they are.
// The memo is worked on in locals, which the writes through `out` cannot alias, and put back.
template <size_t CH>
void profiled_to_rgba(PixelFormat format, const float* in, float* out, size_t n, ConvertMemo& memo) {
  const size_t spp = CH + (format.alpha ? 1 : 0);
  const bool alpha = format.alpha;
  std::array<ColourBits<CH>, 2> bits{ColourBits<CH>::of(memo.colors[0].c.data()),
                                     ColourBits<CH>::of(memo.colors[1].c.data())};
  std::array<Rgb, 2> rgb = memo.rgb;
  uint8_t filled = memo.filled, recent = memo.recent;
  for (size_t i = 0; i < n; ++i, in += spp, out += 4) {
    const ColourBits<CH> here = ColourBits<CH>::of(in);
    uint8_t k;
    if (filled > recent && here == bits[recent]) {
      k = recent;
    } else if (filled > (recent ^ 1) && here == bits[recent ^ 1]) {
      k = static_cast<uint8_t>(recent ^ 1);
    } else {
      // Into a free entry, else over the one not used last.
      k = filled < 2 ? filled++ : static_cast<uint8_t>(recent ^ 1);
      Color color{format.mode, {0, 0, 0, 0}, 1.0f};
      std::copy_n(in, CH, color.c.begin());
      bits[k] = here;
      rgb[k] = color_to_rgb(color);
      memo.colors[k] = color;
    }
    recent = k;
    out[0] = rgb[k][0];
    out[1] = rgb[k][1];
    out[2] = rgb[k][2];
    out[3] = alpha ? in[CH] : 1.0f;
  }
  memo.rgb = rgb;
  memo.filled = filled;
  memo.recent = recent;
}

// `n` pixels of interleaved normalised samples to RGBA (four floats each). Colour channels follow the
// rules of color_to_rgb; the grey and RGB families are spelled out so region reads run a tight loop.
void samples_to_rgba(PixelFormat format, const float* in, float* out, size_t n, ConvertMemo& memo) {
  const size_t ch = raster::channel_count(format.mode);
  const size_t spp = ch + (format.alpha ? 1 : 0);
  const bool alpha = format.alpha;
  switch (format.mode) {
    case ColorMode::Bitmap:
    case ColorMode::Grayscale:
    case ColorMode::Duotone:
      for (size_t i = 0; i < n; ++i, in += spp, out += 4) {
        out[0] = out[1] = out[2] = in[0];
        out[3] = alpha ? in[1] : 1.0f;
      }
      return;
    case ColorMode::Indexed:
    case ColorMode::Rgb:
    case ColorMode::Multichannel:
      for (size_t i = 0; i < n; ++i, in += spp, out += 4) {
        out[0] = in[0];
        out[1] = in[1];
        out[2] = in[2];
        out[3] = alpha ? in[3] : 1.0f;
      }
      return;
    case ColorMode::Cmyk:
      return profiled_to_rgba<4>(format, in, out, n, memo);
    case ColorMode::Lab:
      return profiled_to_rgba<3>(format, in, out, n, memo);
  }
}

uint32_t pack_rgba8(const float* rgba) {
  const uint8_t bytes[4] = {raster::encode_u8(rgba[0]), raster::encode_u8(rgba[1]),
                            raster::encode_u8(rgba[2]), raster::encode_u8(rgba[3])};
  uint32_t word;
  std::memcpy(&word, bytes, 4);
  return word;
}

// Walks the region's tile range row by row (tile row outer, tile column inner) and, for each row
// segment of each tile's intersection with the region, calls
// segment(stored bytes of the first pixel or nullptr where no tile exists, first entry index, pixels).
template <class Fn>
void for_each_segment(const Surface& surface, const geom::Rect& rect, Fn&& segment) {
  if (rect.empty()) return;
  const int64_t width = rect.width();
  const size_t bpp = raster::bytes_per_pixel(surface.format);
  const int32_t tx0 = rect.x0 >> raster::kTileShift, tx1 = (rect.x1 - 1) >> raster::kTileShift;
  const int32_t ty0 = rect.y0 >> raster::kTileShift, ty1 = (rect.y1 - 1) >> raster::kTileShift;
  for (int64_t ty = ty0; ty <= ty1; ++ty) {
    const int64_t y_begin = std::max<int64_t>(rect.y0, ty * raster::kTileSize);
    const int64_t y_end = std::min<int64_t>(rect.y1, ty * raster::kTileSize + raster::kTileSize);
    for (int64_t tx = tx0; tx <= tx1; ++tx) {
      const int64_t x_begin = std::max<int64_t>(rect.x0, tx * raster::kTileSize);
      const int64_t x_end = std::min<int64_t>(rect.x1, tx * raster::kTileSize + raster::kTileSize);
      const auto n = static_cast<size_t>(x_end - x_begin);
      const auto it = surface.tiles.find({static_cast<int32_t>(tx), static_cast<int32_t>(ty)});
      const uint8_t* tile = it == surface.tiles.end() ? nullptr : it->second->data();
      for (int64_t y = y_begin; y < y_end; ++y) {
        const auto entry = static_cast<size_t>((y - rect.y0) * width + (x_begin - rect.x0));
        const uint8_t* src = nullptr;
        if (tile) {
          const auto index = static_cast<size_t>((y & (raster::kTileSize - 1)) * raster::kTileSize +
                                                 (x_begin & (raster::kTileSize - 1)));
          src = tile + index * bpp;
        }
        segment(src, entry, n);
      }
    }
  }
}

void require_entries(const geom::Rect& rect, size_t available_entries) {
  QV_ASSERT(rect.area() <= available_entries, "index out of range");
}

// RGBA floats of `n` stored pixels. `scratch` holds at least one tile row of samples.
void stored_to_rgba(PixelFormat format, const uint8_t* src, size_t n, float* out, float* scratch, ConvertMemo& memo) {
  if (format.sample == SampleType::U8 && format.alpha) {
    // The two most common stored formats skip the general decode; q / 255 is exactly decode_u8.
    if (format.mode == ColorMode::Rgb) {
      for (size_t i = 0; i < n * 4; ++i) out[i] = raster::decode_u8(src[i]);
      return;
    }
    if (format.mode == ColorMode::Grayscale) {
      for (size_t i = 0; i < n; ++i, src += 2, out += 4) {
        out[0] = out[1] = out[2] = raster::decode_u8(src[0]);
        out[3] = raster::decode_u8(src[1]);
      }
      return;
    }
  }
  raster::decode_run(format.sample, src, scratch, n * raster::samples_per_pixel(format));
  samples_to_rgba(format, scratch, out, n, memo);
}

}  // namespace

Rgba pixel_to_rgba(PixelFormat format, std::span<const float> samples) {
  require_samples(format, samples.size());
  Rgba out;
  ConvertMemo memo;
  samples_to_rgba(format, samples.data(), out.data(), 1, memo);
  return out;
}

PixelSamples rgba_to_pixel(PixelFormat format, const Rgba& rgba) {
  PixelSamples out;
  auto& v = out.values;
  switch (format.mode) {
    case ColorMode::Bitmap:
    case ColorMode::Grayscale:
    case ColorMode::Duotone:
      v[0] = luma(rgba[0], rgba[1], rgba[2]);
      break;
    case ColorMode::Indexed:
    case ColorMode::Rgb:
    case ColorMode::Multichannel:
      v[0] = rgba[0];
      v[1] = rgba[1];
      v[2] = rgba[2];
      break;
    case ColorMode::Cmyk: {
      const Cmyk cmyk = rgb_to_cmyk({rgba[0], rgba[1], rgba[2]});
      std::copy(cmyk.begin(), cmyk.end(), v.begin());
      break;
    }
    case ColorMode::Lab: {
      const Lab lab = srgb_to_lab({rgba[0], rgba[1], rgba[2]});
      v[0] = lab[0] / 100.0f;
      v[1] = (lab[1] + 128.0f) / 255.0f;
      v[2] = (lab[2] + 128.0f) / 255.0f;
      break;
    }
  }
  out.count = raster::channel_count(format.mode);
  if (format.alpha) v[out.count++] = rgba[3];
  return out;
}

PixelSamples convert_pixel_values(PixelFormat from, PixelFormat to, std::span<const float> samples) {
  require_samples(from, samples.size());
  if (from.mode != to.mode) return rgba_to_pixel(to, pixel_to_rgba(from, samples));
  PixelSamples out;
  const uint8_t ch = raster::channel_count(from.mode);
  std::copy_n(samples.begin(), ch, out.values.begin());
  out.count = ch;
  if (to.alpha) out.values[out.count++] = from.alpha ? samples[ch] : 1.0f;
  return out;
}

Rgba pixel_rgba_at(const Surface& surface, int32_t x, int32_t y) {
  std::array<float, 5> samples{};
  raster::sample_pixel(surface, x, y, samples);
  return pixel_to_rgba(surface.format, {samples.data(), raster::samples_per_pixel(surface.format)});
}

void read_region_rgba(const Surface& surface, const geom::Rect& rect, std::span<float> out) {
  require_entries(rect, out.size() / 4);
  if (rect.empty()) return;
  const PixelFormat format = surface.format;
  const Rgba fill = pixel_to_rgba(format, raster::default_pixel_values(surface));
  std::vector<float> scratch(raster::kTileSize * raster::samples_per_pixel(format));
  ConvertMemo memo;
  for_each_segment(surface, rect, [&](const uint8_t* src, size_t entry, size_t n) {
    float* dst = out.data() + entry * 4;
    if (!src) {
      for (size_t i = 0; i < n; ++i) std::memcpy(dst + i * 4, fill.data(), sizeof fill);
      return;
    }
    stored_to_rgba(format, src, n, dst, scratch.data(), memo);
  });
}

void read_region_rgba8(const Surface& surface, const geom::Rect& rect, std::span<uint32_t> out) {
  require_entries(rect, out.size());
  if (rect.empty()) return;
  const PixelFormat format = surface.format;
  const uint32_t fill = pack_rgba8(pixel_to_rgba(format, raster::default_pixel_values(surface)).data());
  const bool copy_bytes = format == PixelFormat{ColorMode::Rgb, SampleType::U8, true};
  const bool grey_bytes = format == PixelFormat{ColorMode::Grayscale, SampleType::U8, true};
  std::vector<float> scratch(raster::kTileSize * raster::samples_per_pixel(format));
  std::vector<float> rgba(raster::kTileSize * 4);
  ConvertMemo memo;
  for_each_segment(surface, rect, [&](const uint8_t* src, size_t entry, size_t n) {
    uint32_t* dst = out.data() + entry;
    if (!src) {
      std::fill_n(dst, n, fill);
    } else if (copy_bytes) {
      std::memcpy(dst, src, n * 4);  // stored bytes are already R, G, B, A
    } else if (grey_bytes) {
      // An 8-bit level decodes and re-encodes to itself, so grey g and alpha a pack as g, g, g, a.
      for (size_t i = 0; i < n; ++i) {
        const uint8_t bytes[4] = {src[2 * i], src[2 * i], src[2 * i], src[2 * i + 1]};
        std::memcpy(dst + i, bytes, 4);
      }
    } else {
      stored_to_rgba(format, src, n, rgba.data(), scratch.data(), memo);
      // Packing is U8 sample encoding of R, G, B, A in memory order.
      raster::encode_run(SampleType::U8, rgba.data(), reinterpret_cast<uint8_t*>(dst), n * 4);
    }
  });
}

Surface convert_surface_format(const Surface& surface, PixelFormat to) {
  const PixelFormat from = surface.format;
  const PixelSamples fill =
      convert_pixel_values(from, to, raster::default_pixel_values(surface));
  Surface result = raster::new_surface_with_default(to, fill.span());

  std::vector<std::pair<raster::TileKey, const raster::SharedTile*>> sources;
  sources.reserve(surface.tiles.size());
  for (const auto& [key, tile] : surface.tiles) sources.emplace_back(key, &tile);
  std::vector<raster::SharedTile> converted(sources.size());

  const size_t spp_from = raster::samples_per_pixel(from);
  const size_t spp_to = raster::samples_per_pixel(to);
  const size_t row_in = raster::kTileSize * raster::bytes_per_pixel(from);
  const size_t row_out = raster::kTileSize * raster::bytes_per_pixel(to);

  auto convert_tile = [&](size_t i, std::vector<float>& in, std::vector<float>& out) {
    raster::SharedTile tile = raster::SharedTile::uninitialised(raster::tile_byte_size(to));
    uint8_t* dst = raster::unshare_tile(tile).data();
    const uint8_t* src = (*sources[i].second)->data();
    for (int row = 0; row < raster::kTileSize; ++row) {
      raster::decode_run(from.sample, src + row * row_in, in.data(), raster::kTileSize * spp_from);
      for (int x = 0; x < raster::kTileSize; ++x) {
        const PixelSamples px =
            convert_pixel_values(from, to, {in.data() + x * spp_from, spp_from});
        std::copy_n(px.values.begin(), spp_to, out.data() + x * spp_to);
      }
      raster::encode_run(to.sample, out.data(), dst + row * row_out, raster::kTileSize * spp_to);
    }
    converted[i] = std::move(tile);
  };

  // Tiles convert independently on the pool. CMYK conversions read the thread's display slot, so
  // each task runs under the caller's pair (and formula switch); the result does not depend on
  // which thread converts which tile.
  const DisplayTransformRef pair = current_display_transform();
  const bool forced = color_formulas_forced();
  tbb::this_task_arena::isolate([&] {
    tbb::parallel_for(tbb::blocked_range<size_t>(0, sources.size()), [&](const auto& range) {
      DisplayTransformScope scope(pair);
      std::optional<ForceColorFormulas> formulas;
      if (forced) formulas.emplace();
      std::vector<float> in(raster::kTileSize * spp_from), out(raster::kTileSize * spp_to);
      for (size_t i = range.begin(); i != range.end(); ++i) convert_tile(i, in, out);
    });
  });

  for (size_t i = 0; i < sources.size(); ++i)
    result.tiles.emplace_hint(result.tiles.end(), sources[i].first, std::move(converted[i]));
  return result;
}

std::vector<std::array<float, 4>> pixels_to_rgba(raster::PixelFormat format, std::span<const float> samples,
                                                 size_t samples_per_pixel) {
  std::vector<std::array<float, 4>> out;
  // A pixel must hold at least what the format reads.
  if (samples_per_pixel == 0 || samples_per_pixel < raster::samples_per_pixel(format)) return out;
  const size_t n = samples.size() / samples_per_pixel;
  out.reserve(n);
  for (size_t i = 0; i < n; ++i) {
    const Rgba c = pixel_to_rgba(format, samples.subspan(i * samples_per_pixel, samples_per_pixel));
    out.push_back({c[0], c[1], c[2], c[3]});
  }
  return out;
}

}  // namespace qv::color
