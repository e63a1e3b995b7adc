// Netpbm reading and writing. The header lexicon is shared by every sub-format: whitespace is exactly
// SP HT LF FF CR, '#' starts a comment up to LF or CR, and a raw raster starts after exactly one
// whitespace byte.
#include "codecs/pnm/pnm.hpp"

#include <charconv>
#include <cmath>
#include <cstring>
#include <string>

#include "base/numeric.hpp"
#include "codecs/image/convert.hpp"
#include "codecs/image/utf8_p.hpp"

namespace qv::codecs {

namespace {
// Turns Netpbm bytes into a decoded image and writes one back. decode_pnm picks a reader from the
// second byte, and that reader pulls header fields through a Lexer whose position moves forward
// until the raster begins. Readers check the decode limits before they reserve pixel memory. PGM,
// PPM and PAM go through 32-bit samples that are scaled to full range, while PBM and PFM fill the
// pixel bytes directly. Multi-byte samples are little-endian in the image, so big-endian rasters
// are swapped on the way in and 16-bit ones on the way out.
constexpr ImageFormat kFmt = ImageFormat::Pnm;

base::unexpected<CodecError> bad(std::string_view text) { return base::unexpected(malformed_error(kFmt, text)); }

bool is_ws(uint8_t b) { return b == 0x20 || b == 0x09 || b == 0x0A || b == 0x0C || b == 0x0D; }

// Cursor over the whole file, starting past the two magic bytes, so decode_pnm must check that
// these exist first. No method moves pos beyond d.size(), which keeps the subspan in rest() valid.
struct Lexer {
  std::span<const uint8_t> d;
  size_t pos = 2;

  // Skips whitespace and comments; false when the data ends.
  bool skip() {
    while (pos < d.size()) {
      if (is_ws(d[pos])) {
        ++pos;
      } else if (d[pos] == '#') {
        while (pos < d.size() && d[pos] != '\n' && d[pos] != '\r') ++pos;
      } else {
        return true;
      }
    }
    return false;
  }

  // Returns a view into the file data, not a copy. After skip() succeeds the current byte is
  // neither whitespace nor '#', so a token has at least one byte. A '#' also ends a token:
  // "12#note" gives "12".
  CodecResult<std::string_view> token() {
    if (!skip()) return bad("unexpected end of header");
    const size_t start = pos;
    while (pos < d.size() && !is_ws(d[pos]) && d[pos] != '#') ++pos;
    return std::string_view(reinterpret_cast<const char*>(d.data()) + start, pos - start);
  }

  // Accepts one leading '+', so "+5" is 5 while "+" and "++5" are refused.
  CodecResult<uint32_t> integer() {
    auto t = token();
    if (!t) return base::unexpected(t.error());
    std::string_view s = *t;
    if (!s.empty() && s[0] == '+') s.remove_prefix(1);
    if (s.empty()) return bad("invalid integer in header");
    uint64_t v = 0;
    for (char ch : s) {
      if (ch < '0' || ch > '9') return bad("invalid integer in header");
      v = v * 10 + static_cast<uint64_t>(ch - '0');
      // Testing after each digit keeps v within 32 bits before the next multiplication, so the
      // 64-bit value cannot wrap however long the token is. 4294967295 passes and 4294967296
      // fails.
      if (v > UINT32_MAX) return bad("invalid integer in header");
    }
    return static_cast<uint32_t>(v);
  }

  // The single whitespace byte that separates the header from a raw raster.
  base::expected<void, CodecError> raster_separator() {
    if (pos >= d.size() || !is_ws(d[pos])) return bad("missing whitespace after header");
    // Advances one byte and no more, because the first raster byte may itself have the value of a
    // space or '#'.
    ++pos;
    return {};
  }

