// Colour regions grown from a seed pixel, and erasing through a coverage region.
#include "algo/region_mask.hpp"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <memory>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "base/fault.hpp"
#include "base/numeric.hpp"
#include "color/display_convert.hpp"
#include "raster/pixel_format.hpp"

namespace qv::algo {

// The result covers `rect` row by row, scaled so that 255 becomes 1.0, and pixels outside the
// mask's own rectangle stay 0. An empty `rect` gives an empty vector. A mask with fewer coverage
// bytes than its rectangle needs counts as no coverage, but the result keeps its full size.
std::vector<float> mask_rect_values(const RegionMask& mask, const geom::Rect& rect) {
  std::vector<float> out(rect.empty() ? 0 : size_t(rect.area()), 0.0f);
  const geom::Rect in = geom::rect_intersect(mask.rect, rect);
  if (in.empty() || mask.coverage.size() < size_t(mask.rect.area())) return out;
  const size_t mw = size_t(mask.rect.width()), rw = size_t(rect.width());
  for (int64_t y = in.y0; y < in.y1; ++y) {
    // Each pointer is offset from its own rectangle's corner. With the mask starting at x = 10 and
    // `rect` at x = 8, the overlap starts at 10, so the source column is 0 and the destination
    // column is 2.
    const uint8_t* src = mask.coverage.data() + size_t(y - mask.rect.y0) * mw + size_t(in.x0 - mask.rect.x0);
    float* dst = out.data() + size_t(y - rect.y0) * rw + size_t(in.x0 - rect.x0);
    for (int64_t x = 0; x < in.width(); ++x) dst[x] = float(src[x]) / 255.0f;
  }
  return out;
}

namespace {

// 1 where a packed pixel lies within the limit of the seed in all four channels, else 0: byte-wise
// absolute differences (saturating both ways) against the limit, sixteen pixels at a time.
void match_pixels(const uint32_t* px, size_t n, uint32_t seed, uint32_t limit, uint8_t* out) {
  size_t i = 0;
#if defined(__SSE2__)
  const __m128i s = _mm_set1_epi32(static_cast<int32_t>(seed));
  const __m128i l = _mm_set1_epi8(static_cast<char>(limit));
  const __m128i ones = _mm_set1_epi8(1);
  auto near4 = [&](const uint32_t* p) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    // Saturating subtraction gives 0 in whichever direction would go negative, so the OR of both
    // is the absolute difference. For a seed byte of 200 and a pixel byte of 190 the two are 0 and
    // 10.
    const __m128i d = _mm_or_si128(_mm_subs_epu8(v, s), _mm_subs_epu8(s, v));
    // SSE2 has no unsigned byte comparison, so d <= l is tested as min(d, l) == d. With a limit of
    // 10, a difference of 10 passes, while 11 gives a minimum of 10 and fails.
    const __m128i within = _mm_cmpeq_epi8(_mm_min_epu8(d, l), d);
    // A pixel's lane is all ones only when all four of its channel bytes passed, which makes one
    // failing channel reject the pixel.
    return _mm_cmpeq_epi32(within, _mm_set1_epi32(-1));
  };
  for (; i + 16 <= n; i += 16) {
    // Signed packing keeps -1 as -1 and 0 as 0, so the lane masks narrow to 16 and then 8 bits in
    // pixel order. The final AND with `ones` turns 0xFF into the 1 that the fill expects.
    const __m128i a = _mm_packs_epi32(near4(px + i), near4(px + i + 4));
    const __m128i b = _mm_packs_epi32(near4(px + i + 8), near4(px + i + 12));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_and_si128(_mm_packs_epi16(a, b), ones));
  }
#endif
  // Takes the pixels left after the blocks of sixteen, or the whole run where SSE2 is absent. It
  // must agree with the vector path exactly, or the result would depend on a pixel's position in
  // the run.
  for (; i < n; ++i) {
    bool near = true;
    for (int c = 0; c < 4; ++c) {
      const int d = int((px[i] >> (8 * c)) & 0xFFu) - int((seed >> (8 * c)) & 0xFFu);
      near = near && uint32_t(d < 0 ? -d : d) <= limit;
    }
    out[i] = near ? 1 : 0;
  }
}

