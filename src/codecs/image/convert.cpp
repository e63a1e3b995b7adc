// Conversions between decoded-image layouts, on normalised single-precision values.
#include "codecs/image/convert.hpp"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#include <immintrin.h>
#endif

#include <bit>
#include <cmath>
#include <cstring>

#include "base/fault.hpp"

namespace qv::codecs {

namespace {
// Changes the colour type and sample type of images by reading samples as floats, mapping the
// colour model where needed, and writing them in the target type. convert_image takes shortcuts
// when less work is enough, and in_layout avoids even the copy when the image already fits. The
// half-float functions serve both the sample readers and outside callers, choosing processor
// instructions when available and bit arithmetic otherwise. Integer samples stand for 0 to 1,
// while float samples keep values outside that range.
enum class Model { Gray, Rgb, Cmyk };

Model model_of(ImageColorType c) {
  switch (c) {
    case ImageColorType::Gray:
    case ImageColorType::GrayA: return Model::Gray;
    case ImageColorType::Rgb:
    case ImageColorType::Rgba: return Model::Rgb;
    default: return Model::Cmyk;
  }
}

uint32_t color_channels(ImageColorType c) { return channel_count(c) - (has_alpha(c) ? 1 : 0); }

// True when the target is the source with alpha appended, so the colour bytes can be copied
// unchanged.
bool is_alpha_added(ImageColorType from, ImageColorType to) {
  return (from == ImageColorType::Gray && to == ImageColorType::GrayA) ||
         (from == ImageColorType::Rgb && to == ImageColorType::Rgba) ||
         (from == ImageColorType::Cmyk && to == ImageColorType::CmykA);
}

// Normalised value to an integer code: NaN gives 0, clamp, scale, round half away from zero.
template <uint32_t Max>
uint32_t quantize(float v) {
  // NaN has to be caught first: both clamp comparisons would be false for it, and converting it to
  // an integer is undefined. With Max 255, 0.5 scales to 127.5 and gives 128.
  if (std::isnan(v)) return 0;
  v = v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v);
  return static_cast<uint32_t>(std::round(v * static_cast<float>(Max)));
}

struct U8Table {
  float v[256];
  U8Table() {
    for (int i = 0; i < 256; ++i) v[i] = static_cast<float>(i) / 255.0f;
  }
};
const U8Table& u8_table() {
  static const U8Table t;
  return t;
}

// 16-bit samples are put together from bytes, low byte first, and floats are copied with memcpy,
// so p needs no alignment.
inline float read_sample(const uint8_t* p, ImageSampleType s) {
  switch (s) {
    case ImageSampleType::U8: return u8_table().v[*p];
    case ImageSampleType::U16: return static_cast<float>(p[0] | (p[1] << 8)) / 65535.0f;
    case ImageSampleType::F16: return half_to_float(static_cast<uint16_t>(p[0] | (p[1] << 8)));
    case ImageSampleType::F32: {
      float f;
      std::memcpy(&f, p, 4);
      return f;
    }
  }
  return 0.0f;
}

// Only the integer types clamp; F16 and F32 keep negative values and values above 1.
inline void write_sample(uint8_t* p, float v, ImageSampleType s) {
  switch (s) {
    case ImageSampleType::U8: *p = static_cast<uint8_t>(quantize<255>(v)); break;
    case ImageSampleType::U16: {
      const uint32_t q = quantize<65535>(v);
      p[0] = static_cast<uint8_t>(q);
      p[1] = static_cast<uint8_t>(q >> 8);
      break;
    }
    case ImageSampleType::F16: {
      const uint16_t h = float_to_half(v);
      p[0] = static_cast<uint8_t>(h);
      p[1] = static_cast<uint8_t>(h >> 8);
      break;
    }
    case ImageSampleType::F32: std::memcpy(p, &v, 4); break;
  }
}

// Copies everything but the pixels, which the caller must fill in. The profile is optional because
// it describes one colour model and would be wrong for another.
DecodedImage shell_like(const DecodedImage& src, ImageColorType c, ImageSampleType s, bool keep_profile) {
  DecodedImage out;
  out.width = src.width;
  out.height = src.height;
  out.color_type = c;
  out.sample_type = s;
  if (keep_profile) out.icc_profile = src.icc_profile;
  out.metadata = clone_image_metadata(src.metadata);
  out.notes = src.notes;
  return out;
}
}  // namespace

