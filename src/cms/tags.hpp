// Readers of single ICC tags: XYZ values, tone curves, lookup-table pipelines and texts. Every read is
// bounded by the tag's size; nothing from the file is trusted.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "base/expected.hpp"
#include "cms/curve.hpp"
#include "cms/error.hpp"
#include "cms/pipeline.hpp"

namespace qv::cms {

struct XyzValue {
  double x = 0, y = 0, z = 0;
  bool operator==(const XyzValue&) const = default;
};

// The stages of an A2Bn or B2An tag with its declared channel counts and the tag type it came from.
struct LutPipeline {
  enum : uint8_t { kLut8 = 0, kLut16 = 1, kLutAB = 2 };
  std::vector<Stage> stages;
  uint64_t inputs = 0;    // 1..15
  uint64_t outputs = 0;   // 1..15
  uint8_t kind = kLutAB;  // 1 (lut16) selects the legacy 16-bit Lab encoding of the PCS side

  bool operator==(const LutPipeline&) const = default;
};

struct TagEntry {
  uint64_t offset = 0;
  uint32_t signature = 0;
  uint64_t size = 0;
};

enum class LutDirection : uint8_t { DeviceToPcs, PcsToDevice };

// Caps on what one tag may make us allocate.
inline constexpr uint64_t kMaxCurveEntries = 0x100000;
inline constexpr uint64_t kMaxClutValues = 0x1000000;

// `data` is the profile cut to its effective length. A tag is the first entry with the signature; a
// range outside `data` gives Truncated.
base::expected<std::optional<std::span<const uint8_t>>, IccError> find_tag(std::span<const TagEntry> tags,
                                                                           std::span<const uint8_t> data,
                                                                           uint32_t signature);

base::expected<std::optional<XyzValue>, IccError> read_xyz_tag(std::span<const TagEntry> tags,
                                                               std::span<const uint8_t> data,
                                                               uint32_t signature);
base::expected<std::optional<ToneCurve>, IccError> read_curve_tag(std::span<const TagEntry> tags,
                                                                  std::span<const uint8_t> data,
                                                                  uint32_t signature);
base::expected<std::optional<LutPipeline>, IccError> read_lut_tag(std::span<const TagEntry> tags,
                                                                  std::span<const uint8_t> data,
                                                                  uint32_t signature, LutDirection direction);

// One XYZType element; `signature` names the tag in the error.
base::expected<XyzValue, IccError> read_xyz_data(std::span<const uint8_t> tag, uint32_t signature);
// One curve element ("curv" or "para") and the bytes it occupies.
base::expected<std::pair<ToneCurve, uint64_t>, IccError> read_curve_data(std::span<const uint8_t> bytes);
// A whole lookup tag ("mft1", "mft2", "mAB ", "mBA ").
base::expected<LutPipeline, IccError> read_lut_data(std::span<const uint8_t> tag, LutDirection direction);
// k curves from `offset` inside a lutAtoB/lutBtoA tag, each starting on a multiple of 4 after the last.
base::expected<std::vector<ToneCurve>, IccError> read_curve_set(std::span<const uint8_t> tag, uint64_t offset,
                                                                uint64_t count);

// The text of a desc, mluc or text tag; never fails (an unusable tag gives the empty text).
std::string read_text_tag(std::span<const uint8_t> tag);
// Bytes up to the first zero, as lossy UTF-8 with white space trimmed.
std::string read_ascii_text(std::span<const uint8_t> bytes);

// Big-endian field readers; the caller has checked the range.
inline uint16_t be16(const uint8_t* p) {
  return uint16_t((p[0] << 8) | p[1]);
}
inline uint32_t be32(const uint8_t* p) {
  return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}
inline double s15f16(const uint8_t* p) {
  return double(int32_t(be32(p))) / 65536.0;
}

}  // namespace qv::cms
