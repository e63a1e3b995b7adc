// PNG reading on libspng. Palette, low-bit grey and colour-key transparency are expanded so the
// result is always 8- or 16-bit Gray, GrayA, Rgb or Rgba; 16-bit samples end up little-endian.
#include <spng.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>

#include "base/numeric.hpp"
#include "base/text.hpp"
#include "codecs/image/utf8_p.hpp"
#include "codecs/png/png.hpp"

namespace qv::codecs {

namespace {
constexpr ImageFormat kFmt = ImageFormat::Png;

uint32_t be32(const uint8_t* p) { return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3]; }

struct CtxDeleter {
  void operator()(spng_ctx* c) const { spng_ctx_free(c); }
};

CodecError spng_error(int err) {
  if (err == SPNG_ECHUNK_LIMITS) return CodecError::limit_exceeded("PNG decoder memory limit");
  return malformed_error(kFmt, spng_strerror(err));
}

// Bytes of image data the IDAT chunks hold, counted up to what the file really has.
uint64_t idat_bytes(std::span<const uint8_t> d) {
  uint64_t total = 0;
  size_t off = 8;
  while (base::range_within(off, 8, d.size())) {
    const uint64_t len = be32(d.data() + off);
    const uint8_t* type = d.data() + off + 4;
    if (std::memcmp(type, "IEND", 4) == 0) break;
    const uint64_t have = std::min<uint64_t>(len, d.size() - off - 8);
    if (std::memcmp(type, "IDAT", 4) == 0) total += have;
    if (have < len) break;
    off += 12 + len;
  }
  return total;
}

// DEFLATE turns one byte into at most 1032, so filtered rows longer than that many times the IDAT
// data can never be filled; such a file fails before the rows are reserved.
bool idat_can_fill(std::span<const uint8_t> d, const spng_ihdr& ihdr) {
  static constexpr uint64_t kMaxInflateRatio = 1032;
  const uint64_t channels = ihdr.color_type == SPNG_COLOR_TYPE_TRUECOLOR         ? 3
                            : ihdr.color_type == SPNG_COLOR_TYPE_TRUECOLOR_ALPHA ? 4
                            : ihdr.color_type == SPNG_COLOR_TYPE_GRAYSCALE_ALPHA ? 2
                                                                                 : 1;
  const uint64_t row = (uint64_t{ihdr.width} * channels * ihdr.bit_depth + 7) / 8 + 1;
  // Adam7 only adds filter bytes, so the plain size is a floor for interlaced images too.
  return idat_bytes(d) * kMaxInflateRatio + kMaxInflateRatio >= row * ihdr.height;
}

// libspng fails a whole decode once a file has stored 1000 text or palette-suggestion chunks, and
// its option for that count only ever lowers it. Metadata must not fail an image, so a file with
// more than we keep is decoded from a copy without the text chunks past the first kKeptText.
constexpr uint32_t kKeptText = 900;

bool is_text_chunk(const uint8_t* type) {
  return std::memcmp(type, "tEXt", 4) == 0 || std::memcmp(type, "zTXt", 4) == 0 || std::memcmp(type, "iTXt", 4) == 0 ||
         std::memcmp(type, "sPLT", 4) == 0;
}

std::optional<std::vector<uint8_t>> without_extra_text(std::span<const uint8_t> d) {
  auto walk = [&](std::vector<uint8_t>* out) {
    uint32_t texts = 0;
    size_t off = 8;
    while (base::range_within(off, 12, d.size())) {
      const uint64_t len = be32(d.data() + off);
      if (!base::range_within(off + 12, len, d.size())) break;
      const bool text = is_text_chunk(d.data() + off + 4);
      if (text) ++texts;
      if (out && !(text && texts > kKeptText)) out->insert(out->end(), d.begin() + off, d.begin() + off + 12 + len);
      off += 12 + len;
    }
    if (out) out->insert(out->end(), d.begin() + std::min(off, d.size()), d.end());
    return texts;
  };
  if (d.size() < 8 || walk(nullptr) <= kKeptText) return std::nullopt;
  std::vector<uint8_t> out(d.begin(), d.begin() + 8);
  walk(&out);
  return out;
}

}  // namespace

std::optional<uint64_t> png_animation_frame_count(std::span<const uint8_t> d) {
  size_t off = 8;
  std::optional<uint64_t> frames;
  bool default_has_fctl = false;
  while (base::range_within(off, 8, d.size())) {
    const uint64_t len = be32(d.data() + off);
    const uint8_t* type = d.data() + off + 4;
    if (!base::range_within(off + 8, len, d.size())) break;
    if (std::memcmp(type, "IDAT", 4) == 0) break;
    if (std::memcmp(type, "acTL", 4) == 0 && len >= 8) frames = be32(d.data() + off + 8);
    if (std::memcmp(type, "fcTL", 4) == 0) default_has_fctl = true;
    off += 12 + len;
  }
  if (!frames) return std::nullopt;
  return *frames + (default_has_fctl ? 0 : 1);
}

