// JPEG reading. Two marker walks run over the bytes first: one decides whether the file ends early
// (a note, not an error, when some image data is there), one collects metadata. libjpeg then decodes
// to grey, RGB, or four-channel data that is turned into ink amounts here.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <tuple>

#include "base/numeric.hpp"
#include "codecs/image/orientation.hpp"
#include "codecs/image/utf8_p.hpp"
#include "codecs/jpeg/jpeg.hpp"
#include "codecs/jpeg/jpeg_lib_p.hpp"

namespace qv::codecs {

namespace {
constexpr ImageFormat kFmt = ImageFormat::Jpeg;
using jpeg_detail::ErrorMgr;

uint16_t be16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }

bool standalone(uint8_t m) { return m == 0x01 || (m >= 0xD0 && m <= 0xD8); }
bool is_sof(uint8_t m) { return m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC; }

// Completeness walk: whether the file ends properly, and how many scans and entropy-coded bytes it has.
struct Completeness {
  bool complete = false, data = false;
  uint32_t scans = 0;
  uint64_t scan_bytes = 0;
};

Completeness completeness(std::span<const uint8_t> d) {
  const size_t n = d.size();
  size_t p = 2;
  Completeness c;
  bool& data = c.data;
  auto done = [&](bool complete) {
    c.complete = complete;
    return c;
  };
  while (true) {
    if (p >= n) return done(false);
    if (d[p] != 0xFF) return done(true);
    if (p + 1 >= n) return done(false);
    const uint8_t m = d[p + 1];
    if (m == 0xFF) {
      ++p;
      continue;
    }
    if (m == 0xD9) return done(true);
    if (standalone(m)) {
      p += 2;
      continue;
    }
    if (p + 4 > n) return done(false);
    const size_t len = be16(d.data() + p + 2);
    if (!base::range_within(p + 2, len, n)) return done(false);
    p += 2 + len;
    if (m != 0xDA) continue;
    if (c.scans < UINT32_MAX) ++c.scans;
    // Entropy-coded data runs to the first 0xFF followed by a real marker byte.
    size_t q = p;
    bool cut = false;
    while (true) {
      const void* ff = q < n ? std::memchr(d.data() + q, 0xFF, n - q) : nullptr;
      if (ff == nullptr) {
        q = n;
        cut = true;
        break;
      }
      q = static_cast<size_t>(static_cast<const uint8_t*>(ff) - d.data());
      if (q + 1 >= n) {
        cut = true;
        break;
      }
      const uint8_t b = d[q + 1];
      if (b == 0x00 || (b >= 0xD0 && b <= 0xD7)) q += 2;
      else if (b == 0xFF) q += 1;
      else break;
    }
    if (q > p) data = true;
    c.scan_bytes += q - p;
    if (cut) return done(false);
    p = q;
  }
}
}  // namespace

namespace {

// The data of image resource 0x0404 among the "8BIM" blocks of an APP13 payload: signature, id, a
// Pascal name padded to even length, a 32-bit size and the data padded to even length. Every length is
// checked against what is left; a malformed block ends the walk.
std::optional<std::vector<uint8_t>> iptc_resource(std::span<const uint8_t> d) {
  size_t p = 0;
  while (d.size() - p >= 4 + 2 + 2 + 4 && std::memcmp(d.data() + p, "8BIM", 4) == 0) {
    const uint16_t id = be16(d.data() + p + 4);
    const size_t name = (size_t{d[p + 6]} + 2) & ~size_t{1};  // length byte and text, even
    if (!base::range_within(p + 6, name + 4, d.size())) break;
    const size_t at = p + 6 + name;
    const size_t len =
        (size_t{d[at]} << 24) | (size_t{d[at + 1]} << 16) | (size_t{d[at + 2]} << 8) | d[at + 3];
    if (!base::range_within(at + 4, len, d.size())) break;
    if (id == 0x0404)
      return std::vector<uint8_t>(d.begin() + ptrdiff_t(at + 4), d.begin() + ptrdiff_t(at + 4 + len));
    p = at + 4 + len + (len & 1);
    if (p > d.size()) break;
  }
  return std::nullopt;
}

}  // namespace