// The match limit of a tolerance: floor(tolerance + 0.001) within 0..255, NaN as 0.
uint32_t match_limit(float tolerance) {
  // The small addition forgives a tolerance that rounding left just under a whole number: 9.9995
  // becomes 10.0005 and gives 10 rather than 9.
  const float t = std::floor(tolerance + 0.001f);
  // NaN fails the comparison and gives 0, as a negative value does, which leaves exact matches
  // only. The cap comes before the cast because converting a float beyond the integer's range is
  // undefined; infinity becomes 255.
  return t >= 0.0f ? static_cast<uint32_t>(std::min(t, 255.0f)) : 0u;
}

// Serves both as the picture of eight open bytes in a row and as the per-byte 1 in the zero-byte
// test of `has_open`.
constexpr uint64_t kOnes = 0x0101010101010101ull;

// Whether any of the eight bytes of `w` is 1.
inline bool has_open(uint64_t w) {
  // The XOR turns an open byte into 0, so the question becomes whether the word has a zero byte.
  // Subtracting 1 from 0 borrows and sets the top bit, which ~v lets through; bytes of 0 and 2
  // become 1 and 3 and set nothing by themselves. A borrow can only spill over from a real zero
  // byte, so the yes or no answer is exact.
  const uint64_t v = w ^ kOnes;
  return ((v - kOnes) & ~v & 0x8080808080808080ull) != 0;
}
// The copy allows any alignment, which the scans need since they load at arbitrary columns. Byte
// order does not matter, because callers ask only whether all bytes are open or whether one is.
inline uint64_t load8(const uint8_t* p) {
  uint64_t w;
  std::memcpy(&w, p, 8);
  return w;
}

// Marks (1 -> 2) the 4-connected run of open bytes (1) around the seed, one horizontal span at a
// time; the scans step over whole words of open, closed or marked bytes.
void fill_contiguous(uint8_t* state, size_t width, size_t height, size_t sx, size_t sy) {
  // An explicit stack keeps large regions from using up the call stack. Bytes only go from 1 to 2,
  // so each span is marked once and the loop ends.
  std::vector<std::pair<size_t, size_t>> stack{{sx, sy}};
  while (!stack.empty()) {
    const auto [x, y] = stack.back();
    stack.pop_back();
    uint8_t* row = state + y * width;
    // Two spans can push the same run before either entry is popped, so a later entry may find its
    // pixel already marked and has nothing to do.
    if (row[x] != 1) continue;
    size_t lx = x;
    while (lx >= 8 && load8(row + lx - 8) == kOnes) lx -= 8;
    while (lx > 0 && row[lx - 1] == 1) --lx;
    size_t rx = x + 1;  // one past the span
    while (rx + 8 <= width && load8(row + rx) == kOnes) rx += 8;
    while (rx < width && row[rx] == 1) ++rx;
    // The whole run is marked before its neighbours are scanned. Since the run was extended until
    // a byte that is not open or the row's edge, no open pixel touching it in this row is left
    // behind.
    std::memset(row + lx, 2, rx - lx);
    for (size_t ny : {y - 1, y + 1}) {
      if (ny >= height) continue;  // y - 1 wraps to a huge value on the top row
      const uint8_t* next = state + ny * width;
      // Only columns lx to rx - 1 touch this span, as the fill is 4-connected and diagonals do not
      // count. With a span of columns 2 to 8 and a neighbouring row open at 2, 3 and 6 to 9,
      // columns 2 and 6 are pushed; column 9 is reached when the second entry is popped and
      // widened.
      size_t cx = lx;
      while (cx < rx) {
        // A word is loaded only when all eight bytes lie inside the span, so the read cannot run
        // past the row.
        if (cx + 8 <= rx && !has_open(load8(next + cx))) {
          cx += 8;
          continue;
        }
        if (next[cx] != 1) {
          ++cx;
          continue;
        }
        stack.emplace_back(cx, ny);  // one entry per run: the pop extends it both ways
        while (cx + 8 <= rx && load8(next + cx) == kOnes) cx += 8;
        while (cx < rx && next[cx] == 1) ++cx;
      }
    }
  }
}

