// Layer pixels and masks as encoded PSD channels. The walk only decides formats and bounds; the pixels
// of every record are read, split and compressed afterwards, all records and all their planes at once
// on the task pool, so a file of many small layers keeps every core busy as well as one large layer.
#include <tbb/parallel_for.h>

#include <cmath>

#include "base/fault.hpp"
#include "color/display_convert.hpp"
#include "doc/text_style_json.hpp"
#include "io/psd_export.hpp"
#include "io/psd_planes.hpp"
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

// The planes of a content rectangle, colour planes first; nothing when it cannot be read.
std::optional<std::vector<Plane>> read_planes(const PendingPixels& px, size_t channels, bool lab16,
                                              std::span<const uint8_t> invert) {
  auto raw = raster::read_region_raw(px.surface, px.bounds);
  if (!raw) return std::nullopt;
  if (lab16) scale_lab16_ab(*raw, channels - 1);
  return split_planes(*raw, channels, px.surface.format.sample, invert);
}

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
    std::vector<uint8_t> invert(n + 1, state.cmyk ? 1 : 0);
    invert[n] = 0;
    const bool lab16 = state.layer_format.mode == raster::ColorMode::Lab && sample == raster::SampleType::U16;
    if (auto planes = read_planes(*p.pixels, n + 1, lab16, invert)) {
      std::vector<ChannelJob> jobs;
      jobs.push_back({-1, std::move((*planes)[n])});
      for (size_t i = 0; i < n; ++i) jobs.push_back({int16_t(i), std::move((*planes)[i])});
      out.colour = encode_channels_parallel(std::move(jobs), sample, state.psb, uint64_t(p.pixels->bounds.width()),
                                            uint64_t(p.pixels->bounds.height()));
    } else {
      out.unreadable = true;
    }
  }
  if (out.colour.empty()) out.colour = empty_channels(state);
  if (p.mask) {
    const auto& m = *p.mask;
    std::optional<Plane> plane;
    if (!m.bounds.empty()) {
      const uint8_t no_invert[1] = {0};
      if (auto planes = read_planes(m, 1, false, no_invert)) plane = std::move(planes->front());
    }
    if (plane)
      out.mask = encode_channel(sample, state.psb, -2, *plane, uint64_t(m.bounds.width()),
                                uint64_t(m.bounds.height()));
    else
      out.mask = encode_channel(sample, state.psb, -2, {}, 0, 0);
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
    state.notes.push_back("layer \"" + name + "\": pixels converted from " + doc::pixel_format_text(surface.format) +
                          " to " + doc::pixel_format_text(state.layer_format));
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