JpegMarkers walk_jpeg_markers(std::span<const uint8_t> d) {
  JpegMarkers out;
  if (d.size() <= 2) return out;
  const Completeness c = completeness(d);
  out.complete = c.complete;
  out.has_scan_data = c.data;
  out.scans = c.scans;
  out.scan_bytes = c.scan_bytes;

  struct IccChunk {
    uint8_t seq, count;
    size_t off, len;
  };
  std::vector<IccChunk> icc;
  bool have_sof = false;
  const size_t n = d.size();
  size_t p = 2;
  while (p < n && d[p] == 0xFF) {
    if (p + 1 >= n) break;
    const uint8_t m = d[p + 1];
    if (m == 0xFF) {
      ++p;
      continue;
    }
    if (m == 0xD9 || m == 0xDA) break;
    if (standalone(m)) {
      p += 2;
      continue;
    }
    if (p + 4 > n) break;
    const size_t len = be16(d.data() + p + 2);
    if (len < 2 || !base::range_within(p + 2, len, n)) break;
    const uint8_t* pl = d.data() + p + 4;
    const size_t pn = len - 2;
    if (m == 0xE0 && pn >= 12 && std::memcmp(pl, "JFIF\0", 5) == 0) {
      const uint8_t units = pl[7];
      const uint16_t x = be16(pl + 8), y = be16(pl + 10);
      if (x != 0 && y != 0) {
        if (units == 1) out.resolution = {{float(x), float(y)}};
        else if (units == 2) out.resolution = {{float(x) * 2.54f, float(y) * 2.54f}};
        else out.resolution.reset();
      }
    } else if (m == 0xE1 && pn >= 6 && std::memcmp(pl, "Exif\0\0", 6) == 0) {
      if (!out.exif) out.exif = std::vector<uint8_t>(pl + 6, pl + pn);
    } else if (m == 0xE1 && pn >= kXmpSignature.size() &&
               std::memcmp(pl, kXmpSignature.data(), kXmpSignature.size()) == 0) {
      if (!out.xmp) {
        std::string_view body(reinterpret_cast<const char*>(pl) + kXmpSignature.size(), pn - kXmpSignature.size());
        if (detail::valid_utf8(body)) {
          while (!body.empty() && body.back() == '\0') body.remove_suffix(1);
          out.xmp = std::string(body);
        }
      }
    } else if (m == 0xED && !out.iptc && pn >= kPhotoshopSignature.size() &&
               std::memcmp(pl, kPhotoshopSignature.data(), kPhotoshopSignature.size()) == 0) {
      out.iptc = iptc_resource({pl + kPhotoshopSignature.size(), pn - kPhotoshopSignature.size()});
    } else if (m == 0xE2 && pn >= 14 && std::memcmp(pl, "ICC_PROFILE\0", 12) == 0) {
      icc.push_back({pl[12], pl[13], size_t(p + 4 + 14), pn - 14});
    } else if (is_sof(m) && !have_sof && pn >= 6) {
      have_sof = true;
      out.sof_height = be16(pl + 1);
      out.sof_width = be16(pl + 3);
      out.sof_components = pl[5];
      // Coded units from the largest sampling factors: the frame's smallest count of Huffman-coded
      // units, each at least one bit of some scan.
      uint32_t hmax = 1, vmax = 1;
      for (size_t i = 0; i < pl[5] && 6 + i * 3 + 1 < pn; ++i) {
        hmax = std::max<uint32_t>(hmax, pl[7 + i * 3] >> 4);
        vmax = std::max<uint32_t>(vmax, pl[7 + i * 3] & 15);
      }
      // Arithmetic coding can spend less than a bit on a unit, so no floor is known for it.
      if (m < 0xC9) out.sof_mcus = ((uint64_t{*out.sof_width} + 8 * hmax - 1) / (8 * hmax)) *
                     ((uint64_t{*out.sof_height} + 8 * vmax - 1) / (8 * vmax));
    }
    p += 2 + len;
  }

  if (icc.size() == 1) {
    out.icc_profile = std::vector<uint8_t>(d.begin() + icc[0].off, d.begin() + icc[0].off + icc[0].len);
  } else if (icc.size() > 1) {
    std::stable_sort(icc.begin(), icc.end(), [](const auto& a, const auto& b) { return a.seq < b.seq; });
    bool ok = icc.size() == icc[0].count;
    for (size_t i = 0; ok && i < icc.size(); ++i) ok = icc[i].seq == i + 1 && icc[i].count == icc[0].count;
    if (ok) {
      std::vector<uint8_t> prof;
      for (const auto& c : icc) prof.insert(prof.end(), d.begin() + c.off, d.begin() + c.off + c.len);
      out.icc_profile = std::move(prof);
    }
  }
  return out;
}

