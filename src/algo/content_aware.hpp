// Content-aware fill: the hole of an image replaced by texture the patch inpainter synthesises from the
// sampling area, widened by mirrored, rotated and rescaled copies of it laid side by side in one atlas,
// then pulled towards the colours around the hole.
//
// Images are interleaved f32 (0..1), row-major; masks one byte per pixel, 1 = in the hole / in the
// sampling area.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "algo/inpaint.hpp"

namespace qv::algo {

struct ContentAwareFillOptions {
  std::vector<float> rotation_angles;  // degrees
  uint64_t seed = 0;
  float color_adaptation = 0;  // 0 or less: off
  bool scale = false;          // copies at 0.8 and 1.25
  bool mirror = false;         // a horizontally mirrored copy
};

// One transformed copy of the image; zero and invalid where its bilinear footprint leaves the allowed
// pixels.
struct SourceVariant {
  std::vector<float> pixels;
  std::vector<uint8_t> valid;
  uint32_t width = 0, height = 0;
};

// "low" -10, 10; "medium" -20, 20; "high" -35, 35; "full" 90, 180, 270; nothing for any other text.
std::vector<float> rotation_adaptation_angles(std::string_view level);

SourceVariant make_source_variant(std::span<const float> image, std::span<const uint8_t> allowed, uint32_t width,
                                  uint32_t height, uint32_t channels, float angle, float scale, bool mirror);

// The copies the options ask for, in the order mirror, each rotation angle in turn, 0.8, 1.25.
std::vector<SourceVariant> make_source_variants(std::span<const float> image, std::span<const uint8_t> allowed,
                                                uint32_t width, uint32_t height, uint32_t channels,
                                                const ContentAwareFillOptions& options);

// What the inpainter searches: the image at the top left, then an 8-pixel gap and the variants stacked
// downwards 8 rows apart, in their order. Mask 1 = not a source (the hole, outside the sampling area,
// invalid variant pixels and every gap).
struct SourceAtlas {
  size_t width = 0, height = 0;
  std::vector<float> pixels;
  std::vector<uint8_t> mask;
};
SourceAtlas build_source_atlas(std::span<const float> image, std::span<const uint8_t> allowed, uint32_t width,
                               uint32_t height, uint32_t channels, std::span<const SourceVariant> variants);

// A moving average of 2r + 1 samples along rows or columns, ends repeated, sums times 1 / (2r + 1).
std::vector<float> box_blur_axis(uint32_t width, uint32_t height, uint32_t radius, uint32_t channels,
                                 std::span<const float> values, bool horizontal);

// Moves the hole pixels of `filled` by (membrane fill - local mean of the fill) x strength; true when
// cancelled.
bool adapt_fill_colors(uint32_t width, uint32_t height, uint32_t channels, std::span<const float> image,
                       std::span<const uint8_t> hole, std::vector<float>& filled, float strength,
                       const InpaintHooks& hooks);

// The whole image with the hole filled and every other pixel unchanged; the membrane fill when no
// source patch exists; nothing once cancelled.
std::optional<std::vector<float>> content_aware_fill(uint32_t width, uint32_t height, uint32_t channels,
                                                     std::span<const float> image, std::span<const uint8_t> hole,
                                                     std::span<const uint8_t> sampling,
                                                     const ContentAwareFillOptions& options,
                                                     const InpaintHooks& hooks);

}  // namespace qv::algo
