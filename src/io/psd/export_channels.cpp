// Layer pixels and masks as encoded PSD channels. The walk only decides formats and bounds; the pixels
// of every record are read, split and compressed afterwards, all records and all their planes at once
// on the task pool, so a file of many small layers keeps every core busy as well as one large layer.
#include <tbb/parallel_for.h>

#include <atomic>
#include <cmath>

#include "base/fault.hpp"
#include "color/display_convert.hpp"
#include "doc/text_style_json.hpp"
#include "io/psd/export.hpp"
#include "io/psd/planes.hpp"
#include "psd/compression.hpp"

namespace qv::io {

namespace {

uint16_t bits_of(raster::SampleType sample) {
  return uint16_t(8 * raster::bytes_per_sample(sample));
}

geom::Rect empty_rect() { return {0, 0, 0, 0}; }

// The surface itself when it is already in `format` (the copy shares its tiles), else a converted copy.
raster::Surface in_format(const raster::Surface& surface, raster::PixelFormat format) {
  if (surface.format == format) return surface;
  return color::convert_surface_format(surface, format);
}

}  // namespace

std::optional<std::vector<Plane>> read_pixel_planes(const PendingPixels& px, const geom::Rect& rect, size_t channels,
                                              bool lab16, std::span<const uint8_t> invert) {
  auto raw = raster::read_region_raw(px.surface, rect);
  if (!raw) return std::nullopt;
  if (lab16) scale_lab16_ab(*raw, channels - 1);
  return split_planes(*raw, channels, px.surface.format.sample, invert);
}

namespace {

// RLE channels of a content rectangle read 256 rows at a time, so a layer is never held whole,
// interleaved or planar: only its encoded rows grow. Nothing when a row does not fit its count field
// or the pixels cannot be read; the caller then takes the whole-plane road with its raw fallback.
std::optional<std::vector<std::vector<uint8_t>>> rle_by_bands(const PendingPixels& px, size_t channels, bool lab16,
                                                              std::span<const uint8_t> invert, bool psb) {
  const auto& b = px.bounds;
  const uint64_t rows = uint64_t(b.height()), count_size = psb ? 4 : 2;
  const uint64_t row_bytes = uint64_t(b.width()) * raster::bytes_per_sample(px.surface.format.sample);
  std::vector<std::vector<uint8_t>> out(channels, std::vector<uint8_t>(rows * count_size, 0));
  // Room for the worst case up front: pages never written cost no memory, and the rows never move.
  for (auto& o : out) o.reserve(o.size() + rows * (row_bytes + row_bytes / 128 + 2));
  std::atomic<bool> too_long{false};
  for (int64_t y0 = b.y0; y0 < b.y1; y0 += 256) {
    const geom::Rect band{b.x0, int32_t(y0), b.x1, int32_t(std::min<int64_t>(y0 + 256, b.y1))};
    auto planes = read_pixel_planes(px, band, channels, lab16, invert);
    if (!planes) return std::nullopt;
    tbb::parallel_for(size_t{0}, channels, [&](size_t c) {
      for (int64_t r = 0; r < band.height(); ++r) {
        const size_t before = out[c].size();
        psd::packbits_encode_row(std::span<const uint8_t>((*planes)[c]).subspan(size_t(r) * row_bytes, row_bytes),
                                 out[c]);
        const uint64_t n = out[c].size() - before;
        if (!psb && n > 65535) too_long = true;
        uint8_t* slot = out[c].data() + (uint64_t(y0 - b.y0) + uint64_t(r)) * count_size;
        for (uint64_t k = 0; k < count_size; ++k) slot[k] = uint8_t(n >> (8 * (count_size - 1 - k)));
      }
    });
    if (too_long) return std::nullopt;
  }
  // The unused worst-case room stays: pages never written take no memory, and pages the allocator had
  // used before were resident already. Shrinking would copy every channel into fresh pages.
  return out;
}

}  // namespace

std::optional<std::vector<psd::ChannelData>> encode_pixels_rect(const ExportState& state, const PendingPixels& px,
                                                         std::span<const int16_t> ids, bool lab16,
                                                         std::span<const uint8_t> invert) {
  const auto sample = state.layer_format.sample;
  const size_t channels = ids.size();
  std::vector<psd::ChannelData> out;
  if (sample != raster::SampleType::F32)
    if (auto rle = rle_by_bands(px, channels, lab16, invert, state.psb)) {
      for (size_t i = 0; i < channels; ++i)
        out.push_back({ids[i], psd::Compression::of(psd::CompressionKind::Rle), psd::PsdBytes(std::move((*rle)[i]))});
      return out;
    }
  auto planes = read_pixel_planes(px, px.bounds, channels, lab16, invert);
  if (!planes) return std::nullopt;
  std::vector<ChannelJob> jobs;
  for (size_t i = 0; i < channels; ++i) jobs.push_back({ids[i], std::move((*planes)[i])});
  return encode_channels_parallel(std::move(jobs), sample, state.psb, uint64_t(px.bounds.width()),
                                  uint64_t(px.bounds.height()));
}

namespace {

struct EncodedRecord {
  std::vector<psd::ChannelData> colour;
  std::optional<psd::ChannelData> mask;
  bool unreadable = false;
};

EncodedRecord encode_pending(const ExportState& state, const PendingChannels& p) {
  EncodedRecord out;
  const auto sample = state.layer_format.sample;
  if (p.pixels && !p.pixels->bounds.empty()) {
    const size_t n = size_t(state.colors);
    // Planes come out of the pixels in sample order (colour, then alpha); the record lists alpha first.
    std::vector<int16_t> ids;
    for (size_t i = 0; i < n; ++i) ids.push_back(int16_t(i));
    ids.push_back(-1);
    std::vector<uint8_t> invert(n + 1, state.cmyk ? 1 : 0);
    invert[n] = 0;
    const bool lab16 = state.layer_format.mode == raster::ColorMode::Lab && sample == raster::SampleType::U16;
    if (auto channels = encode_pixels_rect(state, *p.pixels, ids, lab16, invert)) {
      out.colour.push_back(std::move(channels->back()));
      channels->pop_back();
      for (auto& c : *channels) out.colour.push_back(std::move(c));
    } else {
      out.unreadable = true;
    }
  }
  if (out.colour.empty()) out.colour = empty_channels(state);
  if (p.mask) {
    const int16_t mask_id[1] = {-2};
    const uint8_t no_invert[1] = {0};
    std::optional<std::vector<psd::ChannelData>> mask;
    if (!p.mask->bounds.empty()) mask = encode_pixels_rect(state, *p.mask, mask_id, false, no_invert);
    out.mask = mask ? std::move(mask->front()) : encode_channel(sample, state.psb, -2, {}, 0, 0);
  }
  return out;
}

}  // namespace

psd::ChannelData encode_channel(raster::SampleType sample, bool psb, int16_t id, std::span<const uint8_t> plane,
                                uint64_t width, uint64_t height) {
  const uint64_t bps = raster::bytes_per_sample(sample);
  // Callers cut planes from the rectangle they pass; another length means the caller is wrong, and
  // storing it would write a channel no reader can place.
  QV_ASSERT(width == 0 || height <= UINT64_MAX / width / bps, "channel plane size overflows");
  QV_ASSERT(plane.size() == width * height * bps, "channel plane length does not match its rectangle");
  const psd::ChannelLayout layout{1, width, height, bits_of(sample), psb};
  const auto kind = sample == raster::SampleType::F32 ? psd::CompressionKind::ZipPrediction : psd::CompressionKind::Rle;
  const auto preferred = psd::Compression::of(kind);
  if (auto bytes = psd::encode_channel_data(preferred, plane, layout))
    return {id, preferred, psd::PsdBytes(std::move(*bytes))};
  const auto raw = psd::Compression::of(psd::CompressionKind::Raw);
  if (auto bytes = psd::encode_channel_data(raw, plane, layout)) return {id, raw, psd::PsdBytes(std::move(*bytes))};
  return {id, raw, psd::PsdBytes(std::vector<uint8_t>(plane.begin(), plane.end()))};
}

std::vector<psd::ChannelData> empty_channels(const ExportState& state) {
  std::vector<psd::ChannelData> out;
  if (state.colors < 0) return out;
  for (int16_t id = -1; id < state.colors; ++id)
    out.push_back(encode_channel(state.layer_format.sample, state.psb, id, {}, 0, 0));
  return out;
}

std::vector<psd::ChannelData> encode_channels_parallel(std::vector<ChannelJob> jobs, raster::SampleType sample,
                                                       bool psb, uint64_t width, uint64_t height) {
  std::vector<psd::ChannelData> out(jobs.size());
  tbb::parallel_for(size_t{0}, jobs.size(), [&](size_t i) {
    out[i] = encode_channel(sample, psb, jobs[i].id, jobs[i].plane, width, height);
    // The plane is done with as soon as it is encoded.
    std::vector<uint8_t>().swap(jobs[i].plane);
  });
  return out;
}

void scale_lab16_ab(std::span<uint8_t> pixels, size_t colors) {
  if (colors < 3) return;
  const size_t stride = (colors + 1) * 2;
  for (size_t at = 0; at + stride <= pixels.size(); at += stride)
    for (size_t c : {size_t{1}, size_t{2}}) {
      uint8_t* s = pixels.data() + at + 2 * c;
      const double v = double(uint16_t(s[0] | (s[1] << 8))) * 0.9961089494163424;
      const auto r = uint16_t(std::clamp(std::round(v), 0.0, 65535.0));
      s[0] = uint8_t(r & 0xFF);
      s[1] = uint8_t(r >> 8);
    }
}

PendingPixels prepare_layer_pixels(ExportState& state, const std::string& name, const raster::Surface& surface) {
  if (surface.format != state.layer_format)
    state.notes.push_back("layer \"" + name + "\": pixels converted from " + raster::pixel_format_text(surface.format) +
                          " to " + raster::pixel_format_text(state.layer_format));
  PendingPixels px{in_format(surface, state.layer_format), {}};
  px.bounds = raster::surface_content_bounds(px.surface);
  if (px.bounds.empty()) px.bounds = empty_rect();
  return px;
}

std::pair<PendingPixels, float> prepare_mask_pixels(const ExportState& state, const raster::Surface& surface) {
  PendingPixels px{in_format(surface, state.mask_format), {}};
  const float d = raster::default_pixel_values(px.surface).front();
  px.bounds = raster::surface_content_bounds(px.surface);
  if (px.bounds.empty()) px.bounds = empty_rect();
  return {std::move(px), d};
}

std::optional<LayerChannels> encode_layer_channels(ExportState& state, const std::string& name,
                                                   const raster::Surface& surface) {
  PendingChannels p;
  p.pixels = prepare_layer_pixels(state, name, surface);
  if (p.pixels->bounds.empty()) return std::nullopt;
  return LayerChannels{encode_pending(state, p).colour, p.pixels->bounds};
}

void encode_pending_channels(ExportState& state) {
  std::vector<EncodedRecord> done(state.pending.size());
  tbb::parallel_for(size_t{0}, state.pending.size(), [&](size_t i) {
    done[i] = encode_pending(state, state.pending[i]);
    // Release the record's surface copies as soon as its channels exist.
    state.pending[i].pixels.reset();
    state.pending[i].mask.reset();
  });
  for (size_t i = 0; i < done.size(); ++i) {
    auto& record = state.records[state.pending[i].record];
    if (done[i].unreadable) {
      // The content rectangle was too large to read at once: the record stays, empty.
      record.rect = {};
      state.notes.push_back("layer \"" + legacy_name(std::string(record.name.span().begin(), record.name.span().end())) +
                            "\": pixels too large to write; written empty");
    }
    record.channels = std::move(done[i].colour);
    if (done[i].mask) record.channels.push_back(std::move(*done[i].mask));
  }
  state.pending.clear();
}

}  // namespace qv::io
