// Preparing an export copy and encoding it for the web.
#include "edit/web_export.hpp"

#include <fmt/format.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <unordered_map>

#include "base/memory.hpp"
#include "codecs/image/codec.hpp"
#include "codecs/image/convert.hpp"
#include "codecs/png/png.hpp"
#include "codecs/web/web_writers.hpp"
#include "engine/copies.hpp"
#include "engine/dispatch.hpp"
#include "engine/engine.hpp"
#include "engine/params.hpp"

namespace qv::edit {

using engine::CommandError;
using nlohmann::json;

namespace {

// round(clamp(v, 0, 1) × 255), halves away from zero; NaN gives 0. The product is non-negative and
// below 256, so adding one half in double precision (exact there) and truncating is that rounding,
// without the library call in the pixel loops.
uint8_t to_byte(float v) {
  if (!(v > 0.0f)) return 0;
  if (v >= 1.0f) return 255;
  // For v = 0.5 the product is 127.5, adding one half gives 128.0, and the cast keeps 128.
  return static_cast<uint8_t>(double(v * 255.0f) + 0.5);
}

// Runs one command to completion on `e` and keeps just its error. The value of a successful
// command is dropped, because the caller reads the outcome from the engine's active document
// afterwards.
base::expected<void, CommandError> run_step(engine::Engine& e, std::string_view id, json params) {
  engine::CommandResult r = engine::execute_command_and_wait(e, id, std::move(params));
  if (!r) return base::unexpected(std::move(r.error()));
  return {};
}

CommandError codec_failure(const codecs::CodecError& e) {
  return CommandError::failed(codecs::fmt_codec_error(e));
}

// The Noise offset's hash of an absolute row and a column, in wrapping 32-bit arithmetic.
uint32_t noise_hash(uint32_t row, uint32_t column) {
  // Unsigned operands make the multiplications wrap by definition. The hash depends on nothing but
  // the position, so the same slice gets the same noise on each export, whichever thread maps the
  // row.
  uint32_t h = (row * 0xD8163841u) ^ 0x2545F491u ^ (column * 0x8DA6B343u);
  h ^= h >> 13;
  h *= 0x5BD1E995u;
  h ^= h >> 15;
  return h;
}

}  // namespace

// Works by running ordinary commands on a scratch engine that holds a clone of `source`, so the
// caller's document stays as it is. The steps run in a fixed order: conversion to RGB, then to
// sRGB, then the resize. The first step that fails ends the preparation with its error. The
// finished document is cloned out of the scratch engine, which dies with the call.
base::expected<PreparedExport, CommandError> prepare_export_document(
    const doc::Document& source, const json& params, const codecs::WebExportSettings& settings,
    std::shared_ptr<const engine::Catalogue> catalogue) {
  engine::Engine scratch = engine::new_engine(std::move(catalogue));
  engine::add_document(scratch, engine::clone_document(source));
  // The mode and profile steps are skipped without an error when the catalogue lacks their
  // command. The resize below has no such guard, so its failure is reported.
  const auto has = [&](std::string_view id) {
    return engine::find_command_spec(*scratch.catalogue, id) != nullptr;
  };
  if (source.mode != raster::ColorMode::Rgb && has("image.mode.rgb"))
    if (auto r = run_step(scratch, "image.mode.rgb", json::object()); !r) return base::unexpected(r.error());
  if (settings.convert_to_srgb && source.icc_profile && has("edit.convertToProfile"))
    if (auto r =
            run_step(scratch, "edit.convertToProfile", json{{"profile", "srgb"}, {"intent", "perceptual"}});
        !r)
      return base::unexpected(r.error());

  const double W = source.width, H = source.height;
  const engine::CommandParams args{{}, &params};
  // A value of zero, a negative one or NaN counts as not given, so {"percent": 0, "width": 400}
  // falls through to the width.
  const auto positive = [&](const char* key) -> std::optional<double> {
    const auto v = engine::json_number(args.get(key));
    return v && *v > 0 ? v : std::nullopt;
  };
  double tw = W, th = H;
  // The percentage wins over width and height. A single given side keeps the proportions: 800×600
  // with width 400 gives 600 × 400 / 800 = 300 rows. Width and height together are taken as they
  // stand, even if that distorts the picture.
  if (const auto percent = positive("percent")) {
    tw = W * *percent / 100.0;
    th = H * *percent / 100.0;
  } else if (const auto width = positive("width")) {
    tw = *width;
    th = positive("height").value_or(H * *width / W);
  } else if (const auto height = positive("height")) {
    tw = *height * W / H;
    th = *height;
  }
  // Whole pixels, with at least one on each side: 801 wide at 50 percent is 400.5 and becomes 401,
  // while 3 wide at 10 percent is 0.3, rounds to 0 and is raised to 1.
  const double rw = std::max(1.0, std::round(tw)), rh = std::max(1.0, std::round(th));
  PreparedExport out;
  // Both sizes are whole numbers here, so a difference below 1 means the same size, and the image
  // is spared a pointless resampling.
  if (std::abs(rw - W) >= 1.0 || std::abs(rh - H) >= 1.0) {
    const json* resample = args.get("resample");
    json size{{"height", rh},
              {"resample", resample && resample->is_string() ? *resample : json("bicubic")},
              {"width", rw}};
    if (auto r = run_step(scratch, "image.imageSize", std::move(size)); !r)
      return base::unexpected(r.error());
    // The factors come from the rounded size rather than the requested one, so they match the
    // pixels that exist: 801 to 401 is about 0.5006, not 0.5. The two axes can differ slightly for
    // the same reason.
    out.sx = rw / W;
    out.sy = rh / H;
  }
  // Looked up only after the steps, since a command may install a new document snapshot in the
  // slot.
  const engine::DocumentSlot* slot = engine::active_slot(scratch);
  if (!slot) return base::unexpected(CommandError::no_active_document());
  out.document = engine::clone_document(*slot->document);
  return out;
}

// Budgets 40 bytes per pixel, so 1000×1000 asks for 40,000,000 bytes. An empty result means that
// the export may go ahead.
std::optional<CommandError> export_memory_refusal(double width, double height) {
  const double bytes = std::max(width, 0.0) * std::max(height, 0.0) * 40.0;
  // Converting a double beyond the range of uint64_t is undefined, so sizes close to 2^64 and NaN
  // saturate to the largest request instead. NaN does get this far, because std::max with NaN as
  // its first argument returns it.
  const uint64_t need = bytes >= 1.8e19 || std::isnan(bytes) ? UINT64_MAX : static_cast<uint64_t>(bytes);
  if (auto short_of = base::memory_shortfall("Export", need)) return CommandError::failed(*short_of);
  return std::nullopt;
}

// Gives one palette index per pixel. Pattern and noise offsets use the absolute row, `row_offset`
// plus the local one, so an image mapped in bands equals one mapped whole. Diffusion keeps its
// error rows inside the call and therefore needs the whole image at once. Indices are bytes, so
// the palette may hold at most 256 entries.
std::vector<uint8_t> map_web_pixels_to_palette(std::span<const float> rgba, size_t width, size_t row_offset,
                                               std::span<const algo::PaletteColor> palette,
                                               codecs::WebDither dither, float amount, bool has_transparent,
                                               uint8_t transparent_index, bool exact_colors) {
  const size_t count = rgba.size() / 4;
  std::vector<uint8_t> out(count, 0);
  if (width == 0) return out;
  // A trailing partial row is not mapped; its pixels keep index 0.
  const size_t rows = count / width;
  const float strength_amount = std::clamp(amount, 0.0f, 1.0f);
  // The cube root of the usable colours estimates the levels per channel, and one level's spacing
  // becomes the full width of the dither offset. With 216 colours that is 6 levels and t = 1/6 at
  // full amount; with 2 colours 1/1.26 is capped at 0.5.
  const float levels = std::cbrt(static_cast<float>(palette.size()) - (has_transparent ? 1.0f : 0.0f));
  const float t = std::min(1.0f / std::max(levels, 1.0f), 0.5f) * strength_amount;

  // Smallest squared RGB distance, at most 3 × 255² = 195075, so an int holds it. The strict
  // comparison lets the lowest index win a tie. The transparent slot is skipped, or opaque pixels
  // could turn into holes.
  const auto nearest = [&](int r, int g, int b) -> uint8_t {
    uint8_t best = 0;
    int best_d = INT32_MAX;
    for (size_t i = 0; i < palette.size(); ++i) {
      if (has_transparent && i == transparent_index) continue;
      const int dr = r - palette[i][0], dg = g - palette[i][1], db = b - palette[i][2];
      const int d = dr * dr + dg * dg + db * db;
      if (d < best_d) {
        best_d = d;
        best = static_cast<uint8_t>(i);
      }
    }
    return best;
  };
  // The coarse cache has 64 cells per channel, 2^18 in total. Its entries are 16 bits wide so that
  // 0xFFFF can mark an unfilled cell without colliding with an index. Exact palettes need the map
  // keyed by the full colour, because neighbouring colours in one cell would otherwise share an
  // index.
  std::vector<uint16_t> cell_cache;
  std::unordered_map<uint32_t, uint8_t> exact_cache;
  if (!exact_colors) cell_cache.assign(size_t{1} << 18, 0xFFFF);
  const auto index_of = [&](uint8_t r, uint8_t g, uint8_t b) -> uint8_t {
    if (exact_colors) {
      const uint32_t key = uint32_t(r) << 16 | uint32_t(g) << 8 | b;
      auto [it, fresh] = exact_cache.try_emplace(key, 0);
      if (fresh) it->second = nearest(r, g, b);
      return it->second;
    }
    const uint32_t key = uint32_t(r >> 2) << 12 | uint32_t(g >> 2) << 6 | uint32_t(b >> 2);
    // A cell is resolved by a colour at its middle, not by the pixel that reaches it first, so the
    // result depends neither on pixel order nor on the split into bands. Values 200 to 203 all
    // land in cell 50 and are looked up as 202.
    if (cell_cache[key] == 0xFFFF) cell_cache[key] = nearest((r & ~3) | 2, (g & ~3) | 2, (b & ~3) | 2);
    return static_cast<uint8_t>(cell_cache[key]);
  };

  const bool diffuse = dither == codecs::WebDither::Diffusion;
  // Errors carried into the current row and the one below. Column j lives in slot j + 1; the spare
  // slots at both ends take what spills over the edges, so the inner loop needs no bounds checks.
  std::vector<std::array<float, 3>> current, next;
  if (diffuse) {
    current.assign(width + 2, {0, 0, 0});
    next.assign(width + 2, {0, 0, 0});
  }
  for (size_t i = 0; i < rows; ++i) {
    if (diffuse && i > 0) {
      // What the previous row pushed down becomes this row's input, and the old buffer is cleared
      // before it collects errors for the row below.
      std::swap(current, next);
      std::fill(next.begin(), next.end(), std::array<float, 3>{0, 0, 0});
    }
    const size_t row = i + row_offset;
    for (size_t j = 0; j < width; ++j) {
      const size_t p = i * width + j;
      const float* px = rgba.data() + 4 * p;
      // Written as a negation so that a NaN alpha counts as transparent. The error carried to such
      // a pixel is dropped rather than passed on.
      if (has_transparent && !(px[3] >= 0.5f)) {
        out[p] = transparent_index;
        continue;
      }
      float offset = 0.0f;
      // Both offsets are centred on zero: a matrix value of 0 gives about -0.49 × t and 63 about
      // +0.49 × t, while the noise spans -0.5 × t to +0.5 × t. One offset serves the three
      // channels of a pixel.
      if (dither == codecs::WebDither::Pattern)
        offset = ((algo::kBayer8[row % 8][j % 8] + 0.5f) / 64.0f - 0.5f) * t;
      else if (dither == codecs::WebDither::Noise)
        offset =
            (static_cast<float>(noise_hash(static_cast<uint32_t>(row), static_cast<uint32_t>(j)) & 0xFFFF) /
                 65535.0f -
             0.5f) *
            t;
      std::array<float, 3> v{};
      for (int k = 0; k < 3; ++k) {
        float c = px[k] + offset + (diffuse ? current[j + 1][k] : 0.0f);
        // std::clamp would let NaN through, and with diffusion it would then spread to the
        // neighbouring pixels.
        if (std::isnan(c)) c = 0.0f;
        v[k] = std::clamp(c, 0.0f, 1.0f);
      }
      const uint8_t index = index_of(to_byte(v[0]), to_byte(v[1]), to_byte(v[2]));
      out[p] = index;
      if (diffuse && index < palette.size()) {
        for (int k = 0; k < 3; ++k) {
          // The error is measured from the clamped value, so it stays within -1..1 and cannot
          // build up across saturated areas. At full strength, 0.5 mapped to 0 leaves e = 0.5.
          const float e = (v[k] - palette[index][k] / 255.0f) * strength_amount;
          // The shares 7, 3, 5 and 1 sixteenths add up to the whole error: for e = 0.5 the right
          // neighbour gets 0.21875 and the row below 0.09375, 0.15625 and 0.03125 from left to
          // right. Slot j + 2 is column j + 1.
          current[j + 2][k] += e * 7.0f / 16.0f;
          next[j][k] += e * 3.0f / 16.0f;
          next[j + 1][k] += e * 5.0f / 16.0f;
          next[j + 2][k] += e * 1.0f / 16.0f;
        }
      }
    }
  }
  return out;
}

// Encodes the half-open slice `rect` of an RGBA image that is `stride` pixels wide. Each format
// reduces the float pixels in its own way, and with `preview` set also fills an 8-bit RGBA picture
// of what the file shows. Failures of the palette builder and the codecs come back as command
// errors.
base::expected<WebEncoded, CommandError> encode_web_export(std::span<const float> rgba, size_t stride,
                                                           const geom::Rect& rect,
                                                           const codecs::WebExportSettings& settings,
                                                           std::optional<std::span<const uint8_t>> icc,
                                                           std::optional<std::span<const uint8_t>> packet,
                                                           float resolution, bool preview) {
  // Widened before subtracting so that extreme coordinates do not overflow; an inverted rectangle
  // becomes 0 and is refused as empty.
  const int64_t w64 = std::max<int64_t>(int64_t(rect.x1) - rect.x0, 0);
  const int64_t h64 = std::max<int64_t>(int64_t(rect.y1) - rect.y0, 0);
  if (w64 == 0 || h64 == 0) return base::unexpected(CommandError::failed("empty slice"));
  const size_t pixels_in = rgba.size() / 4;
  // The negative checks come first, since a cast to size_t would turn a negative coordinate into a
  // huge one. With y0 at least 0 and a height above 0, y1 is at least 1 and y1 - 1 cannot wrap.
  // The last row needs to reach only x1, not the full stride.
  if (rect.x0 < 0 || rect.y0 < 0 || size_t(rect.x1) > stride ||
      (size_t(rect.y1) - 1) * stride + size_t(rect.x1) > pixels_in)
    return base::unexpected(CommandError::failed("the slice lies outside the image"));
  const uint32_t width = static_cast<uint32_t>(w64), height = static_cast<uint32_t>(h64);
  const size_t n = size_t(width) * height;
  const std::array<float, 3> matte = settings.matte.value_or(std::array<float, 3>{1, 1, 1});
  // Turns an index within the slice into the source pixel: in a slice 10 wide, k = 23 is column 3
  // of row 2, counted from the slice's corner.
  const auto at = [&](size_t k) {
    const size_t x = rect.x0 + k % width, y = rect.y0 + k / width;
    return rgba.data() + 4 * (y * stride + x);
  };
  // Colours are treated as not premultiplied: black at alpha 0.25 over white gives 0 × 0.25 + 1 ×
  // 0.75 = 0.75.
  const auto over_matte = [&](const float* px, int c) { return px[c] * px[3] + matte[c] * (1.0f - px[3]); };
  WebEncoded out;
  out.width = width;
  out.height = height;

  const auto rgb_over_matte = [&] {
    std::vector<uint8_t> rgb(n * 3);
    // Rows write disjoint parts of the buffer, so the threads need no lock.
    tbb::parallel_for(size_t{0}, size_t(height), [&](size_t y) {
      for (size_t x = 0; x < width; ++x) {
        const size_t k = y * width + x;
        const float* px = at(k);
        for (int c = 0; c < 3; ++c) rgb[3 * k + c] = to_byte(over_matte(px, c));
      }
    });
    return rgb;
  };
  const auto opaque_preview = [&](std::span<const uint8_t> rgb) {
    std::vector<uint8_t> p(n * 4);
    for (size_t k = 0; k < n; ++k) {
      std::copy_n(rgb.data() + 3 * k, 3, p.data() + 4 * k);
      p[4 * k + 3] = 255;
    }
    return p;
  };

  switch (settings.format) {
    case codecs::WebFormat::Gif:
    case codecs::WebFormat::Png8: {
      std::atomic<bool> any_clear{false};
      // After this pass alpha is exactly 0 or 1, and clear pixels are zero throughout, so the
      // later tests against 0.5 merely separate the two kinds.
      std::vector<float> list(n * 4);
      tbb::parallel_for(size_t{0}, size_t(height), [&](size_t y) {
        bool clear = false;
        for (size_t k = y * width; k < (y + 1) * width; ++k) {
          const float* px = at(k);
          float* o = list.data() + 4 * k;
          if (settings.transparency && !(px[3] >= 0.5f)) {
            clear = true;
            o[0] = o[1] = o[2] = o[3] = 0.0f;
          } else if (!settings.transparency || settings.matte) {
            // Blending happens when transparency is off, over white if no matte was chosen, or
            // when a matte was set. Black at alpha 0.6 over a white matte becomes 0.4.
            for (int c = 0; c < 3; ++c) o[c] = over_matte(px, c);
            o[3] = 1.0f;
          } else {
            // Transparency without a matte: a half-covered pixel keeps its own colour and becomes
            // fully opaque.
            o[0] = px[0], o[1] = px[1], o[2] = px[2], o[3] = 1.0f;
          }
        }
        // Relaxed order is enough, because parallel_for has joined its work before the flag is
        // read.
        if (clear) any_clear.store(true, std::memory_order_relaxed);
      });
      // Set by pixels that are really clear, not by the setting, so an opaque image does not give
      // up a palette entry.
      const bool has_transparent = any_clear.load();
      // One colour is held back for the transparent entry: 256 asked becomes 255, and the count
      // does not fall below 2.
      const uint32_t asked = has_transparent ? uint32_t(std::max<int64_t>(int64_t(settings.colors) - 1, 2))
                                             : uint32_t(std::min<uint64_t>(settings.colors, 256));
      // The cast relies on the setting's numeric values agreeing with those of algo::PaletteKind;
      // reordering either side would silently choose another palette.
      const algo::PaletteKind kind = static_cast<algo::PaletteKind>(settings.palette);
      size_t opaque = 0;
      for (size_t k = 0; k < n; ++k) opaque += list[4 * k + 3] >= 0.5f;
      // Thins the samples to about a million at most: 3,000,000 opaque pixels give 2 + 1 = 3, so
      // every third one is used. An exact palette has to see each colour and is not thinned.
      const size_t step =
          kind != algo::PaletteKind::Exact && opaque > (size_t{1} << 20) ? (opaque >> 20) + 1 : 1;
      std::vector<float> samples;
      if (opaque == 0) {
        samples = list;
      } else {
        samples.reserve(4 * (opaque / step + 1));
        for (size_t k = 0, seen = 0; k < n; ++k) {
          if (!(list[4 * k + 3] >= 0.5f)) continue;
          if (seen++ % step == 0)
            samples.insert(samples.end(), list.begin() + 4 * k, list.begin() + 4 * k + 4);
        }
      }
      auto built = algo::build_palette(samples, kind, asked);
      if (!built) return base::unexpected(CommandError::failed(std::move(built.error())));
      algo::Palette palette = std::move(*built);
      samples = {};
      if (settings.web_snap > 0) {
        // Web colours are multiples of 51 per channel, and an entry moves only if its three
        // channels are all within the threshold. A snap of 0.1 gives 25, so (60, 110, 200) becomes
        // (51, 102, 204); a snap of 0.03 gives 7, and the 9 steps from 60 to 51 keep the entry
        // unchanged.
        const int threshold = static_cast<int>(std::clamp(settings.web_snap * 255.0f, 0.0f, 255.0f));
        for (algo::PaletteColor& e : palette) {
          algo::PaletteColor s{};
          bool snap = true;
          for (int c = 0; c < 3; ++c) {
            s[c] = static_cast<uint8_t>(std::clamp(std::lround(e[c] / 51.0) * 51, 0L, 255L));
            snap = snap && std::abs(int(s[c]) - int(e[c])) <= threshold;
          }
          if (snap) e = s;
        }
      }
      uint8_t transparent_index = 0;
      if (has_transparent) {
        // Leaves room for the extra entry, so that its index is at most 255 and fits a byte. Its
        // colour is just a filler copied from the first entry, as the mapping skips this slot.
        if (palette.size() > 255) palette.resize(255);
        transparent_index = static_cast<uint8_t>(palette.size());
        palette.push_back(palette.front());
      }
      const bool exact = kind == algo::PaletteKind::Exact;
      std::vector<uint8_t> indices;
      // Diffusion passes errors from row to row and must run as one sequential call. The other
      // modes depend on the pixel and its position alone, so taller images are split into bands of
      // 64 rows; 150 rows make three, the last with 22.
      if (settings.dither == codecs::WebDither::Diffusion || height < 128) {
        indices = map_web_pixels_to_palette(list, width, 0, palette, settings.dither, settings.dither_amount,
                                            has_transparent, transparent_index, exact);
      } else {
        indices.assign(n, 0);
        const size_t bands = (height + 63) / 64;
        tbb::parallel_for(size_t{0}, bands, [&](size_t b) {
          const size_t y0 = b * 64, y1 = std::min<size_t>(height, y0 + 64);
          const auto band = map_web_pixels_to_palette(
              std::span<const float>(list).subspan(4 * y0 * width, 4 * (y1 - y0) * width), width, y0, palette,
              settings.dither, settings.dither_amount, has_transparent, transparent_index, exact);
          std::copy(band.begin(), band.end(), indices.begin() + static_cast<std::ptrdiff_t>(y0 * width));
        });
      }
      list = {};
      if (preview) {
        out.preview.resize(n * 4);
        for (size_t k = 0; k < n; ++k) {
          // Drawn from the final palette and indices, so the preview shows the dithering and any
          // snapped colours.
          const auto& c = palette[std::min<size_t>(indices[k], palette.size() - 1)];
          std::copy(c.begin(), c.end(), out.preview.begin() + static_cast<std::ptrdiff_t>(4 * k));
          out.preview[4 * k + 3] = has_transparent && indices[k] == transparent_index ? 0 : 255;
        }
      }
      auto file = settings.format == codecs::WebFormat::Png8
                      ? codecs::encode_indexed_png(width, height, indices, palette, has_transparent,
                                                   transparent_index)
                      : codecs::encode_indexed_gif(width, height, indices, palette, has_transparent,
                                                   transparent_index, settings.interlaced);
      if (!file) return base::unexpected(codec_failure(file.error()));
      out.bytes = std::move(*file);
      // Includes the transparent entry when there is one.
      out.colors = palette.size();
      out.extension = settings.format == codecs::WebFormat::Png8 ? "png" : "gif";
      return out;
    }
    case codecs::WebFormat::Png24: {
      bool has_alpha = false;
      // Stops at the first pixel that is not fully opaque. If there is none, the file is written
      // as plain RGB despite the transparency setting.
      if (settings.transparency)
        for (size_t k = 0; k < n && !has_alpha; ++k) has_alpha = !(at(k)[3] >= 1.0f);
      std::vector<uint8_t> bytes;
      if (has_alpha) {
        bytes.resize(n * 4);
        tbb::parallel_for(size_t{0}, size_t(height), [&](size_t y) {
          for (size_t x = 0; x < width; ++x) {
            const size_t k = y * width + x;
            // Colours are stored unblended beside their alpha; the matte plays no part in this
            // form.
            for (int c = 0; c < 4; ++c) bytes[4 * k + c] = to_byte(at(k)[c]);
          }
        });
      } else {
        bytes = rgb_over_matte();
      }
      // Has to come before the pixels are moved into the image below.
      if (preview) out.preview = has_alpha ? bytes : opaque_preview(bytes);
      auto image = codecs::new_decoded_image(
          width, height, has_alpha ? codecs::ImageColorType::Rgba : codecs::ImageColorType::Rgb,
          codecs::ImageSampleType::U8, std::move(bytes));
      if (!image) return base::unexpected(codec_failure(image.error()));
      if (packet) image->metadata.xmp = std::string(packet->begin(), packet->end());
      image->metadata.resolution = std::pair(resolution, resolution);
      if (icc) image->icc_profile = std::vector<uint8_t>(icc->begin(), icc->end());
      codecs::EncodeOptions options;
      options.interlace = settings.interlaced;
      options.embed_icc = icc.has_value();
      options.keep_metadata = packet.has_value();
      auto file = codecs::encode_image(*image, codecs::ImageFormat::Png, options);
      if (!file) return base::unexpected(codec_failure(file.error()));
      out.bytes = std::move(*file);
      out.extension = "png";
      return out;
    }
    case codecs::WebFormat::Jpeg: {
      // JPEG stores no alpha, so the slice is flattened whatever the transparency setting says.
      std::vector<uint8_t> rgb = rgb_over_matte();
      std::optional<std::span<const uint8_t>> profile;
      if (settings.embed_icc && icc) profile = icc;
      // A quality of 0 is raised to 1. The profile goes in only when the setting asks for it and
      // the caller passed one.
      auto file =
          codecs::encode_web_jpeg(width, height, rgb, std::max<uint8_t>(settings.quality, 1),
                                  settings.progressive, settings.optimized, profile, resolution, packet);
      if (!file) return base::unexpected(codec_failure(file.error()));
      if (preview) {
        // Decoding the finished file lets the preview show the compression loss. If that fails or
        // gives another size, the flattened pixels from before encoding stand in.
        auto decoded = codecs::decode_image_bytes(*file);
        if (decoded) {
          const codecs::DecodedImage shown =
              codecs::convert_image(*decoded, codecs::ImageColorType::Rgba, codecs::ImageSampleType::U8);
          out.preview = shown.pixels;
        }
        if (out.preview.size() != n * 4) out.preview = opaque_preview(rgb);
      }
      out.bytes = std::move(*file);
      out.extension = "jpg";
      return out;
    }
    case codecs::WebFormat::Wbmp:
    // An unknown format is written as WBMP too, so the error after the switch is left for values
    // outside the enumeration.
    case codecs::WebFormat::Unknown: {
      std::vector<float> grey(n);
      for (size_t k = 0; k < n; ++k) {
        const float* px = at(k);
        // The weights add up to 1, so white stays 1, while pure red becomes 0.299.
        grey[k] = 0.299f * over_matte(px, 0) + 0.587f * over_matte(px, 1) + 0.114f * over_matte(px, 2);
      }
      // Methods 0 and 1 stand for no dithering and the pattern; diffusion and noise both use
      // method 2.
      const int method = settings.dither == codecs::WebDither::None      ? 0
                         : settings.dither == codecs::WebDither::Pattern ? 1
                                                                         : 2;
      algo::dither_to_palette(grey, width, method);
      std::vector<uint8_t> bits(n);
      // Read from the buffer that the dithering changed in place. Exactly 0.5 falls to black.
      for (size_t k = 0; k < n; ++k) bits[k] = grey[k] > 0.5f ? 1 : 0;
      if (preview) {
        out.preview.resize(n * 4);
        for (size_t k = 0; k < n; ++k) {
          const uint8_t v = bits[k] ? 255 : 0;
          out.preview[4 * k] = out.preview[4 * k + 1] = out.preview[4 * k + 2] = v;
          out.preview[4 * k + 3] = 255;
        }
      }
      auto file = codecs::encode_wbmp(width, height, bits);
      if (!file) return base::unexpected(codec_failure(file.error()));
      out.bytes = std::move(*file);
      out.colors = 2;
      out.extension = "wbmp";
      return out;
    }
  }
  return base::unexpected(CommandError::failed("unknown web format"));
}

}  // namespace qv::edit