// The region from per-pixel match bytes (1 matching, 0 not) over `rect`, grown from the seed when
// `contiguous`. Consumes `state`.
RegionMask region_from_matches(std::unique_ptr<uint8_t[]> state, const geom::Rect& rect, size_t sx, size_t sy,
                               bool contiguous, bool anti_alias);

}  // namespace

// Gives the pixels row by row with no padding between rows, the layout `flood_fill_mask` takes. An
// empty rectangle, or one whose byte count `buffer_bytes` rejects, gives an empty vector.
std::vector<uint32_t> region_to_rgba8(const raster::Surface& surface, const geom::Rect& rect) {
  if (rect.empty() || !base::buffer_bytes(rect.area(), sizeof(uint32_t))) return {};
  const size_t width = static_cast<size_t>(rect.width());
  std::vector<uint32_t> out(static_cast<size_t>(rect.area()));
  constexpr int64_t kBand = 256;
  // Rounds up so that a short last band is kept: 600 rows make 3 bands of 256, 256 and 88. The
  // bands fill separate parts of `out`, so they need no lock.
  const int64_t bands = (rect.height() + kBand - 1) / kBand;
  tbb::parallel_for(int64_t{0}, bands, [&](int64_t k) {
    const int32_t y0 = static_cast<int32_t>(rect.y0 + k * kBand);
    const int32_t y1 = static_cast<int32_t>(std::min<int64_t>(rect.y1, int64_t{y0} + kBand));
    const geom::Rect band{rect.x0, y0, rect.x1, y1};
    color::read_region_rgba8(surface, band,
                             std::span<uint32_t>(out).subspan(static_cast<size_t>(y0 - rect.y0) * width,
                                                              static_cast<size_t>(band.area())));
  });
  return out;
}

// Matches every pixel against the seed's colour first, and only then decides which matches belong
// to the region. There is no result when the rectangle is empty, the seed lies outside it or
// `pixels` is shorter than its area.
std::optional<RegionMask> flood_fill_mask(std::span<const uint32_t> pixels, const geom::Rect& rect,
                                          int32_t seed_x, int32_t seed_y, float tolerance, bool contiguous,
                                          bool anti_alias) {
  if (rect.empty() || !rect.contains(seed_x, seed_y) || pixels.size() < rect.area()) return std::nullopt;
  const size_t width = static_cast<size_t>(rect.width());
  const size_t height = static_cast<size_t>(rect.height());
  // Widened before subtracting, as the distance between two 32-bit coordinates may not fit in 32
  // bits.
  const size_t sx = static_cast<size_t>(int64_t{seed_x} - rect.x0);
  const size_t sy = static_cast<size_t>(int64_t{seed_y} - rect.y0);
  const uint32_t seed = pixels[sy * width + sx];
  const uint32_t limit = match_limit(tolerance);
  // Left unzeroed: the rows are written (and their pages touched) in parallel below.
  std::unique_ptr<uint8_t[]> state(new uint8_t[width * height]);
  tbb::parallel_for(tbb::blocked_range<size_t>(0, height, 16), [&](const tbb::blocked_range<size_t>& r) {
    for (size_t y = r.begin(); y < r.end(); ++y)
      match_pixels(pixels.data() + y * width, width, seed, limit, state.get() + y * width);
  });
  return region_from_matches(std::move(state), rect, sx, sy, contiguous, anti_alias);
}

