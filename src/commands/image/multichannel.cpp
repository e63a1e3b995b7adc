// The conversion works in bands of tile rows: each band's source values (the layer's samples, or the
// composite where the layers must be blended) become ink values and are written into the new channels
// before the next band is read, so the memory held beside the new tiles is one band's.
#include "commands/image/multichannel.hpp"

#include <fmt/format.h>
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <array>
#include <nlohmann/json.hpp>
#include <string>

#include "base/memory.hpp"
#include "base/numeric.hpp"
#include "color/display_convert.hpp"
#include "color/display_transform.hpp"
#include "compose/composite.hpp"
#include "compose/effects.hpp"
#include "compose/tiles.hpp"
#include "doc/document.hpp"
#include "engine/commit.hpp"
#include "engine/engine.hpp"
#include "engine/snapshot_job.hpp"
#include "raster/tile_blocks.hpp"

namespace qv::commands {

using engine::CommandError;
using engine::CommandResult;
using nlohmann::json;
using raster::ColorMode;

namespace {

constexpr std::array<float, 3> kCyan{0.0f, 0.682f, 0.937f};
constexpr std::array<float, 3> kMagenta{0.925f, 0.0f, 0.549f};
constexpr std::array<float, 3> kYellow{1.0f, 0.949f, 0.0f};
constexpr std::array<float, 3> kBlack{0.137f, 0.122f, 0.125f};
constexpr std::array<float, 3> kNone{0.0f, 0.0f, 0.0f};

// One channel to make: its name, spot colour, the source plane it reads and how.
struct InkSpec {
  std::string name;
  std::array<float, 3> spot;
  size_t plane = 0;
  bool invert = true;                     // 1 - v; CMYK planes are coverage already
  const doc::DuotoneInk* ink = nullptr;   // the curve of a duotone ink, applied to 1 - grey
};

// A duotone ink's curve at grey coverage g: linear between its points, flat beyond them.
float ink_curve(const doc::Curve& curve, float g) {
  if (curve.empty()) return g;
  if (curve.size() == 1 || g <= curve[0].input) return curve[0].output;
  for (size_t k = 1; k < curve.size(); ++k)
    if (curve[k].input >= g)
      return (g - curve[k - 1].input) * (curve[k].output - curve[k - 1].output) /
                 std::max(curve[k].input - curve[k - 1].input, 0.000001f) +
             curve[k - 1].output;
  return curve.back().output;
}

std::vector<InkSpec> ink_specs(const doc::Document& d) {
  switch (d.mode) {
    case ColorMode::Rgb:
      return {{"Cyan", kCyan, 0}, {"Magenta", kMagenta, 1}, {"Yellow", kYellow, 2}};
    case ColorMode::Cmyk:
      return {{"Cyan", kCyan, 0, false}, {"Magenta", kMagenta, 1, false}, {"Yellow", kYellow, 2, false},
              {"Black", kBlack, 3, false}};
    case ColorMode::Lab: {
      std::vector<InkSpec> out;
      for (size_t i = 0; i < 3; ++i) out.push_back({fmt::format("Alpha {}", i + 1), kNone, i});
      return out;
    }
    case ColorMode::Duotone:
      if (d.duotone && !d.duotone->inks.empty()) {
        std::vector<InkSpec> out;
        for (const doc::DuotoneInk& ink : d.duotone->inks) out.push_back({ink.name, ink.color, 0, true, &ink});
        return out;
      }
      return {{"Black", kNone, 0}};
    default:
      return {{"Black", kNone, 0}};
  }
}

// A source value laid over white by its coverage, and the ink value a channel stores for it: the one
// arithmetic of both paths below, so the 8-bit tables hold exactly what the band path computes.
float over_white(float v, float a, float white) { return v * a + white * (1 - a); }
float ink_value(const InkSpec& spec, float v) {
  float out = spec.invert ? 1 - v : v;
  if (spec.ink) out = ink_curve(spec.ink->curve, std::clamp(out, 0.0f, 1.0f));
  return std::clamp(out, 0.0f, 1.0f);
}

// An 8-bit layer's channels made straight from its tile bytes: each stored byte and alpha byte pair has
// one result, so a table of 256 x 256 bytes per channel replaces the decode, the flattening, the ink and
// the encode of every pixel. Each new tile is written whole: pixels outside the canvas keep the
// channel's default (0), as the band path leaves them.
void channels_from_u8_tiles(const raster::Surface& source, const geom::Rect& canvas,
                            const std::vector<InkSpec>& specs, const std::array<float, 5>& white,
                            std::vector<raster::Surface>& made) {
  const size_t spp = raster::samples_per_pixel(source.format);
  const bool alpha = source.format.alpha;
  std::vector<std::array<uint8_t, 256 * 256>> table(specs.size());
  for (size_t k = 0; k < specs.size(); ++k)
    for (int a = 0; a < 256; ++a)
      for (int v = 0; v < 256; ++v) {
        const float av = alpha ? raster::decode_u8(static_cast<uint8_t>(a)) : 1.0f;
        const float flat = over_white(raster::decode_u8(static_cast<uint8_t>(v)), av, white[specs[k].plane]);
        table[k][size_t(a) * 256 + size_t(v)] = raster::encode_u8(ink_value(specs[k], flat));
      }
  const raster::TileKey first = raster::tile_key_of(canvas.x0, canvas.y0);
  const raster::TileKey last = raster::tile_key_of(canvas.x1 - 1, canvas.y1 - 1);
  const int32_t cols = last.tx - first.tx + 1, rows = last.ty - first.ty + 1;
  const size_t count = size_t(cols) * size_t(rows);
  // Written whole before they are shared, and made in one batch per channel: a tile's own mapping
  // faulted in on many threads at once contends in the kernel. Each task fills a run of consecutive
  // tiles of every channel, as many as one huge page of the batch holds, so each fresh huge page is
  // faulted in and cleared once, by the thread that writes it, instead of by several threads racing
  // for it (each clearing a page of its own, all but one thrown away).
  const size_t tile_bytes = raster::tile_byte_size(made.front().format);
  std::vector<std::vector<raster::SharedTile>> out(specs.size());
  for (auto& channel : out) channel = raster::SharedTile::uninitialised_batch(tile_bytes, count);
  const size_t run = raster::tiles_per_huge_page(tile_bytes);
  const size_t groups = (count + run - 1) / run;
  tbb::parallel_for(tbb::blocked_range<size_t>(0, groups, 1), [&](const tbb::blocked_range<size_t>& g) {
    for (size_t t = g.begin() * run; t < std::min(count, g.end() * run); ++t) {
      const raster::TileKey key{first.tx + int32_t(t % size_t(cols)), first.ty + int32_t(t / size_t(cols))};
      const auto found = source.tiles.find(key);
      const uint8_t* bytes = found != source.tiles.end() ? found->second->data() : nullptr;
      const geom::Rect area = raster::tile_area(key);
      const geom::Rect inside = geom::rect_intersect(area, canvas);
      for (size_t k = 0; k < specs.size(); ++k) {
        uint8_t* dst = raster::unshare_tile(out[k][t]).data();
        const size_t c = specs[k].plane;
        const uint8_t* lut = table[k].data();
        if (bytes && inside == area) {
          // A stored tile wholly inside the canvas, the common case: one look-up a pixel.
          const uint8_t* p = bytes;
          if (alpha)
            for (size_t i = 0; i < raster::kTilePixels; ++i, p += spp)
              dst[i] = lut[size_t(p[spp - 1]) * 256 + p[c]];
          else
            for (size_t i = 0; i < raster::kTilePixels; ++i, p += spp) dst[i] = lut[255 * 256 + size_t(p[c])];
          continue;
        }
        for (int32_t y = 0; y < raster::kTileSize; ++y) {
          uint8_t* row = dst + size_t(y) * raster::kTileSize;
          const int32_t py = area.y0 + y;
          if (py < inside.y0 || py >= inside.y1) {
            std::fill_n(row, raster::kTileSize, uint8_t{0});
            continue;
          }
          for (int32_t x = 0; x < raster::kTileSize; ++x) {
            const int32_t px = area.x0 + x;
            if (px < inside.x0 || px >= inside.x1) {
              row[x] = 0;
              continue;
            }
            const uint8_t* p = bytes ? bytes + (size_t(y) * raster::kTileSize + size_t(x)) * spp
                                     : source.default_pixel.data();
            row[x] = lut[(alpha ? size_t(p[spp - 1]) : 255u) * 256 + p[c]];
          }
        }
      }
    }
  });
  for (size_t k = 0; k < specs.size(); ++k)
    for (size_t t = 0; t < count; ++t)
      raster::insert_tile(made[k],
                          {first.tx + int32_t(t % size_t(cols)), first.ty + int32_t(t / size_t(cols))},
                          std::move(out[k][t]));
}

// The single layer whose samples are the image as they stand, when there is one.
const raster::Surface* direct_source(const doc::Document& d, ColorMode working) {
  if (d.layers.size() != 1) return nullptr;
  const doc::Layer& l = d.layers[0];
  const auto* s = std::get_if<raster::Surface>(&l.content);
  if (!s || !l.visible || !(l.opacity >= 1.0f) || !(l.fill_opacity >= 1.0f) || l.mask || l.vector_mask ||
      compose::has_enabled_effects(l) || s->format.mode != working)
    return nullptr;
  return s;
}

}  // namespace

engine::Availability multichannel_available(const engine::Engine& engine) {
  const engine::DocumentSlot* slot = engine::active_slot(engine);
  if (!slot) return "no document open";
  const ColorMode m = slot->document->mode;
  if (m == ColorMode::Grayscale || m == ColorMode::Rgb || m == ColorMode::Cmyk || m == ColorMode::Lab ||
      m == ColorMode::Duotone)
    return std::nullopt;
  return fmt::format("Multichannel needs an RGB, CMYK, Lab, Grayscale or Duotone image (the document is {})",
                     raster::color_mode_name(m));
}

CommandResult convert_to_multichannel(engine::Engine& engine, const json&) {
  const auto edit = [](doc::Document& d, engine::JobProgress& progress) -> engine::EditOutcome {
    const ColorMode working = d.mode == ColorMode::Duotone ? ColorMode::Grayscale : d.mode;
    const size_t planes = raster::channel_count(working);
    const std::vector<InkSpec> specs = ink_specs(d);
    const raster::Surface* direct = direct_source(d, working);
    const geom::Rect canvas = doc::canvas_rect(d);
    const raster::PixelFormat channel_format{ColorMode::Grayscale, d.depth, false};

    // Held at once: the new channels' tiles, and for one band the source values, the composite
    // (16 bytes a pixel) and the ink values.
    constexpr int32_t kBand = 256;
    const uint64_t band_pixels = uint64_t(canvas.width()) * uint64_t(std::min<int64_t>(kBand, canvas.height()));
    const auto tiles = base::checked_product(uint64_t(canvas.width()), uint64_t(canvas.height()), specs.size(),
                                             raster::bytes_per_sample(d.depth));
    const auto band = base::checked_product(band_pixels, 4 * (planes + 1) + 16 + 4 * specs.size());
    const auto need = tiles && band ? base::checked_add(*tiles, *band) : std::nullopt;
    if (auto short_of = base::memory_shortfall("Multichannel", need.value_or(UINT64_MAX)))
      return engine::edit_failure(CommandError::failed(*short_of));

    std::vector<raster::Surface> made(specs.size(), raster::new_surface(channel_format));
    const color::DisplayTransformRef transform = compose::document_display_transform(d);
    // Opaque white in the working mode: what transparent pixels of the single layer stand over.
    std::array<float, 5> white{};
    {
      const color::DisplayTransformScope scope(transform);
      const color::PixelSamples w = color::rgba_to_pixel({working, raster::SampleType::F32, true}, {1, 1, 1, 1});
      std::copy_n(w.values.data(), planes, white.data());
    }

    const bool bytes_direct = direct && direct->format.sample == raster::SampleType::U8 &&
                              channel_format.sample == raster::SampleType::U8 && !canvas.empty();
    if (bytes_direct) channels_from_u8_tiles(*direct, canvas, specs, white, made);

    // The band buffers are made once: fresh pages for every band would cost more than the work.
    std::vector<float> source, samples, values;
    for (int32_t y0 = canvas.y0; !bytes_direct && y0 < canvas.y1; y0 += kBand) {
      if (progress.cancelled()) return engine::edit_failure(CommandError::cancelled());
      engine::report_job_progress(progress, float(y0 - canvas.y0) / float(canvas.height()), {});
      const geom::Rect rect{canvas.x0, y0, canvas.x1, std::min(canvas.y1, y0 + kBand)};
      const size_t n = static_cast<size_t>(rect.area());
      // The band's source planes, interleaved: `planes` values a pixel.
      source.resize(n * planes);
      if (direct) {
        if (auto read = raster::read_region_into_parallel(*direct, rect, samples); !read)
          return engine::edit_failure(CommandError::failed(read.error().message));
        const size_t spp = raster::samples_per_pixel(direct->format);
        const bool alpha = direct->format.alpha;
        tbb::parallel_for(tbb::blocked_range<size_t>(0, n, 8192), [&](const tbb::blocked_range<size_t>& r) {
          for (size_t i = r.begin(); i < r.end(); ++i) {
            const float* p = samples.data() + i * spp;
            const float a = alpha ? p[spp - 1] : 1.0f;
            for (size_t c = 0; c < planes; ++c) source[i * planes + c] = over_white(p[c], a, white[c]);
          }
        });
      } else {
        const compose::RgbaBuffer rgba = compose::composite_region(d, rect);
        const raster::PixelFormat f{working, raster::SampleType::F32, true};
        tbb::parallel_for(tbb::blocked_range<size_t>(0, n, 8192), [&](const tbb::blocked_range<size_t>& r) {
          const color::DisplayTransformScope scope(transform);
          for (size_t i = r.begin(); i < r.end(); ++i) {
            const float* c = rgba.pixels.data() + 4 * i;
            const float a = c[3];
            const color::PixelSamples s =
                color::rgba_to_pixel(f, {c[0] * a + (1 - a), c[1] * a + (1 - a), c[2] * a + (1 - a), 1});
            std::copy_n(s.values.data(), planes, source.data() + i * planes);
          }
        });
      }
      values.resize(n);
      for (size_t k = 0; k < specs.size(); ++k) {
        const InkSpec& spec = specs[k];
        tbb::parallel_for(tbb::blocked_range<size_t>(0, n, 8192), [&](const tbb::blocked_range<size_t>& r) {
          for (size_t i = r.begin(); i < r.end(); ++i) values[i] = ink_value(spec, source[i * planes + spec.plane]);
        });
        if (auto written = raster::write_region_parallel(made[k], rect, values); !written)
          return engine::edit_failure(CommandError::failed(written.error().message));
      }
    }

    if (progress.cancelled()) return engine::edit_failure(CommandError::cancelled());
    std::vector<doc::Channel> channels;
    json names = json::array();
    for (size_t k = 0; k < specs.size(); ++k) {
      raster::drop_default_tiles(made[k]);
      doc::Channel c;
      c.name = specs[k].name;
      c.surface = std::move(made[k]);
      c.spot = doc::SpotColor{color::Color{ColorMode::Rgb, {specs[k].spot[0], specs[k].spot[1], specs[k].spot[2], 0}, 1.0f}, 0.0f};
      names.push_back(c.name);
      channels.push_back(std::move(c));
    }
    for (doc::Channel& old : d.channels) {
      if (old.surface.format != channel_format) old.surface = color::convert_surface_format(old.surface, channel_format);
      channels.push_back(std::move(old));
    }
    d.channels = std::move(channels);
    d.layers.clear();
    d.mode = ColorMode::Multichannel;
    d.quick_mask.reset();
    d.color_table.reset();
    d.duotone.reset();
    d.icc_profile.reset();
    engine::EditResult result = engine::edit_result("Multichannel", std::nullopt,
                                                    json{{"mode", "multichannel"}, {"channels", std::move(names)}});
    result.clear_active_layer = true;
    return result;
  };
  // Every pixel of the composite through every ink: a background job when the caller allows one, so
  // other clients are served meanwhile.
  return engine::commit_edit_in_background(engine, "Multichannel", engine::ProgressEditFn(edit));
}

std::vector<engine::CommandSpec> multichannel_command_specs() {
  return {engine::CommandSpec{
      "image.mode.multichannel", "Multichannel", {"Image", "Mode"},
      "{} (flattens; RGB → Cyan/Magenta/Yellow, CMYK → Cyan/Magenta/Yellow/Black, Lab → Alpha 1–3, Grayscale → "
      "Black, Duotone → its inks)",
      multichannel_available, convert_to_multichannel, std::nullopt, true}};
}

}  // namespace qv::commands
