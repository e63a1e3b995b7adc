// Orientation handling. The pixel copy is banded over the task pool; a band is 64 output rows and
// is filled in 64-column blocks so the transposing orientations read a small window of the source.
#include "codecs/image/orientation.hpp"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <cstring>
#include <new>

#include "codecs/image/convert.hpp"

namespace qv::codecs {

namespace {
// Reads the orientation and text entries of EXIF data, turns pixel buffers upright and rewrites
// the recorded orientation to 1. EXIF access starts at first_ifd, which checks that the whole
// directory lies inside the data, so the entry loops need no bounds checks of their own.
// apply_orientation copies the pixels in parallel bands and then resets the value in both EXIF and
// XMP, so that a later reader does not turn the image a second time. Directory offsets count from
// the TIFF header, so `prefix` must be added before indexing the raw bytes.
struct Ifd {
  size_t prefix = 0;  // bytes of "Exif\0\0" skipped
  bool big_endian = false;
  size_t dir = 0;     // offset of the entry count, relative to the TIFF header
  uint32_t count = 0;
};

// The caller must have two readable bytes. The bytes 01 12 read as 0x0112 in big-endian order and
// as 0x1201 in little-endian order.
uint16_t rd16(const uint8_t* p, bool be) {
  return be ? static_cast<uint16_t>((p[0] << 8) | p[1]) : static_cast<uint16_t>(p[0] | (p[1] << 8));
}
// The bytes are widened to uint32_t first because shifting a promoted int left by 24 could run
// into its sign bit.
uint32_t rd32(const uint8_t* p, bool be) {
  return be ? (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3]
            : uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}

// Gives nothing for an unknown byte-order mark, an empty directory or one that does not fit in the
// data.
std::optional<Ifd> first_ifd(std::span<const uint8_t> all) {
  Ifd ifd;
  if (all.size() >= 6 && std::memcmp(all.data(), "Exif\0\0", 6) == 0) ifd.prefix = 6;
  std::span<const uint8_t> d = all.subspan(ifd.prefix);
  if (d.size() < 4) return std::nullopt;
  static constexpr uint8_t kMM[4] = {0x4D, 0x4D, 0x00, 0x2A}, kII[4] = {0x49, 0x49, 0x2A, 0x00};
  if (std::memcmp(d.data(), kMM, 4) == 0) ifd.big_endian = true;
  else if (std::memcmp(d.data(), kII, 4) != 0) return std::nullopt;
  if (d.size() < 8) return std::nullopt;
  // Kept in 64 bits so that the sums in the checks below cannot wrap for an offset near 2^32.
  const uint64_t off = rd32(d.data() + 4, ifd.big_endian);
  // An offset below 8 would point into the TIFF header itself; the two bytes are the entry count.
  if (off < 8 || off + 2 > d.size()) return std::nullopt;
  const uint32_t n = rd16(d.data() + off, ifd.big_endian);
  // A directory is a two-byte count, 12 bytes per entry and a four-byte link to the next one. One
  // entry at offset 8 needs 8 + 2 + 12 + 4 = 26 bytes.
  if (n == 0 || off + 2 + 12ull * n + 4 > d.size()) return std::nullopt;
  ifd.dir = off;
  ifd.count = n;
  return ifd;
}

struct OrientationEntry {
  size_t value_pos;  // relative to the TIFF header
  uint16_t type;
  uint32_t value;
};

// Entries with tag 0x0112; `qualifies` tells whether count and type are usable.
template <typename F>
void each_orientation_entry(std::span<const uint8_t> all, const Ifd& ifd, F&& f) {
  const uint8_t* d = all.data() + ifd.prefix;
  for (uint32_t i = 0; i < ifd.count; ++i) {
    // An entry holds its tag at byte 0, type at 2, count at 4 and value at 8. With `dir` 8, entry
    // 1 starts at 8 + 2 + 12 = 22 and its value at 30.
    const uint8_t* e = d + ifd.dir + 2 + 12 * size_t{i};
    if (rd16(e, ifd.big_endian) != 0x0112) continue;
    const uint16_t type = rd16(e + 2, ifd.big_endian);
    const uint32_t count = rd32(e + 4, ifd.big_endian);
    // Type 3 is a 16-bit and type 4 a 32-bit unsigned integer; a single one fits inside the entry,
    // so no offset has to be followed.
    const bool ok = count == 1 && (type == 3 || type == 4);
    // A 16-bit value sits in the first two bytes of the field in either byte order, so reading
    // four bytes would give a wrong number in big-endian data.
    const uint32_t value = !ok ? 0 : type == 3 ? rd16(e + 8, ifd.big_endian) : rd32(e + 8, ifd.big_endian);
    // The callback returns false to stop the walk.
    if (!f(ok, OrientationEntry{ifd.dir + 2 + 12 * size_t{i} + 8, type, value})) return;
  }
}

// Fills output rows y0 to y1 by looking up the source pixel of each output pixel. W and H are the
// source size and `ow` the output width. N, the pixel size in bytes, is a template argument so
// that each memcpy has a fixed length.
template <size_t N>
void orient_band(const uint8_t* src, uint8_t* dst, uint32_t W, uint32_t H, uint32_t ow, uint16_t o,
                 uint32_t y0, uint32_t y1) {
  for (uint32_t bx = 0; bx < ow; bx += 64) {
    const uint32_t bx1 = std::min(ow, bx + 64);
    for (uint32_t y = y0; y < y1; ++y) {
      uint8_t* orow = dst + size_t{y} * ow * N;
      for (uint32_t x = bx; x < bx1; ++x) {
        uint32_t sx, sy;
        // Maps output (x, y) to source (sx, sy). For orientation 6 and a 3x2 source the output is
        // 2x3, and its (0, 0) comes from source (0, 1): the bottom-left corner moves to the top
        // left, a clockwise quarter turn. The default is orientation 8, since apply_orientation
        // lets only 2 to 8 through.
        switch (o) {
          case 2: sx = W - 1 - x, sy = y; break;
          case 3: sx = W - 1 - x, sy = H - 1 - y; break;
          case 4: sx = x, sy = H - 1 - y; break;
          case 5: sx = y, sy = x; break;
          case 6: sx = y, sy = H - 1 - x; break;
          case 7: sx = W - 1 - y, sy = H - 1 - x; break;
          default: sx = W - 1 - y, sy = x; break;
        }
        std::memcpy(orow + size_t{x} * N, src + (size_t{sy} * W + sx) * N, N);
      }
    }
  }
}

using BandFn = void (*)(const uint8_t*, uint8_t*, uint32_t, uint32_t, uint32_t, uint16_t, uint32_t, uint32_t);

// A size without a case is copied as 20 bytes, so a new pixel size needs its own line here.
BandFn band_fn(uint32_t pixel_bytes) {
  switch (pixel_bytes) {
    case 1: return orient_band<1>;
    case 2: return orient_band<2>;
    case 3: return orient_band<3>;
    case 4: return orient_band<4>;
    case 5: return orient_band<5>;
    case 6: return orient_band<6>;
    case 8: return orient_band<8>;
    case 10: return orient_band<10>;
    case 12: return orient_band<12>;
    case 16: return orient_band<16>;
    default: return orient_band<20>;
  }
}
}  // namespace

uint16_t exif_orientation(std::span<const uint8_t> data) {
  auto ifd = first_ifd(data);
  if (!ifd) return 1;
  uint16_t result = 1;
  each_orientation_entry(data, *ifd, [&](bool ok, const OrientationEntry& e) {
    // A value outside 1 to 8 leaves the result at 1, and later entries are not tried.
    if (ok && e.value >= 1 && e.value <= 8) result = static_cast<uint16_t>(e.value);
    return false;  // only the first entry with the tag counts
  });
  return result;
}

// Patches each usable entry, not just the first that exif_orientation reads. Values are
// overwritten in place, so the length and all offsets stay the same.
std::vector<uint8_t> reset_exif_orientation(std::span<const uint8_t> data) {
  std::vector<uint8_t> out(data.begin(), data.end());
  auto ifd = first_ifd(data);
  if (!ifd) return out;
  std::vector<OrientationEntry> hits;
  each_orientation_entry(data, *ifd, [&](bool ok, const OrientationEntry& e) {
    if (ok) hits.push_back(e);
    return true;
  });
  for (const auto& e : hits) {
    if (e.value == 1) continue;
    // value_pos counts from the TIFF header, while `out` still begins with the optional prefix.
    const size_t pos = e.value_pos + ifd->prefix;
    const size_t len = e.type == 3 ? 2 : 4;
    if (pos + len > out.size()) continue;
    uint8_t* p = out.data() + pos;
    if (len == 2) {
      // A 16-bit 1 is 00 01 in big-endian and 01 00 in little-endian order.
      p[0] = ifd->big_endian ? 0 : 1;
      p[1] = ifd->big_endian ? 1 : 0;
    } else {
      // The whole field is cleared first, then the lowest byte is set, which is the last one in
      // big-endian order.
      std::memset(p, 0, 4);
      p[ifd->big_endian ? 3 : 0] = 1;
    }
  }
  return out;
}

std::optional<std::string> exif_text(std::span<const uint8_t> data, uint16_t tag) {
  const std::optional<Ifd> ifd = first_ifd(data);
  if (!ifd) return std::nullopt;
  const std::span<const uint8_t> d = data.subspan(ifd->prefix);
  for (uint32_t i = 0; i < ifd->count; ++i) {
    const uint8_t* e = d.data() + ifd->dir + 2 + 12 * size_t{i};
    if (rd16(e, ifd->big_endian) != tag) continue;
    if (rd16(e + 2, ifd->big_endian) != 2) return std::nullopt;  // not ASCII
    const uint64_t count = rd32(e + 4, ifd->big_endian);
    // Four bytes or fewer sit in the entry itself, longer values at an offset from the header.
    const uint64_t at = count <= 4 ? ifd->dir + 2 + 12 * uint64_t{i} + 8 : rd32(e + 8, ifd->big_endian);
    // `at` is compared first so that the subtraction cannot wrap.
    if (at > d.size() || count > d.size() - at) return std::nullopt;
    std::string text(reinterpret_cast<const char*>(d.data() + at), static_cast<size_t>(count));
    // A copyright may hold the photographer's and the editor's notices apart by a NUL; both are kept.
    while (!text.empty() && text.back() == '\0') text.pop_back();
    // Runs after the trailing NULs are gone, so only inner ones turn into spaces: "A\0B\0" becomes
    // "A B".
    std::replace(text.begin(), text.end(), '\0', ' ');
    if (text.empty()) return std::nullopt;
    return text;
  }
  return std::nullopt;
}

// Handles both the attribute form, tiff:Orientation="6", and the element form, with the number
// after a '>'. It is a text scan, so the rest of the packet is kept byte for byte.
std::string reset_xmp_orientation(const std::string& packet) {
  static constexpr std::string_view kKey = "tiff:Orientation";
  if (packet.find(kKey) == std::string::npos) return packet;
  std::string out;
  out.reserve(packet.size());
  bool replaced = false;
  size_t pos = 0;
  // At the top of each round `out` holds the edited text of everything before `pos`.
  while (true) {
    const size_t hit = packet.find(kKey, pos);
    if (hit == std::string::npos) break;
    const size_t after = hit + kKey.size();
    out.append(packet, pos, after - pos);
    size_t q = after;
    auto skippable = [](char ch) {
      return ch == '\t' || ch == '\n' || ch == '\f' || ch == '\r' || ch == ' ' || ch == '"' || ch == '\'' ||
             ch == '=' || ch == '>';
    };
    while (q < packet.size() && skippable(packet[q])) ++q;
    size_t digits_end = q;
    while (digits_end < packet.size() && packet[digits_end] >= '0' && packet[digits_end] <= '9') ++digits_end;
    // The digits must come right after a quote or '>'. The key in a closing tag has no digits
    // behind its '>' and is passed over.
    const bool recognised = q > after && (packet[q - 1] == '"' || packet[q - 1] == '\'' || packet[q - 1] == '>') &&
                            digits_end > q;
    // A value that is already 1 does not count as a replacement, so such a packet comes back as it
    // was.
    if (!recognised || (digits_end - q == 1 && packet[q] == '1')) {
      pos = after;
      continue;
    }
    // The separators are copied as they stand and the whole run of digits shrinks to a single 1.
    out.append(packet, after, q - after);
    out.push_back('1');
    replaced = true;
    pos = digits_end;
  }
  if (!replaced) return packet;
  out.append(packet, pos, std::string::npos);
  return out;
}

CodecResult<DecodedImage> apply_orientation(DecodedImage image, uint16_t orientation) {
  if (orientation < 2 || orientation > 8) return image;
  if (image.width == 0 || image.height == 0) {
    return base::unexpected(CodecError::invalid_image(
        "cannot orient " + std::string(color_type_name(image.color_type)) + " " +
        std::string(sample_type_name(image.sample_type)) + " " + std::to_string(image.width) + "x" +
        std::to_string(image.height)));
  }
  // Orientations 5 to 8 exchange the axes: a 4000x3000 image with orientation 6 becomes 3000x4000.
  const bool swap = orientation >= 5;
  const uint32_t W = image.width, H = image.height;
  const uint32_t ow = swap ? H : W, oh = swap ? W : H;
  std::vector<uint8_t> out;
  try {
    out.resize(image.pixels.size());
  } catch (const std::bad_alloc&) {
    return base::unexpected(CodecError::limit_exceeded("cannot allocate " + std::to_string(image.pixels.size()) +
                                                      " bytes to orient the image"));
  }
  const BandFn fn = band_fn(image.pixel_bytes());
  const uint8_t* src = image.pixels.data();
  uint8_t* dst = out.data();
  // Rounded up so that a short last band is included: 100 rows give two bands, rows 0 to 63 and 64
  // to 99.
  const uint32_t bands = (oh + 63) / 64;
  // The bands write separate output rows and only read the source, so they need no locking.
  tbb::parallel_for(tbb::blocked_range<uint32_t>(0, bands), [&](const tbb::blocked_range<uint32_t>& r) {
    for (uint32_t b = r.begin(); b != r.end(); ++b)
      fn(src, dst, W, H, ow, orientation, b * 64, std::min(oh, b * 64 + 64));
  });

  ImageMetadata meta = clone_image_metadata(image.metadata);
  if (meta.exif) meta.exif = reset_exif_orientation(*meta.exif);
  if (meta.xmp) meta.xmp = reset_xmp_orientation(*meta.xmp);
  // The pair follows the axes, so it is exchanged when width and height are.
  if (swap && meta.resolution) std::swap(meta.resolution->first, meta.resolution->second);

  auto result = new_decoded_image(ow, oh, image.color_type, image.sample_type, std::move(out));
  if (!result) return result;
  // The result is a new image, so metadata, colour profile and notes have to be carried over from
  // the old one.
  result->metadata = std::move(meta);
  result->icc_profile = std::move(image.icc_profile);
  result->notes = std::move(image.notes);
  return result;
}

}  // namespace qv::codecs