// Finds its region as `flood_fill_mask` does, but reads the pixels from the surface band by band
// instead of taking them ready made.
std::optional<RegionMask> flood_fill_surface(const raster::Surface& surface, const geom::Rect& rect, int32_t seed_x,
                                             int32_t seed_y, float tolerance, bool contiguous, bool anti_alias) {
  if (rect.empty() || !rect.contains(seed_x, seed_y) || !base::buffer_bytes(rect.area(), sizeof(uint32_t)))
    return std::nullopt;
  const size_t width = static_cast<size_t>(rect.width());
  const size_t height = static_cast<size_t>(rect.height());
  // The seed colour is read ahead of the bands, since they run in any order and each of them
  // compares against it.
  uint32_t seed = 0;
  color::read_region_rgba8(surface, {seed_x, seed_y, seed_x + 1, seed_y + 1}, std::span<uint32_t>(&seed, 1));
  const uint32_t limit = match_limit(tolerance);
  std::unique_ptr<uint8_t[]> state(new uint8_t[width * height]);
  // Bands of rows: each reads its pixels as display RGBA8 into a scratch row set and keeps only the
  // match bytes, so the whole picture is never held at once.
  constexpr int64_t kBand = 64;
  const int64_t bands = (rect.height() + kBand - 1) / kBand;
  tbb::parallel_for(int64_t{0}, bands, [&](int64_t k) {
    const int32_t y0 = static_cast<int32_t>(rect.y0 + k * kBand);
    const int32_t y1 = static_cast<int32_t>(std::min<int64_t>(rect.y1, int64_t{y0} + kBand));
    const geom::Rect band{rect.x0, y0, rect.x1, y1};
    std::vector<uint32_t> picture(static_cast<size_t>(band.area()));
    color::read_region_rgba8(surface, band, picture);
    // The band's rows lie end to end in both buffers, so one call covers them all. Each band
    // writes only its own rows of `state`, and together they set every byte before the region is
    // built.
    match_pixels(picture.data(), picture.size(), seed, limit, state.get() + static_cast<size_t>(y0 - rect.y0) * width);
  });
  return region_from_matches(std::move(state), rect, static_cast<size_t>(int64_t{seed_x} - rect.x0),
                             static_cast<size_t>(int64_t{seed_y} - rect.y0), contiguous, anti_alias);
}