  std::span<const uint8_t> rest() const { return d.subspan(pos); }
};

// Expands to several statements that declare var and var_r in the enclosing scope, so it cannot be
// the body of an unbraced if, and a name can be used once per scope.
#define QV_TRY(var, expr)                                        \
  auto var##_r = (expr);                                         \
  if (!var##_r) return base::unexpected(std::move(var##_r.error())); \
  auto var = std::move(*var##_r)

// For results whose value is not needed. The do block keeps its temporary local, so it can be
// repeated in one scope.
#define QV_CHECK(expr)                                           \
  do {                                                           \
    auto qv_check_r = (expr);                                    \
    if (!qv_check_r) return base::unexpected(std::move(qv_check_r.error())); \
  } while (0)

// PBM has no maxval, and a 1 bit means black: 1 becomes 0 and 0 becomes 255.
CodecResult<DecodedImage> read_bitmap(Lexer& lx, bool plain, const DecodeLimits& limits) {
  QV_TRY(w, lx.integer());
  QV_TRY(h, lx.integer());
  QV_CHECK(check_decode_limits(limits, w, h, 1));
  const size_t n = size_t{w} * h;
  std::vector<uint8_t> px;
  if (plain) {
    // Every pixel takes at least one digit of the file.
    if (lx.rest().size() < n) return bad("truncated raster");
    px.resize(n);
    for (size_t i = 0; i < n; ++i) {
      if (!lx.skip()) return bad("truncated raster");
      // Digits are taken one byte at a time instead of through integer(), since plain PBM may run
      // them together, as in "0110". The successful skip() guarantees that pos is inside the data.
      const uint8_t b = lx.d[lx.pos++];
      if (b == '0') px[i] = 255;
      else if (b == '1') px[i] = 0;
      else return bad("invalid PBM digit");
    }
  } else {
    QV_CHECK(lx.raster_separator());
    // Rows are padded to whole bytes: a width of 10 takes (10 + 7) / 8 = 2 bytes, and the pixel at
    // x = 9 is bit 6 of the second byte.
    const uint64_t row = (uint64_t{w} + 7) / 8;
    const auto rest = lx.rest();
    // Dividing the available size, rather than multiplying row by h, keeps the test free of
    // overflow.
    if (rest.size() / row < h) return bad("truncated raster");
    px.resize(n);
    for (uint32_t y = 0; y < h; ++y) {
      const uint8_t* r = rest.data() + y * row;
      uint8_t* o = px.data() + size_t{y} * w;
      for (uint32_t x = 0; x < w; ++x) o[x] = (r[x >> 3] >> (7 - (x & 7))) & 1 ? 0 : 255;
    }
  }
  return new_decoded_image(w, h, ImageColorType::Gray, ImageSampleType::U8, std::move(px));
}

CodecResult<DecodedImage> read_map(Lexer& lx, bool plain, ImageColorType c, const DecodeLimits& limits) {
  QV_TRY(w, lx.integer());
  QV_TRY(h, lx.integer());
  QV_TRY(maxval, lx.integer());
  // Comes before the limit check because the sample type sets the bytes per sample, and it refuses
  // a maxval of 0 or above 65535.
  QV_TRY(s, pnm_sample_type_for_maxval(maxval));
  QV_CHECK(check_decode_limits_for(limits, w, h, c, s));
  const uint64_t count = uint64_t{w} * h * channel_count(c);
  std::vector<uint32_t> samples;
  if (plain) {
    // Grown as the text is read: each sample needs at least two bytes of file, so the data bounds it.
    for (uint64_t i = 0; i < count; ++i) {
      QV_TRY(v, lx.integer());
      // Values above maxval are let through here; pnm_image_from_samples refuses them.
      samples.push_back(v);
    }
  } else {
    QV_CHECK(lx.raster_separator());
    QV_TRY(v, read_pnm_binary_samples(lx.rest(), count, maxval));
    samples = std::move(v);
  }
  return pnm_image_from_samples(w, h, c, maxval, samples);
}

// Header fields may come in any order, and a repeated number field keeps its last value. Integers
// and tokens share the Lexer, so comments are skipped between them.
CodecResult<DecodedImage> read_pam(Lexer& lx, const DecodeLimits& limits) {
  std::optional<uint32_t> w, h, depth, maxval;
  std::string tupltype;
  bool have_tupl = false;
  while (true) {
    QV_TRY(key, lx.token());
    if (key == "ENDHDR") break;
    if (key == "WIDTH" || key == "HEIGHT" || key == "DEPTH" || key == "MAXVAL") {
      QV_TRY(v, lx.integer());
      (key == "WIDTH" ? w : key == "HEIGHT" ? h : key == "DEPTH" ? depth : maxval) = v;
    } else if (key == "TUPLTYPE") {
      QV_TRY(t, lx.token());
      if (!detail::valid_utf8(t)) return bad("bad TUPLTYPE");
      // Repeated TUPLTYPE fields are joined with a space, and the joined text must match a known
      // name as a whole.
      if (have_tupl) tupltype += ' ';
      tupltype += t;
      have_tupl = true;
    } else {
      return bad("unknown PAM header field");
    }
  }
  QV_CHECK(lx.raster_separator());
  // The optionals are dereferenced from here on, so this test has to stay ahead of the switch.
  if (!w || !h || !depth || !maxval) return bad("incomplete PAM header");
  std::optional<ImageColorType> c;
  const std::string& t = tupltype;
  // Depth and tuple type must agree. With no tuple type, depths 1 to 4 get a default colour type;
  // depth 5 needs CMYK_ALPHA spelled out. Unlike PBM, a BLACKANDWHITE sample of 1 is white: with
  // maxval 1 it scales to 255.
  switch (*depth) {
    case 1:
      if (t.empty() || t == "GRAYSCALE" || t == "BLACKANDWHITE") c = ImageColorType::Gray;
      break;
    case 2:
      if (t.empty() || t == "GRAYSCALE_ALPHA" || t == "BLACKANDWHITE_ALPHA") c = ImageColorType::GrayA;
      break;
    case 3:
      if (t.empty() || t == "RGB") c = ImageColorType::Rgb;
      break;
    case 4:
      if (t.empty() || t == "RGB_ALPHA") c = ImageColorType::Rgba;
      else if (t == "CMYK") c = ImageColorType::Cmyk;
      break;
    case 5:
      if (t == "CMYK_ALPHA") c = ImageColorType::CmykA;
      break;
    default: break;
  }
  if (!c) {
    return base::unexpected(
        CodecError::unsupported(kFmt, "PAM tuple type " + detail::clip_for_message(t) + " with depth " +
                                          std::to_string(*depth)));
  }
  QV_TRY(s, pnm_sample_type_for_maxval(*maxval));
  QV_CHECK(check_decode_limits_for(limits, *w, *h, *c, s));
  QV_TRY(samples, read_pnm_binary_samples(lx.rest(), uint64_t{*w} * *h * channel_count(*c), *maxval));
  return pnm_image_from_samples(*w, *h, *c, *maxval, samples);
}

CodecResult<DecodedImage> read_pfm(Lexer& lx, ImageColorType c, const DecodeLimits& limits) {
  QV_TRY(w, lx.integer());
  QV_TRY(h, lx.integer());
  QV_TRY(tok, lx.token());
  float scale = 0.0f;
  {
    std::string_view s = tok;
    if (!detail::valid_utf8(s)) return bad("invalid PFM scale");
    // from_chars does not accept a leading '+', so one is removed, but not before a second sign,
    // which keeps "+-1" invalid.
    if (s.size() >= 2 && s[0] == '+' && s[1] != '-' && s[1] != '+') s.remove_prefix(1);
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), scale);
    // The whole token must be consumed. Zero gives no byte order, and from_chars can parse "inf"
    // and "nan", hence the finite test.
    if (ec != std::errc() || end != s.data() + s.size() || scale == 0.0f || !std::isfinite(scale))
      return bad("invalid PFM scale");
  }
  QV_CHECK(lx.raster_separator());
  QV_CHECK(check_decode_limits_for(limits, w, h, c, ImageSampleType::F32));
  const uint64_t row = uint64_t{w} * channel_count(c) * 4;
  const auto rest = lx.rest();
  if (rest.size() / row < h) return bad("truncated raster");
  // The sign of the scale gives the byte order: positive is big-endian, negative little-endian.
  const bool big_endian = scale > 0.0f;
  std::vector<uint8_t> px(row * h);
  for (uint32_t y = 0; y < h; ++y) {
    const uint8_t* in = rest.data() + uint64_t{h - 1 - y} * row;  // stored bottom row first
    uint8_t* out = px.data() + uint64_t{y} * row;
    if (!big_endian) {
      std::memcpy(out, in, row);
    } else {
      // Reverses each four-byte float: 3F 80 00 00, which is 1.0, becomes 00 00 80 3F.
      for (uint64_t i = 0; i < row; i += 4) {
        out[i] = in[i + 3];
        out[i + 1] = in[i + 2];
        out[i + 2] = in[i + 1];
        out[i + 3] = in[i];
      }
    }
  }
  return new_decoded_image(w, h, c, ImageSampleType::F32, std::move(px));
}
}  // namespace

// Callers also depend on the refusal of 0, since pnm_image_from_samples divides by maxval.
CodecResult<ImageSampleType> pnm_sample_type_for_maxval(uint32_t maxval) {
  if (maxval >= 1 && maxval <= 255) return ImageSampleType::U8;
  if (maxval >= 256 && maxval <= 65535) return ImageSampleType::U16;
  return bad("invalid maxval " + std::to_string(maxval));
}

CodecResult<std::vector<uint32_t>> read_pnm_binary_samples(std::span<const uint8_t> data, uint64_t count,
                                                           uint32_t maxval) {
  const uint64_t bps = maxval < 256 ? 1 : 2;
  // Division avoids overflow in count * bps. Bytes after the last needed sample are ignored.
  if (data.size() / bps < count) return bad("truncated raster");
  std::vector<uint32_t> out(count);
  if (bps == 1) {
    for (uint64_t i = 0; i < count; ++i) out[i] = data[i];
  } else {
    for (uint64_t i = 0; i < count; ++i) out[i] = (uint32_t{data[2 * i]} << 8) | data[2 * i + 1];
  }
  return out;
}

CodecResult<DecodedImage> pnm_image_from_samples(uint32_t width, uint32_t height, ImageColorType c,
                                                 uint32_t maxval, std::span<const uint32_t> samples) {
  QV_TRY(s, pnm_sample_type_for_maxval(maxval));
  const uint64_t full = s == ImageSampleType::U8 ? 255 : 65535;
  const uint64_t half = maxval / 2;
  // Runs before scaling so that no result exceeds full, which the narrowing casts below depend on.
  for (uint32_t v : samples)
    if (v > maxval) return bad("sample exceeds maxval");
  std::vector<uint8_t> px(samples.size() * bytes_per_sample(s));
  for (size_t i = 0; i < samples.size(); ++i) {
    // Adding half rounds to nearest: sample 50 with maxval 100 gives (50 * 255 + 50) / 100 = 128.
    // The product is computed in 64 bits because 65535 * 65535 plus half does not fit in 32.
    const uint64_t v = maxval == full ? samples[i] : (samples[i] * full + half) / maxval;
    if (s == ImageSampleType::U8) {
      px[i] = static_cast<uint8_t>(v);
    } else {
      px[2 * i] = static_cast<uint8_t>(v);
      px[2 * i + 1] = static_cast<uint8_t>(v >> 8);
    }
  }
  return new_decoded_image(width, height, c, s, std::move(px));
}

CodecResult<DecodedImage> decode_pnm(std::span<const uint8_t> data, const DecodeLimits& limits) {
  if (data.size() < 2 || data[0] != 'P') return bad("not a Netpbm file");
  Lexer lx{data};
  switch (data[1]) {
    case '1': return read_bitmap(lx, true, limits);
    case '4': return read_bitmap(lx, false, limits);
    case '2': return read_map(lx, true, ImageColorType::Gray, limits);
    case '3': return read_map(lx, true, ImageColorType::Rgb, limits);
    case '5': return read_map(lx, false, ImageColorType::Gray, limits);
    case '6': return read_map(lx, false, ImageColorType::Rgb, limits);
    case '7': return read_pam(lx, limits);
    case 'F': return read_pfm(lx, ImageColorType::Rgb, limits);
    case 'f': return read_pfm(lx, ImageColorType::Gray, limits);
    default: return bad("unknown Netpbm subtype");
  }
}

CodecResult<std::vector<uint8_t>> encode_pnm(const DecodedImage& image, ImageSampleType ts, ImageColorType tc) {
  DecodedImage converted;
  // The converted object is declared in this scope because img may refer to it until the function
  // returns.
  const DecodedImage& img = in_layout(image, tc, ts, converted);
  const std::string dims = std::to_string(img.width) + " " + std::to_string(img.height);
  std::string header;
  std::vector<uint8_t> out;

  if (ts == ImageSampleType::F16)
    return base::unexpected(CodecError::encode_failed(kFmt, "unsupported sample F16"));
  if (ts == ImageSampleType::F32) {
    if (tc != ImageColorType::Gray && tc != ImageColorType::Rgb) {
      return base::unexpected(
          CodecError::encode_failed(kFmt, "PFM cannot store " + std::string(color_type_name(tc))));
    }
    // The negative scale declares little-endian floats, matching the pixel buffer, so rows are
    // written without swapping.
    header = std::string(tc == ImageColorType::Gray ? "Pf" : "PF") + "\n" + dims + "\n-1.0\n";
    const size_t row = img.row_bytes();
    out.reserve(header.size() + img.pixels.size());
    out.assign(header.begin(), header.end());
    // Writes the bottom row first, the reverse of the flip in read_pfm. The decrement inside the
    // test lets the unsigned counter reach row 0 and stop; a height of 0 writes no rows.
    for (uint32_t y = img.height; y-- > 0;)
      out.insert(out.end(), img.pixels.begin() + y * row, img.pixels.begin() + (y + 1) * row);
    return out;
  }

  // Using the full range as maxval means a later read takes the samples unscaled.
  const std::string maxval = ts == ImageSampleType::U8 ? "255" : "65535";
  switch (tc) {
    case ImageColorType::Gray: header = "P5\n" + dims + "\n" + maxval + "\n"; break;
    case ImageColorType::Rgb: header = "P6\n" + dims + "\n" + maxval + "\n"; break;
    default: {
      // These names and the channel count as DEPTH are the pairs that read_pam accepts.
      const char* tupl = tc == ImageColorType::GrayA  ? "GRAYSCALE_ALPHA"
                         : tc == ImageColorType::Rgba ? "RGB_ALPHA"
                         : tc == ImageColorType::Cmyk ? "CMYK"
                                                      : "CMYK_ALPHA";
      header = "P7\nWIDTH " + std::to_string(img.width) + "\nHEIGHT " + std::to_string(img.height) + "\nDEPTH " +
               std::to_string(channel_count(tc)) + "\nMAXVAL " + maxval + "\nTUPLTYPE " + tupl + "\nENDHDR\n";
    }
  }
  out.reserve(header.size() + img.pixels.size());
  out.assign(header.begin(), header.end());
  // Marks where the raster starts, so the swap to big-endian below leaves the header text alone.
  const size_t off = out.size();
  out.insert(out.end(), img.pixels.begin(), img.pixels.end());
  if (ts == ImageSampleType::U16) {
    for (size_t i = off; i + 1 < out.size(); i += 2) std::swap(out[i], out[i + 1]);
  }
  return out;
}

}  // namespace qv::codecs