float half_to_float_scalar(uint16_t h) {
  const uint32_t sign = uint32_t{h & 0x8000u} << 16;
  const uint32_t exp = (h >> 10) & 0x1F;
  uint32_t mant = h & 0x3FF;
  uint32_t bits;
  if (exp == 0) {
    if (mant == 0) {
      bits = sign;
    } else {  // subnormal half: normalise
      // Shifts until the implicit leading bit appears, counting steps in e. For 0x0001 ten shifts
      // leave e at 9 and an exponent field of 103, which is 2^-24, the smallest half.
      int e = -1;
      do {
        ++e;
        mant <<= 1;
      } while ((mant & 0x400) == 0);
      bits = sign | (static_cast<uint32_t>(127 - 15 - e) << 23) | ((mant & 0x3FF) << 13);
    }
  } else if (exp == 31) {
    bits = sign | 0x7F800000u | (mant << 13) | (mant != 0 ? 0x400000u : 0u);  // NaN comes out quiet
  } else {
    // Moves the exponent from bias 15 to bias 127: 0x3C00 has exponent 15, which becomes 127,
    // giving 1.0.
    bits = sign | ((exp + 127 - 15) << 23) | (mant << 13);
  }
  return std::bit_cast<float>(bits);
}

uint16_t float_to_half_scalar(float value) {
  const uint32_t f = std::bit_cast<uint32_t>(value);
  const uint16_t sign = static_cast<uint16_t>((f >> 16) & 0x8000);
  const uint32_t abs = f & 0x7FFFFFFF;
  if (abs >= 0x7F800000) {  // infinity or NaN; keep NaN quiet and non-zero
    if (abs == 0x7F800000) return sign | 0x7C00;
    return static_cast<uint16_t>(sign | 0x7E00 | ((abs >> 13) & 0x3FF));
  }
  if (abs >= 0x477FF000) return sign | 0x7C00;  // rounds beyond 65504: infinity
  if (abs < 0x38800000) {                       // below the smallest normal half
    if (abs < 0x33000000) return sign;          // below half the smallest subnormal: zero
    const uint32_t e = abs >> 23;
    const uint32_t m = (abs & 0x7FFFFF) | 0x800000;
    const uint32_t shift = 126 - e;  // 14..24 (value = m * 2^(e-150), half subnormal unit 2^-24)
    uint32_t r = m >> shift;
    const uint32_t rem = m & ((1u << shift) - 1);
    const uint32_t halfway = 1u << (shift - 1);
    // Rounds to nearest, ties to even. A carry out of 0x3FF gives 0x400, which is exactly the
    // encoding of the smallest normal half, so it needs no special case.
    if (rem > halfway || (rem == halfway && (r & 1))) ++r;
    return static_cast<uint16_t>(sign | r);
  }
  uint32_t r = abs - 0x38000000;  // rebias exponent by (127 - 15) << 23
  const uint32_t rem = r & 0x1FFF;
  r >>= 13;
  // Same rounding; a mantissa carry moves into the exponent as it should, and the limit checked
  // above keeps it from reaching infinity. 1.0f is 0x3F800000, less 0x38000000 and shifted by 13
  // gives 0x3C00.
  if (rem > 0x1000 || (rem == 0x1000 && (r & 1))) ++r;
  return static_cast<uint16_t>(sign | r);
}