namespace {

// Works in three steps: an optional fill from the seed, the bounding box of the marked pixels, and
// a copy of that box into coverage bytes. At least one pixel must be marked, because the box's
// width is an unsigned difference; the seed provides it, differing from its own colour by 0.
RegionMask region_from_matches(std::unique_ptr<uint8_t[]> state, const geom::Rect& rect, size_t sx, size_t sy,
                               bool contiguous, bool anti_alias) {
  const size_t width = static_cast<size_t>(rect.width());
  const size_t height = static_cast<size_t>(rect.height());
  uint8_t* inside = state.get();
  // The byte that marks a filled pixel: 2 after a contiguous fill (1 then means matching but not
  // reached), 1 otherwise.
  uint8_t mark = 1;
  if (contiguous) {
    fill_contiguous(inside, width, height, sx, sy);
    mark = 2;
  }
  // The filled pixels' bounding box, each row's first and last filled column found in parallel.
  std::vector<std::pair<size_t, size_t>> spans(height, {width, 0});
  tbb::parallel_for(tbb::blocked_range<size_t>(0, height, 64), [&](const tbb::blocked_range<size_t>& r) {
    for (size_t y = r.begin(); y < r.end(); ++y) {
      const uint8_t* row = inside + y * width;
      const uint8_t* first = std::find(row, row + width, mark);
      if (first == row + width) continue;
      // The search backwards needs no lower bound, since the mark found at `first` stops it.
      size_t last = width;
      while (row[last - 1] != mark) --last;
      spans[y] = {size_t(first - row), last};
    }
  });
  size_t bx0 = width, by0 = height, bx1 = 0, by1 = 0;
  for (size_t y = 0; y < height; ++y)
    if (spans[y].first < spans[y].second) {
      bx0 = std::min(bx0, spans[y].first);
      bx1 = std::max(bx1, spans[y].second);
      by0 = std::min(by0, y);
      by1 = y + 1;
    }
  // Softening also gives partial coverage to unfilled pixels next to the fill, so the box needs
  // room for them. A fill of columns 3 to 5 in row 2 has the box 3..6 by 2..3, which grows to 2..7
  // by 1..4 unless the rectangle's edge stops it.
  if (anti_alias) {
    bx0 = bx0 > 0 ? bx0 - 1 : 0;
    by0 = by0 > 0 ? by0 - 1 : 0;
    bx1 = std::min(bx1 + 1, width);
    by1 = std::min(by1 + 1, height);
  }
  RegionMask out;
  out.rect = {static_cast<int32_t>(rect.x0 + static_cast<int64_t>(bx0)),
              static_cast<int32_t>(rect.y0 + static_cast<int64_t>(by0)),
              static_cast<int32_t>(rect.x0 + static_cast<int64_t>(bx1)),
              static_cast<int32_t>(rect.y0 + static_cast<int64_t>(by1))};
  const size_t bw = bx1 - bx0;
  out.coverage.assign(bw * (by1 - by0), 0);
  tbb::parallel_for(by0, by1, [&](size_t y) {
    const uint8_t* row = inside + y * width;
    uint8_t* dst = out.coverage.data() + (y - by0) * bw;
    for (size_t x = bx0; x < bx1; ++x) dst[x - bx0] = row[x] == mark ? 255 : 0;
  });
  // The box holds every filled pixel with a margin of one (or reaches the rectangle's edge), so the
  // pixels beyond it that the softening would read are unfilled exactly as the box's own edge is.
  if (anti_alias) soften_mask_edges(out.coverage, bw, by1 - by0);
  return out;
}


}  // namespace

// Replaces each byte that differs from a neighbour by a blend of its own side of the edge and the
// mean of its 3 by 3 block. Bytes from 128 up stay in the upper half of the range and the others
// in the lower half, so an edge softens without moving.
void soften_mask_edges(std::span<uint8_t> bytes, size_t width, size_t height) {
  // Dividing instead of multiplying keeps the size check from overflowing with huge dimensions.
  if (width == 0 || height == 0 || bytes.size() / width < height) return;
  // Averages must come from the unsoftened values. Reading from `bytes` would mix in results
  // already written, and rows running in parallel would race.
  const std::vector<uint8_t> before(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(width * height));
  tbb::parallel_for(size_t{0}, height, [&](size_t y) {
    const uint8_t* up = before.data() + (y > 0 ? y - 1 : y) * width;
    const uint8_t* mid = before.data() + y * width;
    const uint8_t* down = before.data() + (y + 1 < height ? y + 1 : y) * width;
    const bool has_up = y > 0, has_down = y + 1 < height;
    for (size_t x = 0; x < width; ++x) {
      const uint8_t c = mid[x];
      const bool has_left = x > 0, has_right = x + 1 < width;
      const auto at = [&](const uint8_t* row, bool row_in, int dx) -> uint8_t {
        // A neighbour beyond the border counts as equal to the centre, so a fill that runs up to
        // the border is not softened there.
        if (!row_in || (dx < 0 && !has_left) || (dx > 0 && !has_right)) return c;
        return row[size_t(int64_t(x) + dx)];
      };
      const uint8_t n[8] = {at(up, has_up, -1),   at(up, has_up, 0),   at(up, has_up, 1),   at(mid, true, -1),
                            at(mid, true, 1),     at(down, has_down, -1), at(down, has_down, 0), at(down, has_down, 1)};
      int sum = c;
      bool uniform = true;
      for (uint8_t v : n) {
        sum += v;
        uniform = uniform && v == c;
      }
      // Flat areas must keep their value, which the formula would not do for partial coverage: a
      // uniform 100 would come out as 50.
      if (uniform) continue;
      const float h = c >= 128 ? 0.5f : 0.0f;
      // 2295 is 9 * 255, the largest possible sum. A lone 255 among zeros has a sum of 255 and
      // becomes 255 * (0.0556 + 0.5), or 142, while each of its neighbours becomes 14.
      const float value = 255.0f * (0.5f * static_cast<float>(sum) / 2295.0f + h);
      bytes[y * width + x] = static_cast<uint8_t>(std::clamp<long>(std::lround(value), 0, 255));
    }
  });
}

