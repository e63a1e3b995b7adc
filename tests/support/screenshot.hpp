// A screenshot the window wrote beneath its write root (`dir`/files), decoded; an empty image, with
// a failure noted, when it is missing or does not decode.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <vector>

#include "base/os.hpp"
#include "codecs/image/codec.hpp"
#include "support/temp_dir.hpp"

namespace qv::test {

// A picture file (a screenshot, a grab of the X screen) decoded; an empty image when it is missing or
// does not decode.
inline codecs::DecodedImage read_picture(const std::filesystem::path& file) {
  auto bytes = base::read_regular_file(file.string(), uint64_t{64} << 20);
  if (!bytes) return {};
  auto image = codecs::decode_image_bytes(*bytes);
  return image ? std::move(*image) : codecs::DecodedImage{};
}

inline codecs::DecodedImage read_screenshot(const TempDir& dir, const char* name) {
  auto bytes = base::read_regular_file((dir.path / "files" / name).string(), uint64_t{64} << 20);
  EXPECT_TRUE(bytes) << name;
  auto image = codecs::decode_image_bytes(bytes ? *bytes : std::vector<uint8_t>{});
  EXPECT_TRUE(image) << name;
  return image ? std::move(*image) : codecs::DecodedImage{};
}

// The colour of an RGBA PNG file's pixel at (x, y) points, or nothing when the file does not decode
// as RGBA or the point lies outside it.
inline std::optional<std::array<uint8_t, 3>> screenshot_pixel(const std::filesystem::path& file, double x, double y,
                                                               double pixels_per_point) {
  auto bytes = base::read_regular_file(file.string(), uint64_t{64} << 20);
  if (!bytes) return std::nullopt;
  auto image = codecs::decode_image_bytes(*bytes);
  if (!image || image->pixel_bytes() != 4) return std::nullopt;
  const double px = x * pixels_per_point, py = y * pixels_per_point;
  if (!(px >= 0 && py >= 0 && px < image->width && py < image->height)) return std::nullopt;
  const uint8_t* p = image->pixels.data() + (size_t(py) * image->width + size_t(px)) * 4;
  return std::array<uint8_t, 3>{p[0], p[1], p[2]};
}

// The mean of the red, green and blue bytes of the decoded screenshot's pixel at a point; -1 outside it.
inline double screenshot_brightness(const codecs::DecodedImage& image, double x, double y, double scale) {
  const size_t px = image.pixel_bytes();
  if (!(x >= 0 && y >= 0) || px < 3) return -1;
  const size_t at = size_t(y * scale) * image.row_bytes() + size_t(x * scale) * px;
  if (at + 2 >= image.pixels.size()) return -1;
  return (image.pixels[at] + image.pixels[at + 1] + image.pixels[at + 2]) / 3.0;
}

// Whether any pixel inside the rectangle [x0, y0, x1, y1] (points, scaled by `ppp`) differs in red,
// green or blue between two screenshots of the same size.
inline bool pixels_differ(const codecs::DecodedImage& a, const codecs::DecodedImage& b, const nlohmann::json& rect,
                          double ppp) {
  if (a.width != b.width || a.height != b.height || !rect.is_array() || rect.size() != 4) return false;
  const auto at = [&](size_t i, uint32_t limit) {
    return static_cast<uint32_t>(std::clamp(rect[i].get<double>() * ppp, 0.0, static_cast<double>(limit)));
  };
  for (uint32_t y = at(1, a.height); y < at(3, a.height); ++y)
    for (uint32_t x = at(0, a.width); x < at(2, a.width); ++x) {
      const size_t o = y * a.row_bytes() + size_t{x} * a.pixel_bytes();
      if (!std::equal(a.pixels.begin() + o, a.pixels.begin() + o + 3, b.pixels.begin() + o)) return true;
    }
  return false;
}

}  // namespace qv::test