#if defined(__x86_64__) || defined(__i386__)
namespace {
// The target attribute allows F16C instructions in these two functions alone, so they may be
// called only once have_f16c() has returned true.
__attribute__((target("f16c"))) float half_to_float_f16c(uint16_t h) { return _cvtsh_ss(h); }
__attribute__((target("f16c"))) uint16_t float_to_half_f16c(float f) {
  return static_cast<uint16_t>(_cvtss_sh(f, _MM_FROUND_TO_NEAREST_INT));
}
// Asks the processor once and keeps the answer, since the conversions call this for each value.
bool have_f16c() {
  static const bool v = [] {
    unsigned a = 0, b = 0, c = 0, d = 0;
    return __get_cpuid(1, &a, &b, &c, &d) != 0 && (c & bit_F16C) != 0;
  }();
  return v;
}
}  // namespace

float half_to_float(uint16_t h) { return have_f16c() ? half_to_float_f16c(h) : half_to_float_scalar(h); }
uint16_t float_to_half(float f) { return have_f16c() ? float_to_half_f16c(f) : float_to_half_scalar(f); }
#else
float half_to_float(uint16_t h) { return half_to_float_scalar(h); }
uint16_t float_to_half(float f) { return float_to_half_scalar(f); }
#endif

// The count comes from the buffer size, not from width and height, and a trailing partial sample
// is ignored.
std::vector<float> samples_to_f32(const DecodedImage& image) {
  const uint32_t bps = bytes_per_sample(image.sample_type);
  const size_t n = image.pixels.size() / bps;
  std::vector<float> out(n);
  const uint8_t* p = image.pixels.data();
  for (size_t i = 0; i < n; ++i) out[i] = read_sample(p + i * bps, image.sample_type);
  return out;
}

// The index counts samples, not pixels: alpha of pixel 2 in an RGBA image is 2 * 4 + 3 = 11.
float sample_at(const DecodedImage& image, uint64_t index) {
  const uint32_t bps = bytes_per_sample(image.sample_type);
  QV_ASSERT(index < image.pixels.size() / bps, "sample index out of range");
  return read_sample(image.pixels.data() + index * bps, image.sample_type);
}

std::vector<uint8_t> samples_from_f32(std::span<const float> values, ImageSampleType s) {
  const uint32_t bps = bytes_per_sample(s);
  std::vector<uint8_t> out(values.size() * bps);
  for (size_t i = 0; i < values.size(); ++i) write_sample(out.data() + i * bps, values[i], s);
  return out;
}

CodecResult<DecodedImage> decoded_image_from_f32_samples(uint32_t width, uint32_t height, ImageColorType c,
                                                         ImageSampleType s, std::span<const float> values) {
  return new_decoded_image(width, height, c, s, samples_from_f32(values, s));
}

DecodedImage with_icc_profile(DecodedImage image, std::vector<uint8_t> profile) {
  image.icc_profile = std::move(profile);
  return image;
}

ImageMetadata clone_image_metadata(const ImageMetadata& metadata) { return metadata; }

// Returns the image itself when it already fits, leaving storage untouched; otherwise the result
// lives in storage. The reference is valid only while the object behind it is.
const DecodedImage& in_layout(const DecodedImage& image, ImageColorType c, ImageSampleType s,
                              DecodedImage& storage) {
  if (image.color_type == c && image.sample_type == s) return image;
  storage = convert_image(image, c, s);
  return storage;
}

