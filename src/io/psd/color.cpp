/*
 * Turns stored colour records into display RGB and channel display records into channel
 * properties, and writes the latter back. Both record readers meet in read_display_info_records,
 * which passes each record's first ten bytes through psd_color_to_color. Writing stores every
 * colour as RGB (space id 0), so a channel colour of another mode comes back as RGB.
 */
#include "io/psd/color.hpp"

#include <algorithm>
#include <cmath>

#include "psd/stream.hpp"

namespace qv::io {

namespace {

// Reads b[at] and b[at + 1] unchecked; callers pass a record cut to its full size.
uint16_t be16(std::span<const uint8_t> b, size_t at) {
  return uint16_t((uint16_t(b[at]) << 8) | b[at + 1]);
}

float clamp01(float v) {
  return std::clamp(v, 0.0f, 1.0f);
}

color::Color rgb_color(const color::Rgb& rgb) {
  return {raster::ColorMode::Rgb, {rgb[0], rgb[1], rgb[2], 0}, 1.0f};
}

}  // namespace

color::Color psd_color_to_color(uint16_t space, uint16_t c1, uint16_t c2, uint16_t c3, uint16_t c4) {
  switch (space) {
    case 2: {
      const auto ink = [](uint16_t v) { return 1.0f - float(v) / 65535.0f; };
      const color::Color cmyk{raster::ColorMode::Cmyk, {ink(c1), ink(c2), ink(c3), ink(c4)}, 1.0f};
      return rgb_color(color::color_to_rgb(cmyk));
    }
    case 7: {
      const float l = float(std::min<uint16_t>(c1, 10000)) / 10000.0f;
      // The cast restores the sign, then hundredths from -12800 to 12700 map to 0..1. A stored 0
      // gives 128/255, the neutral point.
      const float a = (float(int16_t(c2)) / 100.0f + 128.0f) / 255.0f;
      const float b = (float(int16_t(c3)) / 100.0f + 128.0f) / 255.0f;
      return rgb_color(color::color_to_rgb({raster::ColorMode::Lab, {l, a, b, 0}, 1.0f}));
    }
    case 8: {
      // Ink is turned into lightness: 2500 gives 0.75, and values above 10000 count as 10000,
      // which is black.
      const float g = 1.0f - float(std::min<uint16_t>(c1, 10000)) / 10000.0f;
      return rgb_color({g, g, g});
    }
    default:
      return rgb_color({float(c1) / 65535.0f, float(c2) / 65535.0f, float(c3) / 65535.0f});
  }
}

std::vector<uint8_t> write_display_info(std::span<const doc::Channel> channels) {
  psd::PsdWriter w;
  w.write_u32(1);
  for (const doc::Channel& ch : channels) {
    const bool spot = ch.spot.has_value();
    const color::Rgb rgb = color::color_to_rgb(spot ? ch.spot->color : ch.color);
    w.write_u16(0);
    // Clamping first keeps the rounded value within 16 bits; 0.5 is stored as 32768.
    for (const float v : rgb) w.write_u16(uint16_t(std::lround(clamp01(v) * 65535.0f)));
    w.write_u16(0);
    w.write_u16(uint16_t(std::lround(clamp01(spot ? ch.spot->solidity : ch.opacity) * 100.0f)));
    w.write_u8(spot ? 2 : ch.indicates == doc::ChannelIndicates::SelectedAreas ? 0 : 1);
    w.write_u8(0);
  }
  return std::move(w.bytes());
}

size_t read_display_info_records(std::span<const uint8_t> bytes, std::span<doc::Channel> channels) {
  const size_t n = std::min(bytes.size() / kPsdDisplayRecordSize, channels.size());
  for (size_t i = 0; i < n; ++i) {
    const auto r = bytes.subspan(i * kPsdDisplayRecordSize, kPsdDisplayRecordSize);
    const color::Color colour =
        psd_color_to_color(be16(r, 0), be16(r, 2), be16(r, 4), be16(r, 6), be16(r, 8));
    const float opacity = float(std::min<uint16_t>(be16(r, 10), 100)) / 100.0f;
    doc::Channel& ch = channels[i];
    // A spot record leaves the channel's own colour, opacity and indication as they were, since
    // its values go into ch.spot. The twelfth byte is the kind: 2 is spot, 0 selected areas, any
    // other value masked areas.
    if (r[12] == 2) {
      ch.spot = doc::SpotColor{colour, opacity};
    } else {
      ch.color = colour;
      ch.opacity = opacity;
      ch.indicates = r[12] == 0 ? doc::ChannelIndicates::SelectedAreas : doc::ChannelIndicates::MaskedAreas;
    }
  }
  return n;
}

size_t read_display_info(std::span<const uint8_t> bytes, std::span<doc::Channel> channels) {
  if (bytes.size() < 4) return 0;
  return read_display_info_records(bytes.subspan(4), channels);
}

std::array<float, 3> rgb255_to_unit(double r, double g, double b) {
  const auto unit = [](double v) { return float(std::clamp(v / 255.0, 0.0, 1.0)); };
  return {unit(r), unit(g), unit(b)};
}

}  // namespace qv::io