namespace {

// `index` counts samples within the pixel, not bytes. 16-bit samples are stored low byte first,
// and a type other than U8 and U16 is read as a 4-byte float, copied because the address may not
// be aligned.
float load_sample(const uint8_t* px, raster::SampleType type, size_t index) {
  switch (type) {
    case raster::SampleType::U8:
      return raster::decode_u8(px[index]);
    case raster::SampleType::U16: {
      const uint16_t q = static_cast<uint16_t>(px[2 * index] | (px[2 * index + 1] << 8));
      return raster::decode_u16(q);
    }
    default: {
      float f = 0;
      std::memcpy(&f, px + 4 * index, 4);
      return f;
    }
  }
}

// Must mirror the byte layout of `load_sample`, since pixels are read, changed and written back in
// place. Floats are stored as they are, without clamping.
void store_sample(uint8_t* px, raster::SampleType type, size_t index, float v) {
  switch (type) {
    case raster::SampleType::U8:
      px[index] = raster::encode_u8(v);
      return;
    case raster::SampleType::U16: {
      const uint16_t q = raster::encode_u16(v);
      px[2 * index] = static_cast<uint8_t>(q & 0xFF);
      px[2 * index + 1] = static_cast<uint8_t>(q >> 8);
      return;
    }
    default:
      std::memcpy(px + 4 * index, &v, 4);
      return;
  }
}

// The new bytes of one tile's share of the mask. Empty `bytes` means nothing changed there, and
// the write-back skips it.
struct PartResult {
  geom::Rect rect;
  std::vector<uint8_t> bytes;
};

}  // namespace