CodecResult<DecodedImage> decode_png(std::span<const uint8_t> data, const DecodeLimits& limits) {
  std::optional<std::vector<uint8_t>> trimmed = without_extra_text(data);
  if (trimmed) data = *trimmed;
  std::unique_ptr<spng_ctx, CtxDeleter> owner(spng_ctx_new(0));
  spng_ctx* ctx = owner.get();
  if (ctx == nullptr) return base::unexpected(malformed_error(kFmt, "cannot create decoder"));
  const size_t mem = static_cast<size_t>(std::min<uint64_t>(limits.max_alloc, SIZE_MAX));
  spng_set_chunk_limits(ctx, mem, mem);
  if (int e = spng_set_png_buffer(ctx, data.data(), data.size())) return base::unexpected(spng_error(e));

  spng_ihdr ihdr{};
  if (int e = spng_get_ihdr(ctx, &ihdr)) return base::unexpected(spng_error(e));
  if (auto ok = check_decode_limits(limits, ihdr.width, ihdr.height, 8); !ok) return base::unexpected(ok.error());
  if (!idat_can_fill(data, ihdr)) return base::unexpected(malformed_error(kFmt, spng_strerror(SPNG_EIDAT_TOO_SHORT)));

  const auto frames = png_animation_frame_count(data);

  spng_trns trns{};
  // This is the call that reads the chunks before the image data; its failure is the file's.
  const int trns_err = spng_get_trns(ctx, &trns);
  if (trns_err != 0 && trns_err != SPNG_ECHUNKAVAIL) return base::unexpected(spng_error(trns_err));
  const bool has_trns = trns_err == 0;
  const uint8_t depth = ihdr.bit_depth;
  const uint32_t w = ihdr.width, h = ihdr.height;

  // Choose the decode: spng's own conversions where they match the expansion we want, raw PNG
  // samples otherwise (then unpacked here).
  int fmt = SPNG_FMT_PNG;
  int flags = 0;
  ImageColorType color;
  ImageSampleType sample = depth == 16 ? ImageSampleType::U16 : ImageSampleType::U8;
  // SPNG_FMT_PNG hands 16-bit samples over in host order, which is the little-endian we keep.
  static_assert(std::endian::native == std::endian::little);
  bool gray_expand = false;  // low-bit grey and/or grey colour key, done here
  switch (ihdr.color_type) {
    case SPNG_COLOR_TYPE_GRAYSCALE:
      color = has_trns ? ImageColorType::GrayA : ImageColorType::Gray;
      gray_expand = depth < 8 || has_trns;
      break;
    case SPNG_COLOR_TYPE_GRAYSCALE_ALPHA: color = ImageColorType::GrayA; break;
    case SPNG_COLOR_TYPE_TRUECOLOR:
      color = has_trns ? ImageColorType::Rgba : ImageColorType::Rgb;
      if (has_trns) {
        fmt = depth == 16 ? SPNG_FMT_RGBA16 : SPNG_FMT_RGBA8;
        flags = SPNG_DECODE_TRNS;
      } else if (depth == 8) {
        fmt = SPNG_FMT_RGB8;  // same bytes as the raw rows, on libspng's faster path
      }
      break;
    case SPNG_COLOR_TYPE_TRUECOLOR_ALPHA:
      color = ImageColorType::Rgba;
      fmt = depth == 16 ? SPNG_FMT_RGBA16 : SPNG_FMT_RGBA8;
      break;
    case SPNG_COLOR_TYPE_INDEXED:
      color = has_trns ? ImageColorType::Rgba : ImageColorType::Rgb;
      fmt = has_trns ? SPNG_FMT_RGBA8 : SPNG_FMT_RGB8;
      flags = has_trns ? SPNG_DECODE_TRNS : 0;
      sample = ImageSampleType::U8;
      break;
    default: return base::unexpected(malformed_error(kFmt, "palette was not expanded"));
  }

  size_t raw_size = 0;
  if (int e = spng_decoded_image_size(ctx, fmt, &raw_size)) return base::unexpected(spng_error(e));
  std::vector<uint8_t> raw;
  if (ihdr.interlace_method != 0) {
    // Passes revisit every row, so an interlaced image needs its whole buffer from the start.
    raw.resize(raw_size);
    if (int e = spng_decode_image(ctx, raw.data(), raw.size(), fmt, flags)) return base::unexpected(spng_error(e));
  } else {
    // Rows are appended as they inflate, so a stream that ends early never touched the rest.
    raw.reserve(raw_size);
    if (int e = spng_decode_image(ctx, nullptr, 0, fmt, flags | SPNG_DECODE_PROGRESSIVE))
      return base::unexpected(spng_error(e));
    const size_t row = h == 0 ? 0 : raw_size / h;
    int e = 0;
    while (e == 0) {
      raw.resize(raw.size() + row);
      e = spng_decode_row(ctx, raw.data() + raw.size() - row, row);
    }
    if (e != SPNG_EOI) return base::unexpected(spng_error(e));
  }

  std::vector<uint8_t> px;
  if (gray_expand) {
    // Raw rows are packed at `depth` bits; the key compares against the raw sample.
    const size_t in_row = (size_t{w} * depth + 7) / 8;
    const uint32_t out_ch = has_trns ? 2 : 1;
    const uint32_t bps = depth == 16 ? 2 : 1;
    px.resize(size_t{w} * h * out_ch * bps);
    const uint32_t maxv = (1u << depth) - 1;
    const uint32_t scale = depth >= 8 ? 1 : 255 / maxv;
    for (uint32_t y = 0; y < h; ++y) {
      const uint8_t* in = raw.data() + size_t{y} * in_row;
      uint8_t* out = px.data() + size_t{y} * w * out_ch * bps;
      for (uint32_t x = 0; x < w; ++x) {
        uint32_t v;
        if (depth == 16) v = uint32_t{in[2 * x]} | (uint32_t{in[2 * x + 1]} << 8);
        else if (depth == 8) v = in[x];
        else v = (in[(size_t{x} * depth) / 8] >> (8 - depth - (size_t{x} * depth) % 8)) & maxv;
        const bool transparent = has_trns && v == trns.gray;
        if (bps == 2) {
          out[0] = static_cast<uint8_t>(v);
          out[1] = static_cast<uint8_t>(v >> 8);
          if (out_ch == 2) out[2] = out[3] = transparent ? 0 : 0xFF;
          out += 2 * out_ch;
        } else {
          out[0] = static_cast<uint8_t>(v * scale);
          if (out_ch == 2) out[1] = transparent ? 0 : 0xFF;
          out += out_ch;
        }
      }
    }
  } else {
    px = std::move(raw);
    const size_t want = size_t{w} * h * bytes_per_pixel(color, sample);
    if (px.size() < want) return base::unexpected(malformed_error(kFmt, "image too large"));
    px.resize(want);
  }

  auto img = new_decoded_image(w, h, color, sample, std::move(px));
  if (!img) return img;

  spng_iccp iccp{};
  if (spng_get_iccp(ctx, &iccp) == 0 && iccp.profile != nullptr)
    img->icc_profile = std::vector<uint8_t>(iccp.profile, iccp.profile + iccp.profile_len);
  spng_exif exif{};
  if (spng_get_exif(ctx, &exif) == 0 && exif.data != nullptr)
    img->metadata.exif = std::vector<uint8_t>(exif.data, exif.data + exif.length);
  spng_phys phys{};
  if (spng_get_phys(ctx, &phys) == 0 && phys.unit_specifier == 1 && phys.ppu_x != 0 && phys.ppu_y != 0)
    img->metadata.resolution = {{static_cast<float>(phys.ppu_x) * 0.0254f, static_cast<float>(phys.ppu_y) * 0.0254f}};

  uint32_t n_text = 0;
  if (spng_get_text(ctx, nullptr, &n_text) == 0 && n_text > 0) {
    std::vector<spng_text> texts(n_text);
    if (spng_get_text(ctx, texts.data(), &n_text) == 0) {
      auto entry = [](const spng_text& t) { return std::string_view(t.text, t.text ? t.length : 0); };
      for (int pass = 0; pass < 3; ++pass) {
        const int want = pass == 0 ? SPNG_TEXT : pass == 1 ? SPNG_ZTXT : SPNG_ITXT;
        for (const auto& t : texts) {
          if (t.type != want || t.text == nullptr) continue;
          const std::string key = base::latin1_to_utf8(t.keyword);
          if (want != SPNG_ITXT) {
            img->metadata.text.emplace_back(key, base::latin1_to_utf8(entry(t)));
          } else if (detail::valid_utf8(entry(t))) {
            if (std::string_view(t.keyword) == "XML:com.adobe.xmp") img->metadata.xmp = std::string(entry(t));
            else img->metadata.text.emplace_back(key, std::string(entry(t)));
          }
        }
      }
    }
  }

  if (frames && *frames >= 2)
    img->notes.push_back(ImportNote::first_frame_only(
        *frames <= UINT32_MAX ? std::optional<uint32_t>(static_cast<uint32_t>(*frames)) : std::nullopt));
  return img;
}

}  // namespace qv::codecs
