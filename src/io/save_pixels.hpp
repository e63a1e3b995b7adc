// Composited straight-alpha RGBA floats to the samples a file stores: the big-endian channel planes of a
// PSD image and the interleaved little-endian samples of a flat picture; the transparency test of one
// tile cell of a surface; and two small filters the exporters apply on their way out.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "color/display_transform.hpp"
#include "geom/geom.hpp"
#include "raster/surface.hpp"

namespace qv::io {

// How one plane or flat sample is stored: 8-bit, 16-bit, 32-bit float.
enum class SampleCode : uint8_t { U8 = 0, U16 = 1, F32 = 3 };

struct PlaneSettings {
  raster::PixelFormat format;  // colour mode; alpha is always written as the last plane
  raster::SampleType sample = raster::SampleType::U8;
  uint32_t colours = 3;                    // colour channels of the mode
  std::array<float, 4> background{};       // the mode's values of the colour flattened under
  bool flatten = false;
  bool invert = false;                     // CMYK planes store 1 - ink
  bool lab16 = false;                      // a and b scaled by 256/257 in 16-bit Lab
  color::DisplayTransformRef cmyk;         // the document's CMYK transform, for the workers' threads
};

struct ChannelPlanes {
  size_t start = 0;
  std::vector<std::vector<uint8_t>> planes;  // colours, then alpha
};

// Pixels [start, end) of `rgba` (4 floats each) as colours + 1 big-endian planes.
ChannelPlanes encode_channel_planes(size_t start, size_t end, const PlaneSettings& settings,
                                    std::span<const float> rgba);
// The same with the settings' CMYK transform installed on the calling thread for the call.
ChannelPlanes encode_channel_planes_in_context(size_t start, size_t end, const PlaneSettings& settings,
                                               std::span<const float> rgba);

// Appends one little-endian sample: NaN is 0; integers clamp to 0..1 and round halves away from zero.
void push_sample(SampleCode code, std::vector<uint8_t>& out, float value);

// Pixels [start, end) of `rgba` interleaved: grey (0.299 R + 0.587 G + 0.114 B) or R, G, B, then A.
std::vector<uint8_t> encode_interleaved_pixels(size_t start, size_t end, SampleCode code, bool grey,
                                               std::span<const float> rgba);

// Whether the 256-pixel cell (row, column) of `surface`, clipped to `view`, holds an alpha below 1; a
// cell without a stored tile answers from the default pixel. A surface without alpha is opaque.
bool cell_has_transparency(const raster::Surface& surface, const geom::Rect& view, int32_t row, int32_t column);

// Notes a rewritten flattened export keeps.
bool note_lacks_flattened(std::string_view note);

// Which linked-file records a PSD export writes: every one while the filter is off, else those named.
struct LinkedFileFilter {
  bool prune = false;
  std::set<std::string, std::less<>> keep;
};
bool keep_linked_file_record(const LinkedFileFilter& filter, std::string_view id);

}  // namespace qv::io