namespace {
struct HeaderInfo {
  uint32_t width = 0, height = 0;
  J_COLOR_SPACE space = JCS_UNKNOWN;
};

// Each libjpeg call sits in a small function whose frame holds no C++ object with a destructor,
// because errors leave through longjmp.
bool read_header(jpeg_decompress_struct& cinfo, ErrorMgr& err, HeaderInfo& info) {
  if (setjmp(err.jump)) return false;
  jpeg_read_header(&cinfo, TRUE);
  info.width = cinfo.image_width;
  info.height = cinfo.image_height;
  info.space = cinfo.jpeg_color_space;
  return true;
}

// Starts the decode into `out_space`, checking that the rows are `row_bytes` long and `height` many.
bool start_rows(jpeg_decompress_struct& cinfo, ErrorMgr& err, J_COLOR_SPACE out_space, size_t row_bytes,
                uint32_t height) {
  if (setjmp(err.jump)) return false;
  cinfo.out_color_space = out_space;
  jpeg_start_decompress(&cinfo);
  if (size_t{cinfo.output_width} * cinfo.output_components != row_bytes || cinfo.output_height != height) {
    std::snprintf(err.message, sizeof err.message, "short pixel buffer");
    return false;
  }
  return true;
}

// `buf` comes reserved and empty; it grows by the rows each call may hand over (a file that fails
// early touches little of its reservation), each row made once: a call often hands over fewer rows
// than it was offered, and shrinking the buffer to them would have the next growth fill the same rows
// again. Cut to the rows read at the end.
bool read_pixels(jpeg_decompress_struct& cinfo, ErrorMgr& err, J_COLOR_SPACE out_space,
                 std::vector<uint8_t>& buf, size_t row_bytes, uint32_t height, uint32_t* rows_read) {
  if (!start_rows(cinfo, err, out_space, row_bytes, height)) return false;
  if (setjmp(err.jump)) return false;
  JSAMPROW rows[16];
  while (cinfo.output_scanline < cinfo.output_height) {
    const uint32_t y = cinfo.output_scanline;
    const uint32_t k = std::min<uint32_t>(16, height - y);
    if (buf.size() < size_t{y + k} * row_bytes) buf.resize(size_t{y + k} * row_bytes);
    for (uint32_t i = 0; i < k; ++i) rows[i] = buf.data() + size_t{y + i} * row_bytes;
    if (jpeg_read_scanlines(&cinfo, rows, k) == 0) break;
  }
  *rows_read = cinfo.output_scanline;
  buf.resize(size_t{*rows_read} * row_bytes);
  return true;
}

// The same decode a strip at a time: each call's rows go into `strip` (16 rows) and then to `sink`;
// false when libjpeg fails (its message in `err`) or the sink stops (`stopped` set).
bool read_strips(jpeg_decompress_struct& cinfo, ErrorMgr& err, J_COLOR_SPACE out_space, uint8_t* strip,
                 size_t row_bytes, uint32_t height, const JpegRowSink& sink, bool* stopped,
                 uint32_t* rows_read) {
  if (!start_rows(cinfo, err, out_space, row_bytes, height)) return false;
  if (setjmp(err.jump)) return false;
  JSAMPROW rows[16];
  for (uint32_t i = 0; i < 16; ++i) rows[i] = strip + size_t{i} * row_bytes;
  while (cinfo.output_scanline < cinfo.output_height) {
    const uint32_t y = cinfo.output_scanline;
    const uint32_t got = jpeg_read_scanlines(&cinfo, rows, std::min<uint32_t>(16, height - y));
    if (got == 0) break;
    if (!sink.rows(y, got, strip)) {
      *stopped = true;
      return false;
    }
  }
  *rows_read = cinfo.output_scanline;
  return true;
}

struct Decompressor {
  jpeg_decompress_struct cinfo{};
  ErrorMgr err{};
  Decompressor() {
    cinfo.err = jpeg_detail::install(err);
    jpeg_create_decompress(&cinfo);
  }
  ~Decompressor() { jpeg_destroy_decompress(&cinfo); }
};

uint8_t round_clamp(float v) {
  const float r = std::round(v);
  return r <= 0.0f ? 0 : r >= 255.0f ? 255 : static_cast<uint8_t>(r);
}
}  // namespace