// Tries the cheap cases in turn: same layout, alpha appended, same colour type with other samples.
// What remains goes through the per-pixel loop. The profile is kept only while the colour model
// stays the same.
DecodedImage convert_image(const DecodedImage& src, ImageColorType c2, ImageSampleType s2) {
  const ImageColorType c = src.color_type;
  const ImageSampleType s = src.sample_type;
  const bool same_model = model_of(c) == model_of(c2);
  if (c == c2 && s == s2) {
    DecodedImage out = shell_like(src, c2, s2, true);
    out.pixels = src.pixels;
    return out;
  }
  DecodedImage out = shell_like(src, c2, s2, same_model);
  const size_t npix = size_t{src.width} * src.height;
  const uint32_t bps = bytes_per_sample(s), bps2 = bytes_per_sample(s2);
  const uint32_t ch = channel_count(c), ch2 = channel_count(c2);
  out.pixels.resize(npix * ch2 * bps2);
  const uint8_t* in = src.pixels.data();
  uint8_t* o = out.pixels.data();

  if (s == s2 && is_alpha_added(c, c2)) {
    // The value 1.0 in each sample type, low byte first and indexed by the enum value: 0x3C00 as
    // half, 0x3F800000 as float. Copying bytes here spares the colours a trip through float.
    static constexpr uint8_t kOne[4][4] = {{0xFF}, {0xFF, 0xFF}, {0x00, 0x3C}, {0x00, 0x00, 0x80, 0x3F}};
    const size_t px = size_t{ch} * bps;
    const uint8_t* one = kOne[static_cast<int>(s)];
    for (size_t i = 0; i < npix; ++i) {
      std::memcpy(o, in, px);
      std::memcpy(o + px, one, bps);
      in += px;
      o += px + bps;
    }
    return out;
  }
  if (c == c2) {
    const size_t n = npix * ch;
    for (size_t i = 0; i < n; ++i) write_sample(o + i * bps2, read_sample(in + i * bps, s), s2);
    return out;
  }

  const uint32_t cc = color_channels(c), cc2 = color_channels(c2);
  const Model m = model_of(c), m2 = model_of(c2);
  // Five slots are enough for the widest layout, CMYK with alpha.
  float v[5], r[5];
  for (size_t i = 0; i < npix; ++i) {
    for (uint32_t k = 0; k < ch; ++k) v[k] = read_sample(in + (size_t{k}) * bps, s);
    in += size_t{ch} * bps;
    // A source without alpha counts as opaque. If the target has no alpha, the value is dropped
    // and the colours are not blended with any background.
    const float a = has_alpha(c) ? v[ch - 1] : 1.0f;
    if (same_model) {
      for (uint32_t k = 0; k < cc; ++k) r[k] = v[k];
    } else {
      float R, G, B;
      if (m == Model::Gray) {
        R = G = B = v[0];
      } else if (m == Model::Rgb) {
        R = v[0], G = v[1], B = v[2];
      } else {
        // Ink amounts run from 0 for none to 1 for full, and black scales what the other inks
        // leave: C 0.2 with K 0.5 gives R = 0.8 * 0.5 = 0.4.
        const float k1 = 1.0f - v[3];
        R = (1.0f - v[0]) * k1;
        G = (1.0f - v[1]) * k1;
        B = (1.0f - v[2]) * k1;
      }
      if (m2 == Model::Rgb) {
        r[0] = R, r[1] = G, r[2] = B;
      } else if (m2 == Model::Gray) {
        // Rec. 709 weights applied to the values as stored, without undoing any transfer curve.
        // Pure green gives 0.7152, or 182 in U8.
        float g = 0.2126f * R;
        g = g + 0.7152f * G;
        g = g + 0.0722f * B;
        r[0] = g;
      } else {
        // NaN components are ignored by the maximum.
        float mx = -INFINITY;
        for (float x : {R, G, B})
          if (!std::isnan(x) && x > mx) mx = x;
        // With no usable component the NaN is passed on through K to all four inks, and integer
        // targets then store 0.
        if (mx == -INFINITY) mx = NAN;
        const float K = 1.0f - mx;
        // Black, or anything below it, becomes black ink alone; this also keeps d from being zero.
        // Otherwise R 0.4, G 0.2, B 0 gives K 0.6 and d 0.4, hence C 0, M 0.5, Y 1.
        if (K >= 1.0f) {
          r[0] = r[1] = r[2] = 0.0f;
          r[3] = 1.0f;
        } else {
          const float d = 1.0f - K;
          r[0] = (1.0f - R - K) / d;
          r[1] = (1.0f - G - K) / d;
          r[2] = (1.0f - B - K) / d;
          r[3] = K;
        }
      }
    }
    // Alpha goes right after the target's colour channels, whose number can differ from the
    // source's.
    if (has_alpha(c2)) r[cc2] = a;
    for (uint32_t k = 0; k < ch2; ++k) write_sample(o + size_t{k} * bps2, r[k], s2);
    o += size_t{ch2} * bps2;
  }
  return out;
}

}  // namespace qv::codecs
