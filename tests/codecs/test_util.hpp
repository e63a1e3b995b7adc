// Small helpers shared by the codec tests: images from sample lists and byte-string literals.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "codecs/image/codec.hpp"
#include "codecs/image/decoded_image.hpp"

namespace qv::codecs::test {

// Supplies the codec tests with input bytes, images and comparable error text. bytes and lit turn
// literals into file contents, make_u8 and pattern_image wrap pixel bytes through
// new_decoded_image, and err_text gives one string for a bare error or a result. The image
// builders dereference what new_decoded_image returns, so the size, layout and pixel bytes passed
// in must agree.
inline std::vector<uint8_t> read_all(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// A plain literal is measured up to its first NUL, so contents with NULs inside need lit instead.
inline std::vector<uint8_t> bytes(std::string_view s) { return {s.begin(), s.end()}; }
// Literal with embedded NULs: every byte but the terminator.
template <size_t N>
std::vector<uint8_t> lit(const char (&s)[N]) {
  return {s, s + N - 1};
}

inline DecodedImage make_u8(uint32_t w, uint32_t h, ImageColorType c, std::vector<uint8_t> px) {
  auto img = new_decoded_image(w, h, c, ImageSampleType::U8, std::move(px));
  EXPECT_TRUE(img.has_value());
  return *img;
}

// Deterministic pattern image of any layout.
inline DecodedImage pattern_image(uint32_t w, uint32_t h, ImageColorType c, ImageSampleType s,
                                  uint32_t seed = 1) {
  std::vector<uint8_t> px(size_t{w} * h * bytes_per_pixel(c, s));
  // Unsigned arithmetic wraps by definition, so the same arguments give the same bytes on each
  // run.
  uint32_t x = seed * 2654435761u + 12345;
  if (s == ImageSampleType::F32 || s == ImageSampleType::F16) {
    const size_t n = px.size() / bytes_per_sample(s);
    for (size_t i = 0; i < n; ++i) {
      x = x * 1664525u + 1013904223u;
      // Sixteen bits over 65535 give a finite value from 0 to 1.
      const float f = static_cast<float>((x >> 8) & 0xFFFF) / 65535.0f;
      if (s == ImageSampleType::F32) {
        std::memcpy(px.data() + i * 4, &f, 4);
      } else {
        const uint16_t hb = static_cast<uint16_t>(0x3800 + ((x >> 8) & 0x3FF));  // 0.5 .. 1.0
        std::memcpy(px.data() + i * 2, &hb, 2);
      }
    }
  } else {
    for (auto& b : px) {
      x = x * 1664525u + 1013904223u;
      // The top byte is taken because the low bits of such a generator repeat after short periods.
      b = static_cast<uint8_t>(x >> 24);
    }
  }
  auto img = new_decoded_image(w, h, c, s, std::move(px));
  EXPECT_TRUE(img.has_value());
  return *img;
}

inline std::string err_text(const CodecError& e) { return fmt_codec_error(e); }

template <typename T>
std::string err_text(const CodecResult<T>& r) {
  return r ? std::string("<ok>") : fmt_codec_error(r.error());
}

}  // namespace qv::codecs::test
