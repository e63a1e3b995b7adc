/*
 * Reads the pixel data of one TIFF directory into a single row-major buffer of 16-bit samples.
 * read_ifd_samples refuses unsupported layouts from the tags alone, checks the size limits, has
 * plan_ifd_segments list the tiles or strips, allocates the output and then runs decode_segment on
 * the list in parallel. The tasks share the output buffer and a read-only context, and need no
 * lock because planned segments do not overlap. Errors are kept per segment and examined after the
 * parallel loop, so a failed read returns no partial image.
 */
#include "raw/ifd_samples.hpp"

#include <fmt/format.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <optional>

#include "raw/bands.hpp"
#include "raw/ljpeg.hpp"

namespace qv::raw {
namespace {

CameraRawError bad(const char* text) { return CameraRawError::malformed(text); }

// n counts samples, not bytes, and src may be unaligned. Big-endian input is assembled bytewise,
// so 0x12 0x34 gives 0x1234 on any host.
void copy_row(const uint8_t* src, uint16_t* dst, uint64_t n, bool little) {
  if (little) {
    std::memcpy(dst, src, n * 2);
    if constexpr (std::endian::native == std::endian::big)
      for (uint64_t i = 0; i < n; ++i) dst[i] = static_cast<uint16_t>(dst[i] << 8 | dst[i] >> 8);
  } else {
    for (uint64_t i = 0; i < n; ++i) dst[i] = static_cast<uint16_t>(src[2 * i] << 8 | src[2 * i + 1]);
  }
}

}  // namespace

bool raw_rows_avx512() {
#if defined(__x86_64__)
  // A function-local static is initialised once, even with concurrent first calls, so row kernels
  // can ask repeatedly without querying the processor again.
  static const bool yes = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                          __builtin_cpu_supports("avx512vl");
  return yes;
#else
  return false;
#endif
}

uint64_t raw_rows_per_band(uint64_t width) {
  if (width > 65536) return 1;
  // A width of 6000 gives 10 rows, and a width of 100 gives 655, cut to 256. The inner max keeps a
  // width of zero from dividing by zero.
  return std::clamp<uint64_t>(65536 / std::max<uint64_t>(width, 1), 1, 256);
}

base::expected<std::vector<RawSegment>, CameraRawError> plan_ifd_segments(const TiffReader& reader, const TiffIfd& ifd,
                                                                           uint64_t width, uint64_t height) {
  std::vector<RawSegment> out;
  const auto tw = tag_uint(reader, ifd, 322), th = tag_uint(reader, ifd, 323);
  // Tiles are used only when both tile dimensions are present; otherwise the data is read as
  // strips.
  if (tw && th) {
    if (*tw < 1 || *tw > 65536 || *th < 1 || *th > 65536) return base::unexpected(bad("bad tile size"));
    // Rounding up counts the partly filled edge tiles. With 256x256 tiles, a 6000x4000 image needs
    // 24 across and 16 down, so 384 entries, and entry 25 starts at x 256, y 256.
    const uint64_t across = (width + *tw - 1) / *tw, down = (height + *th - 1) / *th;
    const auto count = base::checked_mul(across, down);
    if (!count) return base::unexpected(bad("too many tiles"));
    const std::vector<uint32_t> offsets = tag_uints(reader, ifd, 324), counts = tag_uints(reader, ifd, 325);
    // Surplus entries are ignored, but too few is an error. Checking before the reserve also ties
    // the allocation to the length of the arrays that were read.
    if (offsets.size() < *count || counts.size() < *count) return base::unexpected(bad("missing tile offsets"));
    out.reserve(*count);
    for (uint64_t i = 0; i < *count; ++i)
      out.push_back({(i % across) * *tw, (i / across) * *th, *tw, *th, offsets[i], counts[i]});
    return out;
  }
  uint64_t rows = height;
  // A missing, zero or oversized rows-per-strip value means one strip for the whole image. The
  // height must be at least 1, since it becomes the divisor below.
  if (const auto r = tag_uint(reader, ifd, 278); r && *r != 0 && *r <= height) rows = *r;
  const uint64_t strips = (height + rows - 1) / rows;
  const std::vector<uint32_t> offsets = tag_uints(reader, ifd, 273);
  std::vector<uint32_t> counts = tag_uints(reader, ifd, 279);
  if (offsets.size() < strips) return base::unexpected(bad("missing strip offsets"));
  if (counts.size() < strips) {
    // A single strip without a byte count is taken to run to the end of the file. With several
    // strips the lengths can't be inferred that way.
    if (strips != 1) return base::unexpected(bad("missing strip byte counts"));
    const uint64_t n = reader.bytes().size();
    counts = {static_cast<uint32_t>(std::min<uint64_t>(offsets[0] <= n ? n - offsets[0] : 0, UINT32_MAX))};
  }
  out.reserve(strips);
  // The last strip keeps the nominal row count even where it passes the bottom of the image;
  // decode_segment clips it.
  for (uint64_t i = 0; i < strips; ++i) out.push_back({0, i * rows, width, rows, offsets[i], counts[i]});
  return out;
}

base::expected<void, CameraRawError> decode_segment(const RawSegment& seg, const SegmentContext& ctx,
                                                    std::span<uint16_t> out) {
  if (!base::range_within(seg.offset, seg.byte_count, ctx.file.size()))
    return base::unexpected(bad("raw data lies outside the file"));
  const std::span<const uint8_t> data = ctx.file.subspan(seg.offset, seg.byte_count);
  const uint64_t spp = ctx.samples_per_pixel;
  // The segment's origin must lie inside the image, or these unsigned subtractions wrap. The grid
  // from plan_ifd_segments ensures it.
  const uint64_t rows = std::min(ctx.image_height - seg.y, seg.height);
  const uint64_t cols = std::min(ctx.image_width - seg.x, seg.width);
  // The source stride covers the full tile width, padding included, while cols covers only the
  // part that is kept. A 256-wide tile at x 5888 of a 6000-wide image has a stride of 256 pixels
  // and copies 112.
  const uint64_t row_samples = seg.width * spp;  // fits: tile sides are at most 65,536 and spp at most 4
  const uint64_t S = rows * row_samples;
  auto dest = [&](uint64_t r) { return out.data() + ((seg.y + r) * ctx.image_width + seg.x) * spp; };
  if (ctx.compression == 1) {
    const uint64_t bits = ctx.bits;
    // Depths of 9 to 15 bits may be stored one sample per 16-bit word or tightly packed, and the
    // data length decides. For 1000 samples of 12 bits, 2000 bytes or more are read as words,
    // while 1500 bytes go to the packed branch. Dividing the size avoids overflow in a product.
    if (bits == 16 || (bits > 8 && data.size() / 2 >= S)) {
      if (data.size() / 2 < S) return base::unexpected(bad("uncompressed raw data is truncated"));
      for (uint64_t r = 0; r < rows; ++r) copy_row(data.data() + 2 * r * row_samples, dest(r), cols * spp, ctx.little_endian);
    } else if (bits == 8 && data.size() >= S) {
      for (uint64_t r = 0; r < rows; ++r) {
        const uint8_t* src = data.data() + r * row_samples;
        uint16_t* d = dest(r);
        for (uint64_t i = 0; i < cols * spp; ++i) d[i] = src[i];
      }
    } else {
      // Each packed row starts on a byte boundary: 101 samples of 12 bits are 1212 bits and take
      // 152 bytes.
      const uint64_t row_bytes = (bits * row_samples + 7) / 8;
      if (data.size() / std::max<uint64_t>(row_bytes, 1) < rows) return base::unexpected(bad("uncompressed raw data is truncated"));
      const uint64_t mask = (uint64_t{1} << bits) - 1;
      for (uint64_t r = 0; r < rows; ++r) {
        const uint8_t* src = data.data() + r * row_bytes;
        uint16_t* d = dest(r);
        uint64_t acc = 0, held = 0, at = 0;
        for (uint64_t i = 0; i < cols * spp; ++i) {
          // Packed bits are taken from the high end of each byte, whatever the file's byte order.
          // With 12 bits, the bytes AB CD EF first fill acc to ABCD and yield ABC; the left-over D
          // then joins EF to yield DEF.
          while (held < bits) {
            acc = acc << 8 | (at < row_bytes ? src[at] : 0);
            ++at;
            held += 8;
          }
          d[i] = static_cast<uint16_t>((acc >> (held - bits)) & mask);
          held -= bits;
          // Dropping the bits already used keeps acc within a few bytes however long the row is.
          acc &= (uint64_t{1} << held) - 1;
        }
      }
    }
    return {};
  }
  // Lossless JPEG: the frame may hold a little more than the part of the tile inside the image (edge
  // tiles are coded whole), but never more than four times that, and never past the caller's budget.
  const uint64_t bound = std::min(4 * S, ctx.max_frame_bytes / 2);
  auto frame = decode_lossless_jpeg(data, bound);
  if (!frame) return base::unexpected(frame.error());
  // Only the sample count is compared, because the frame's shape may differ from the tile's. A
  // 256x256 tile can be coded as a 128x256 frame of two components; both hold 65,536 samples in
  // the same order, and the copy at the end uses the tile's stride.
  if (frame->samples.size() < S) return base::unexpected(bad("lossless JPEG tile is smaller than its tile"));
  const std::vector<uint16_t>& fs = frame->samples;
  // Here each frame pixel holds a 2x2 block: components 0 and 1 go to the upper row, 2 and 3 to
  // the lower. The frame pixel at row 3, column 5 fills rows 6 and 7, columns 10 and 11. Rows and
  // columns outside the image are skipped.
  if (ctx.unfold && spp == 1 && frame->components == 4 && seg.width == 2 * frame->width &&
      seg.height == 2 * frame->height) {
    for (uint64_t fr = 0; fr < frame->height; ++fr)
      for (uint64_t dy = 0; dy < 2; ++dy) {
        const uint64_t r = 2 * fr + dy;
        if (r >= rows) continue;
        uint16_t* d = dest(r);
        for (uint64_t fc = 0; fc < frame->width; ++fc) {
          const uint16_t* px = fs.data() + (fr * frame->width + fc) * 4 + dy * 2;
          const uint64_t c = 2 * fc;
          if (c < cols) d[c] = px[0];
          if (c + 1 < cols) d[c + 1] = px[1];
        }
      }
    return {};
  }
  for (uint64_t r = 0; r < rows; ++r) std::memcpy(dest(r), fs.data() + r * row_samples, cols * spp * 2);
  return {};
}

base::expected<IfdSamples, CameraRawError> read_ifd_samples(const TiffReader& reader, const TiffIfd& ifd,
                                                            const RawLimits& limits, bool unfold) {
  const auto w = tag_uint(reader, ifd, 256);
  if (!w) return base::unexpected(bad("raw image has no width"));
  const auto h = tag_uint(reader, ifd, 257);
  if (!h) return base::unexpected(bad("raw image has no height"));
  // The fallbacks of 1 here and for bit depth and compression are the defaults TIFF gives these
  // tags when absent.
  const uint32_t spp = tag_uint(reader, ifd, 277).value_or(1);
  if (spp < 1 || spp > 4) return base::unexpected(CameraRawError::unsupported(fmt::format("{} samples per pixel", spp)));
  if (tag_uint(reader, ifd, 339) == 3u) return base::unexpected(CameraRawError::unsupported("floating-point raw data"));
  const uint32_t bits = tag_uint(reader, ifd, 258).value_or(1);
  if (bits < 1 || bits > 16) return base::unexpected(CameraRawError::unsupported(fmt::format("{}-bit raw samples", bits)));
  // With one sample per pixel, planar and interleaved storage are the same, so the planar flag
  // matters only above that.
  if (spp > 1 && tag_uint(reader, ifd, 284) == 2u) return base::unexpected(CameraRawError::unsupported("planar raw data"));
  const uint32_t compression = tag_uint(reader, ifd, 259).value_or(1);
  switch (compression) {
    case 1: case 7: break;
    case 8: return base::unexpected(CameraRawError::unsupported("Deflate-compressed (floating-point) DNG"));
    case 32767: return base::unexpected(CameraRawError::unsupported("Sony compressed ARW"));
    case 34713: return base::unexpected(CameraRawError::unsupported("Nikon compressed NEF"));
    case 34892: return base::unexpected(CameraRawError::unsupported("lossy-compressed DNG"));
    case 52546: return base::unexpected(CameraRawError::unsupported("JPEG XL-compressed DNG"));
    case 65535: return base::unexpected(CameraRawError::unsupported("Pentax compressed PEF"));
    default: return base::unexpected(CameraRawError::unsupported(fmt::format("raw compression scheme {}", compression)));
  }
  // The limits are tested before anything is planned or allocated from the dimensions in the file.
  if (auto ok = check_raw_limits(limits, *w, *h, 2 * uint64_t{spp}); !ok) return base::unexpected(ok.error());
  auto segments = plan_ifd_segments(reader, ifd, *w, *h);
  if (!segments) return base::unexpected(segments.error());
  IfdSamples result;
  result.width = *w;
  result.height = *h;
  result.samples_per_pixel = spp;
  result.bits_per_sample = bits;
  const uint64_t out_bytes = uint64_t{*w} * *h * spp * 2;
  try {
    result.samples.resize(static_cast<size_t>(out_bytes / 2));
  } catch (const std::bad_alloc&) {
    return base::unexpected(CameraRawError::too_large(fmt::format("{} bytes exceed the memory available", out_bytes)));
  }
  // The last field is what the byte limit leaves once the output is counted. At zero,
  // decode_lossless_jpeg refuses every frame as too large.
  SegmentContext ctx{reader.bytes(), *w, *h, spp, bits, compression, reader.little_endian(), unfold,
                     limits.max_bytes > out_bytes ? limits.max_bytes - out_bytes : 0};
  // Each task writes only the image rows and columns of its own segment; the frame buffers of lossless
  // JPEG segments live only while their task runs, and together they stay inside the byte budget left
  // after the output because each is bounded by its clipped tile.
  std::vector<std::optional<CameraRawError>> errors(segments->size());
  const std::span<uint16_t> out(result.samples);
  // The planned segments are disjoint cells of a grid (tiles or strips), and a segment that decodes
  // writes every sample of its part inside the image. When those parts add up to the whole image no
  // sample is left to clear: the clear would be a pass over the whole output that the decode writes
  // again, the one step here bound by memory bandwidth. Otherwise it runs on the pool, each band
  // faulting in its own pages, so that what no segment covers reads as zero.
  uint64_t covered = 0;
  for (const RawSegment& seg : *segments)
    if (seg.x < *w && seg.y < *h)
      covered += std::min<uint64_t>(seg.width, *w - seg.x) * std::min<uint64_t>(seg.height, *h - seg.y);
  if (covered != uint64_t{*w} * *h) {
    const uint64_t row = uint64_t{*w} * spp;
    for_row_bands(*h, row, [&](uint64_t y) { std::fill_n(out.data() + y * row, row, uint16_t{0}); });
  }
  tbb::parallel_for(tbb::blocked_range<size_t>(0, segments->size(), 1), [&](const tbb::blocked_range<size_t>& range) {
    for (size_t i = range.begin(); i != range.end(); ++i) {
      // Catching the exception inside the task records it against its segment; otherwise
      // parallel_for would cancel the loop and rethrow it to the caller.
      try {
        if (auto ok = decode_segment((*segments)[i], ctx, out); !ok) errors[i] = std::move(ok.error());
      } catch (const std::bad_alloc&) {
        errors[i] = CameraRawError::too_large("a raw image segment exceeds the memory available");
      }
    }
  });
  // Walking the slots in order reports the failure of the lowest-numbered segment, whichever task
  // finished first.
  for (auto& e : errors)
    if (e) return base::unexpected(std::move(*e));
  return result;
}

}  // namespace qv::raw