// Without a replacement the last sample, the alpha, is scaled down; with one the colour samples
// are blended towards it instead. New pixels are computed in parallel per tile part and written
// back afterwards by one thread. The returned rectangle joins the parts written, so it can be
// larger than the pixels that changed, and it is empty when nothing did.
geom::Rect erase_masked_region(raster::Surface& surface, const RegionMask& mask, float strength,
                               const raster::Surface* selection,
                               const std::optional<std::vector<float>>& replacement) {
  // NaN and infinity both become 0, so a strength that is not finite erases nothing.
  const float s = std::isfinite(strength) ? std::clamp(strength, 0.0f, 1.0f) : 0.0f;
  const geom::Rect& mr = mask.rect;
  if (mr.empty() || s <= 0.0f || mask.coverage.size() != mr.area()) return {};
  const raster::PixelFormat format = surface.format;
  if (!format.alpha && !replacement) return {};
  const size_t channels = raster::channel_count(format.mode);
  const size_t spp = raster::samples_per_pixel(format);
  const size_t bpp = raster::bytes_per_pixel(format);
  // Channels that the replacement does not supply stay 0, and surplus values are ignored.
  std::vector<float> colour(channels, 0.0f);
  if (replacement)
    for (size_t c = 0; c < channels && c < replacement->size(); ++c) colour[c] = (*replacement)[c];

  std::vector<geom::Rect> parts;
  // The shift rounds down, so a coordinate of -1 falls in tile -1 and not 0. The far edge is
  // exclusive, hence the - 1: without it a mask ending exactly on a tile boundary would add an
  // empty part.
  for (int64_t ty = int64_t{mr.y0} >> raster::kTileShift; ty <= (int64_t{mr.y1} - 1) >> raster::kTileShift; ++ty)
    for (int64_t tx = int64_t{mr.x0} >> raster::kTileShift; tx <= (int64_t{mr.x1} - 1) >> raster::kTileShift;
         ++tx) {
      const geom::Rect area = raster::tile_area({static_cast<int32_t>(tx), static_cast<int32_t>(ty)});
      parts.push_back(geom::rect_intersect(area, mr));
    }
  const size_t mw = static_cast<size_t>(mr.width());
  // One slot per part, allocated beforehand, lets the parallel tasks store their results without a
  // lock.
  std::vector<PartResult> results(parts.size());
  tbb::parallel_for(size_t{0}, parts.size(), [&](size_t k) {
    const geom::Rect part = parts[k];
    const size_t pw = static_cast<size_t>(part.width());
    const size_t ph = static_cast<size_t>(part.height());
    auto cover = [&](size_t x, size_t y) {
      return mask.coverage[(static_cast<size_t>(part.y0 - mr.y0) + y) * mw + static_cast<size_t>(part.x0 - mr.x0) + x];
    };
    // Checked before the surface or selection is read, so tiles within the mask's box but without
    // coverage cost little.
    bool any = false;
    for (size_t y = 0; y < ph && !any; ++y)
      for (size_t x = 0; x < pw && !any; ++x) any = cover(x, y) != 0;
    if (!any) return;
    std::vector<float> sel;
    size_t sel_stride = 1;
    if (selection) {
      auto r = raster::read_region(*selection, part);
      QV_ASSERT(r.has_value(), "a tile part of a selection could not be read");
      sel = std::move(*r);
      // The selection's pixels may hold several samples; stepping by their count uses the first of
      // each.
      sel_stride = std::max<size_t>(raster::samples_per_pixel(selection->format), 1);
    }
    auto raw = raster::read_region_raw(surface, part);
    QV_ASSERT(raw.has_value(), "a tile part could not be read");
    std::vector<uint8_t> bytes = std::move(*raw);
    bool changed = false;
    for (size_t y = 0; y < ph; ++y)
      for (size_t x = 0; x < pw; ++x) {
        const uint8_t m = cover(x, y);
        if (m == 0) continue;
        // Coverage, strength and selection multiply: a mask byte of 255 at strength 0.5 under a
        // selection value of 0.5 gives 0.25.
        float e = static_cast<float>(m) / 255.0f * s;
        if (selection) e *= sel[(y * pw + x) * sel_stride];
        // Written as a negated comparison so that a NaN from the selection is skipped too.
        if (!(e > 0.0f)) continue;
        uint8_t* px = bytes.data() + (y * pw + x) * bpp;
        if (!replacement) {
          const float a = load_sample(px, format.sample, spp - 1);
          // An alpha of 0.8 with e = 0.25 keeps 0.6. Once nothing is kept, the whole pixel is
          // zeroed, so no colour remains under zero alpha.
          const float kept = (1.0f - e) * a;
          if (e < 1.0f && kept > 0.0f)
            store_sample(px, format.sample, spp - 1, kept);
          else
            std::memset(px, 0, bpp);
        } else {
          // Moves each colour sample the fraction e of the way: from 0.2 towards 1.0 with e = 0.25
          // gives 0.4. Samples after the first `channels` keep their values.
          for (size_t c = 0; c < channels; ++c) {
            const float v = load_sample(px, format.sample, c);
            store_sample(px, format.sample, c, v + (colour[c] - v) * e);
          }
        }
        changed = true;
      }
    if (changed) results[k] = {part, std::move(bytes)};
  });
  geom::Rect damage{};
  // Runs after all parallel work has ended, so the surface is only read during that pass and
  // changed by this thread alone.
  for (const PartResult& r : results) {
    if (r.bytes.empty()) continue;
    auto w = raster::write_region_raw(surface, r.rect, r.bytes);
    QV_ASSERT(w.has_value(), "a tile part could not be written back");
    damage = geom::rect_union(damage, r.rect);
  }
  if (!replacement && !damage.empty()) raster::drop_default_tiles(surface);
  return damage;
}

}  // namespace qv::algo
