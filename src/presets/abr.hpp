// Brush files: the record layout of versions 1 and 2 (computed and sampled brushes in one list) and the
// section layout of versions 6 to 10 (sampled tips, brush-setting descriptors and patterns in "8BIM"
// sections). The reader is tolerant: a damaged brush, tip or section becomes a note and the rest is read.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "psd/descriptor.hpp"
#include "psd/patterns.hpp"
#include "psd/stream.hpp"

namespace qv::presets {

// One decoded brush sample: height rows of width samples, 1 byte each at depth 8, 2 bytes big-endian at 16.
struct AbrSample {
  std::string id;  // versions 6 to 10; empty for the samples of version 1 and 2 brushes
  std::vector<uint8_t> pixels;
  uint32_t width = 0;
  uint32_t height = 0;
  uint16_t depth = 8;
  friend bool operator==(const AbrSample&, const AbrSample&) = default;
};

struct AbrComputed {
  uint16_t diameter = 0;
  uint16_t roundness = 0;
  int16_t angle = 0;
  uint16_t hardness = 0;
  friend bool operator==(const AbrComputed&, const AbrComputed&) = default;
};

// One brush of a version 1 or 2 file.
struct AbrBrush {
  std::string name;  // version 2 sampled brushes only
  uint16_t spacing = 0;
  bool antialias = true;  // always true for computed brushes
  std::variant<AbrComputed, AbrSample> shape;
  friend bool operator==(const AbrBrush&, const AbrBrush&) = default;
};

struct AbrFile {
  std::vector<AbrBrush> brushes;                   // versions 1 and 2, in file order
  std::vector<AbrSample> tips;                     // the "samp" sections, in file order
  std::vector<psd::PsdPattern> patterns;           // the "patt" sections
  std::vector<psd::Descriptor> brush_descriptors;  // the elements of the "desc" sections' "Brsh" lists
  std::vector<std::string> notes;                  // one per skipped or damaged part, in the order met
  uint16_t version = 0;
};

inline constexpr uint32_t MAX_EDGE = 8192;
inline constexpr uint64_t MAX_TOTAL_BYTES = 536870912;  // decoded sample bytes of one file
inline constexpr uint32_t kMaxAbrNameUnits = 4096;
inline constexpr size_t kMaxAbrTips = 20000;
inline constexpr size_t kMaxAbrBrushListElements = 20000;

// The file, with `budget` decoded sample bytes to spend over all its samples.
psd::PsdResult<AbrFile> read_abr(std::span<const uint8_t> bytes, uint64_t budget = MAX_TOTAL_BYTES);

// One sample from the cursor standing at its header; its data run to the end of the cursor's bytes. The
// sample's decoded size is taken from `budget` once accepted, whether or not the data then decode.
psd::PsdResult<AbrSample> read_abr_sample(psd::PsdCursor& c, std::string id, uint64_t& budget);

// The pixel bytes as floats in 0..1 in their order: big-endian 16-bit samples / 65535 at depth 16 (an
// odd last byte ignored), each byte / 255 otherwise.
std::vector<float> abr_sample_to_floats(const AbrSample& sample);

}  // namespace qv::presets