namespace {

// What the reader knows before the first row: the picture without pixels, and libjpeg set up to read
// it.
struct OpenedJpeg {
  std::unique_ptr<Decompressor> dec;
  J_COLOR_SPACE stored = JCS_UNKNOWN, out_space = JCS_RGB;
  DecodedImage shell;  // size, layout, profile, metadata and notes; no pixels
};

CodecResult<OpenedJpeg> open_jpeg(std::span<const uint8_t> data, const DecodeLimits& limits) {
  if (data.size() <= 2) return base::unexpected(malformed_error(kFmt, "the file ends before any image data"));
  JpegMarkers mk = walk_jpeg_markers(data);
  if (!mk.complete && !mk.has_scan_data)
    return base::unexpected(malformed_error(kFmt, "the file ends before any image data"));
  if (mk.sof_width) {
    if (auto ok = check_decode_limits(limits, *mk.sof_width, *mk.sof_height, std::max<uint32_t>(1, *mk.sof_components));
        !ok)
      return base::unexpected(ok.error());
  }

  OpenedJpeg out;
  out.dec = std::make_unique<Decompressor>();
  Decompressor& dec = *out.dec;
  dec.cinfo.mem->max_memory_to_use = static_cast<long>(std::min<uint64_t>(limits.max_alloc, LONG_MAX));
  jpeg_mem_src(&dec.cinfo, data.data(), static_cast<unsigned long>(data.size()));
  HeaderInfo hdr;
  if (!read_header(dec.cinfo, dec.err, hdr)) return base::unexpected(malformed_error(kFmt, dec.err.message));

  ImageColorType color;
  switch (hdr.space) {
    case JCS_GRAYSCALE:
      out.out_space = JCS_GRAYSCALE, color = ImageColorType::Gray;
      break;
    case JCS_YCCK:
      out.out_space = JCS_YCCK, color = ImageColorType::Cmyk;
      break;
    case JCS_CMYK:
      out.out_space = JCS_CMYK, color = ImageColorType::Cmyk;
      break;
    default:
      out.out_space = JCS_RGB, color = ImageColorType::Rgb;
      break;
  }
  out.stored = hdr.space;
  const uint32_t ch = channel_count(color);
  if (auto ok = check_decode_limits(limits, hdr.width, hdr.height, ch); !ok) return base::unexpected(ok.error());
  if (mk.scans > kMaxJpegScans)
    return base::unexpected(malformed_error(
        kFmt, "the file has " + std::to_string(mk.scans) + " scans, more than the " +
                  std::to_string(kMaxJpegScans) + " a decoder accepts"));
  // Every coded unit takes at least one bit of scan data; data far short of that cannot be an image
  // of this size, only a header asking for its memory.
  if (mk.scan_bytes * 8 < mk.sof_mcus)
    return base::unexpected(malformed_error(kFmt, "the image data is far too short for the frame size"));

  DecodedImage& img = out.shell;
  img.width = hdr.width;
  img.height = hdr.height;
  img.color_type = color;
  img.sample_type = ImageSampleType::U8;
  img.icc_profile = std::move(mk.icc_profile);
  img.metadata.exif = std::move(mk.exif);
  img.metadata.xmp = std::move(mk.xmp);
  img.metadata.resolution = mk.resolution;
  if (!mk.complete) img.notes.push_back(ImportNote::truncated(kFmt));
  return out;
}

}  // namespace

