// Colour transforms between two profiles: the simplified stage list and a faster equivalent of it (a
// matrix/shaper, a resampled lookup table, or nothing), with the per-channel tables the pixel
// conversions index. Built once, then shared read-only by any number of threads.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

#include "base/expected.hpp"
#include "cms/clut.hpp"
#include "cms/curve.hpp"
#include "cms/error.hpp"
#include "cms/pipeline.hpp"
#include "cms/profile.hpp"

namespace qv::cms {

struct FloatPlan;

struct TransformOptions {
  bool black_point_compensation = false;
  bool precise_float = false;  // float conversions run the whole pipeline instead of the fast path
  RenderingIntent intent = RenderingIntent::RelativeColorimetric;

  // The packed word callers pass: byte 0 compensation, byte 1 precise_float, byte 2 the intent
  // (0x10101: relative colorimetric, compensation on, precise_float on). Intent numbers above 3 read as
  // relative colorimetric.
  static TransformOptions from_word(uint32_t word);
  uint32_t word() const;
  bool operator==(const TransformOptions&) const = default;
};

// 8-bit lookups into a resampled table: the offset (in samples) of the cell's lower node along one
// input and the fraction towards the next node.
struct ByteIndex {
  uint32_t offset = 0;
  float weight = 0;
};

// Matrix/shaper fast path: input curves as 256- and 4097-entry tables, then an f32 matrix. No curves or
// no matrix means values pass that step unchanged.
using ShaperMatrix = ShaperTables;
struct FullPipeline {};
using FastPath = std::variant<ShaperMatrix, ClutTable, FullPipeline>;

inline constexpr size_t kOutputTableSize = 4096;

class Transform {
 public:
  Pipeline pipeline;  // simplified, kept whole (output curves included)
  // Only for a Clut fast path with 2 or more inputs: 256 entries per input, in input order.
  std::vector<std::vector<ByteIndex>> byte_index_tables;
  // One 4096-entry table per output, sampled at (j/4095)^4, when the pipeline ends in inverse curves.
  std::optional<std::vector<std::vector<float>>> output_tables;
  FastPath fast_path = FullPipeline{};
  // The pipeline compiled for block evaluation of float pixels (precise_float and FullPipeline); none
  // in a Transform put together by hand, which then evaluates the pipeline per pixel.
  std::shared_ptr<const FloatPlan> float_plan;
  uint64_t inputs = 0;
  uint64_t outputs = 0;
  TransformOptions options;
};

using TransformRef = std::shared_ptr<const Transform>;

// Lookup tables with more inputs than this are interpolated over 2^inputs corners for every pixel and
// never resampled (a 15-input table costs milliseconds per pixel, hours per photograph): transforms
// through them are refused before any pixel is converted.
inline constexpr uint64_t kMaxConvertedClutInputs = 8;

// Builds the stage list between the profiles, the fast path and, except for absolute colorimetric
// intent, forces the source white's node to the destination white. Errors of the pipeline builder are
// returned unchanged; a lookup table with more than kMaxConvertedClutInputs inputs is Unsupported.
base::expected<TransformRef, IccError> create_transform(const Profile& source, const Profile& destination,
                                                        TransformOptions options);

// Soft proof: source -> proof (caller's intent and compensation), clamp, proof -> destination
// (absolute colorimetric with paper simulation, else relative colorimetric with compensation).
base::expected<TransformRef, IccError> create_proof_transform(const Profile& source, const Profile& proof,
                                                              const Profile& destination,
                                                              RenderingIntent intent,
                                                              bool black_point_compensation,
                                                              bool simulate_paper_white);

// Simplifies the pipeline and derives the fast path and tables from it.
Transform build_fast_path(Pipeline pipeline, TransformOptions options);

// Device values of white in a colour space (Lab, Rgb, Gray, Cmyk, Cmy); none for the others. For Lab
// this is the standard encoding's white: the white-node fix-up asks a Lab profile with its own tables
// where its white is.
std::optional<std::vector<float>> device_white(IccColorSpace space);

}  // namespace qv::cms