CodecResult<DecodedImage> decode_jpeg(std::span<const uint8_t> data, const DecodeLimits& limits) {
  auto opened = open_jpeg(data, limits);
  if (!opened) return base::unexpected(std::move(opened.error()));
  DecodedImage& img = opened->shell;
  std::vector<uint8_t> px;
  px.reserve(size_t{img.height} * img.row_bytes());
  uint32_t rows = 0;
  Decompressor& dec = *opened->dec;
  if (!read_pixels(dec.cinfo, dec.err, opened->out_space, px, img.row_bytes(), img.height, &rows))
    return base::unexpected(malformed_error(kFmt, dec.err.message));
  if (rows < img.height) return base::unexpected(malformed_error(kFmt, "short pixel buffer"));
  opened->dec.reset();

  // Four-channel JPEGs are taken as stored inverted, the convention of files with the APP14 segment.
  if (opened->stored == JCS_CMYK) {
    for (auto& b : px) b = static_cast<uint8_t>(255 - b);
  } else if (opened->stored == JCS_YCCK) {
    for (size_t i = 0; i < px.size(); i += 4) {
      const float y = px[i], cb = float(px[i + 1]) - 128.0f, cr = float(px[i + 2]) - 128.0f;
      px[i] = round_clamp(y + 1.402f * cr);
      px[i + 1] = round_clamp(y - 0.344136f * cb - 0.714136f * cr);
      px[i + 2] = round_clamp(y + 1.772f * cb);
      px[i + 3] = static_cast<uint8_t>(255 - px[i + 3]);
    }
  }
  img.pixels = std::move(px);
  return std::move(img);
}

std::optional<CodecResult<DecodedImage>> decode_jpeg_rows(std::span<const uint8_t> data,
                                                          const DecodeLimits& limits,
                                                          const JpegRowSink& sink) {
  auto opened = open_jpeg(data, limits);
  if (!opened) return base::unexpected(std::move(opened.error()));
  DecodedImage& img = opened->shell;
  const uint16_t orientation =
      img.metadata.exif && !limits.skip_orientation ? exif_orientation(*img.metadata.exif) : uint16_t{1};
  if (img.color_type == ImageColorType::Cmyk || (orientation >= 2 && orientation <= 8)) return std::nullopt;
  if (auto ok = check_decode_limits_for(limits, img.width, img.height, img.color_type, img.sample_type); !ok)
    return base::unexpected(ok.error());
  if (!sink.begin(img)) return base::unexpected(CodecError::invalid_image("the decode was stopped"));
  // Four bytes a pixel when asked: the library's RGBA output sets every alpha byte to opaque.
  const bool with_alpha = sink.rgb == RgbRows::WithAlpha && img.color_type == ImageColorType::Rgb;
  const size_t row_bytes = with_alpha ? size_t{img.width} * 4 : img.row_bytes();
  std::unique_ptr<uint8_t[]> strip(new uint8_t[16 * row_bytes]);
  uint32_t rows = 0;
  bool stopped = false;
  Decompressor& dec = *opened->dec;
  if (!read_strips(dec.cinfo, dec.err, with_alpha ? JCS_EXT_RGBA : opened->out_space, strip.get(), row_bytes,
                   img.height, sink, &stopped, &rows))
    return base::unexpected(stopped ? CodecError::invalid_image("the decode was stopped")
                                    : malformed_error(kFmt, dec.err.message));
  if (rows < img.height) return base::unexpected(malformed_error(kFmt, "short pixel buffer"));
  return std::move(img);
}

}  // namespace qv::codecs
