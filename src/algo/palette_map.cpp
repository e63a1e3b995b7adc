// The colour mapper: each pixel to its palette entry, with ordered, noise or error-diffusion dither.
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>
#include <tbb/task_group.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>
#include <thread>
#include <unordered_map>

#include "algo/palette_build.hpp"

namespace qv::algo {

namespace {

// round(clamp(v, 0, 1) x 255), halves away from zero; NaN gives 0. The product is non-negative and
// below 256, so adding one half in double precision (exact there) and truncating is that rounding,
// without the library call in the pixel loop.
uint8_t index_byte(float v) {
  if (!(v > 0.0f)) return 0;
  if (v >= 1.0f) return 255;
  return static_cast<uint8_t>(double(v * 255.0f) + 0.5);
}

// The Noise offset's hash of an absolute row and a column, in wrapping 32-bit arithmetic.
uint32_t noise_hash(uint32_t row, uint32_t column) {
  uint32_t h = (row * 0xD8163841u) ^ 0x2545F491u ^ (column * 0x8DA6B343u);
  h ^= h >> 13;
  h *= 0x5BD1E995u;
  h ^= h >> 15;
  return h;
}

}  // namespace

namespace {

// Nearest palette entries for mapped pixels. The cell cache is shared by the threads of one mapping:
// every writer stores the same value for a cell, so relaxed atomic accesses are enough. The exact
// colours' cache is a map, kept per thread.
class PaletteLookup {
 public:
  PaletteLookup(std::span<const PaletteColor> palette, bool has_transparent, uint8_t transparent_index,
                bool exact_colors)
      : palette_(palette),
        has_transparent_(has_transparent),
        transparent_index_(transparent_index),
        exact_(exact_colors) {
    if (!exact_) cells_.assign(size_t{1} << 18, 0xFFFF);
  }

  uint8_t nearest(int r, int g, int b) const {
    uint8_t best = 0;
    int best_d = INT32_MAX;
    for (size_t i = 0; i < palette_.size(); ++i) {
      if (has_transparent_ && i == transparent_index_) continue;
      const int dr = r - palette_[i][0], dg = g - palette_[i][1], db = b - palette_[i][2];
      const int d = dr * dr + dg * dg + db * db;
      if (d < best_d) {
        best_d = d;
        best = static_cast<uint8_t>(i);
      }
    }
    return best;
  }

  // Inlined into the pixel loops: a filled cell is one load; the rest is out of line.
  [[gnu::always_inline]] uint8_t index_of(uint8_t r, uint8_t g, uint8_t b,
                                          std::unordered_map<uint32_t, uint8_t>& exact_cache) {
    if (exact_) [[unlikely]]
      return exact_index(r, g, b, exact_cache);
    const uint32_t key = uint32_t(r >> 2) << 12 | uint32_t(g >> 2) << 6 | uint32_t(b >> 2);
    const uint16_t v = std::atomic_ref<uint16_t>(cells_[key]).load(std::memory_order_relaxed);
    if (v != 0xFFFF) [[likely]]
      return static_cast<uint8_t>(v);
    return fill_cell(key, r, g, b);
  }

 private:
  [[gnu::noinline]] uint8_t fill_cell(uint32_t key, uint8_t r, uint8_t g, uint8_t b) {
    const uint8_t v = nearest((r & ~3) | 2, (g & ~3) | 2, (b & ~3) | 2);
    std::atomic_ref<uint16_t>(cells_[key]).store(v, std::memory_order_relaxed);
    return v;
  }
  [[gnu::noinline]] uint8_t exact_index(uint8_t r, uint8_t g, uint8_t b,
                                        std::unordered_map<uint32_t, uint8_t>& exact_cache) const {
    const uint32_t key = uint32_t(r) << 16 | uint32_t(g) << 8 | b;
    auto [it, fresh] = exact_cache.try_emplace(key, 0);
    if (fresh) it->second = nearest(r, g, b);
    return it->second;
  }

  std::span<const PaletteColor> palette_;
  bool has_transparent_;
  uint8_t transparent_index_;
  bool exact_;
  std::vector<uint16_t> cells_;
};

using ErrorRow = std::vector<std::array<float, 3>>;

// What mapping a row needs: the palette, the dither and where the indices go.
struct RowMapper {
  size_t width, row_offset;
  std::span<const PaletteColor> palette;
  DitherKind dither;
  float strength_amount, t;
  bool has_transparent;
  uint8_t transparent_index;
  PaletteLookup* lookup;
  uint8_t* out;
  const std::array<float, 3>* entries;  // the palette's channels over 255, as the error takes them

  // Maps row i without error diffusion (diffuse_columns does that); `pixels` is the row's first pixel.
  void run(size_t i, const float* pixels, std::unordered_map<uint32_t, uint8_t>& exact_cache) const {
    const size_t row = i + row_offset;
    for (size_t j = 0; j < width; ++j) {
      const size_t p = i * width + j;
      const float* px = pixels + 4 * j;
      if (has_transparent && !(px[3] >= 0.5f)) {
        out[p] = transparent_index;
        continue;
      }
      float offset = 0.0f;
      if (dither == DitherKind::Pattern)
        offset = ((kBayer8[row % 8][j % 8] + 0.5f) / 64.0f - 0.5f) * t;
      else if (dither == DitherKind::Noise)
        offset =
            (static_cast<float>(noise_hash(static_cast<uint32_t>(row), static_cast<uint32_t>(j)) & 0xFFFF) /
                 65535.0f -
             0.5f) *
            t;
      std::array<float, 3> v{};
      for (int k = 0; k < 3; ++k) {
        float c = px[k] + offset;
        if (std::isnan(c)) c = 0.0f;
        v[k] = std::clamp(c, 0.0f, 1.0f);
      }
      out[p] = lookup->index_of(index_byte(v[0]), index_byte(v[1]), index_byte(v[2]), exact_cache);
    }
  }
};

// The error diffusion of columns [x0, x1) of row `i`. `current` holds the error diffused into this row
// (entry k for column k - 1), `next` collects what this row passes to the one below. The short chain
// from one pixel to the next stays in registers: the 7/16 share for the right neighbour is added to
// that pixel's entry when the pixel is reached, and the next row's entries are summed in registers in
// pixel order and stored once each is complete (the last two, still partial, at the end of the span).
// Every sum is formed from the same terms in the same order as adding each share into the error rows
// at once would, so the indices are the same; only the sign of an exact zero can differ, which no
// index sees.
template <bool kClear>
void diffuse_columns(const RowMapper& m, size_t i, size_t x0, size_t x1, const float* pixels, ErrorRow& current,
                     ErrorRow& next, std::unordered_map<uint32_t, uint8_t>& exact_cache) {
  const float a = m.strength_amount;
  const size_t colours = m.palette.size();
  uint8_t* out = m.out + i * m.width;
  float r0 = 0.0f, r1 = 0.0f, r2 = 0.0f;  // the right neighbour's share, when `carry`
  bool carry = false;
  std::array<float, 3> n0 = next[x0], n1 = next[x0 + 1];
  for (size_t j = x0; j < x1; ++j) {
    const float* px = pixels + 4 * j;
    if (kClear && !(px[3] >= 0.5f)) {
      out[j] = m.transparent_index;
      carry = false;
      next[j] = n0;
      n0 = n1;
      n1 = next[j + 2];
      continue;
    }
    const std::array<float, 3>& above = current[j + 1];
    float s0 = above[0], s1 = above[1], s2 = above[2];
    if (carry) s0 = s0 + r0, s1 = s1 + r1, s2 = s2 + r2;
    // Clamped to 0..1 with NaN as 0.
    const auto unit = [](float c) {
      c = c > 0.0f ? c : 0.0f;
      return c < 1.0f ? c : 1.0f;
    };
    const float v0 = unit((px[0] + 0.0f) + s0), v1 = unit((px[1] + 0.0f) + s1), v2 = unit((px[2] + 0.0f) + s2);
    const auto byte = [](float v) { return static_cast<uint8_t>(double(v * 255.0f) + 0.5); };
    const uint8_t index = m.lookup->index_of(byte(v0), byte(v1), byte(v2), exact_cache);
    out[j] = index;
    std::array<float, 3> n2 = next[j + 2];
    if (index < colours) {
      const std::array<float, 3>& entry = m.entries[index];
      const float e0 = (v0 - entry[0]) * a, e1 = (v1 - entry[1]) * a, e2 = (v2 - entry[2]) * a;
      r0 = e0 * 7.0f / 16.0f, r1 = e1 * 7.0f / 16.0f, r2 = e2 * 7.0f / 16.0f;
      carry = true;
      n0[0] += e0 * 3.0f / 16.0f, n0[1] += e1 * 3.0f / 16.0f, n0[2] += e2 * 3.0f / 16.0f;
      n1[0] += e0 * 5.0f / 16.0f, n1[1] += e1 * 5.0f / 16.0f, n1[2] += e2 * 5.0f / 16.0f;
      n2[0] += e0 * 1.0f / 16.0f, n2[1] += e1 * 1.0f / 16.0f, n2[2] += e2 * 1.0f / 16.0f;
    } else {
      carry = false;
    }
    next[j] = n0;
    n0 = n1;
    n1 = n2;
  }
  if (carry) {
    std::array<float, 3>& right = current[x1 + 1];
    right[0] += r0, right[1] += r1, right[2] += r2;
  }
  next[x1] = n0;
  next[x1 + 1] = n1;
}

void diffuse_span(const RowMapper& m, size_t i, size_t x0, size_t x1, const float* pixels, ErrorRow& current,
                  ErrorRow& next, std::unordered_map<uint32_t, uint8_t>& exact_cache) {
  if (m.has_transparent)
    diffuse_columns<true>(m, i, x0, x1, pixels, current, next, exact_cache);
  else
    diffuse_columns<false>(m, i, x0, x1, pixels, current, next, exact_cache);
}

// Error diffusion as a wavefront of blocks: block b of row i may run once block b - 1 of row i is done
// and the row above is done three columns past the block's end, so every error entry receives its
// additions in the same order as in one pass over the rows, and the indices are bit for bit those of
// the serial order. No row belongs to a worker: whoever is free claims the next ready block of any row
// in flight, oldest row first, so a worker the system takes off the processor holds up only the block
// it is in, never a whole row. A row's error entries and pixels live in rings of `ring` rows; row i
// starts only once row i + 1 - ring has finished, since its entries are reused for row i.
void diffuse_wavefront(const RowMapper& m, const PixelRows& source, size_t rows, size_t workers,
                       const IdleWork* idle) {
  constexpr size_t kBlock = 64;
  const size_t width = m.width;
  const uint32_t blocks = static_cast<uint32_t>((width + kBlock - 1) / kBlock);
  const size_t ring = workers + 3;  // every worker busy on a row of its own, and rows ready to start
  std::vector<ErrorRow> errors(ring, ErrorRow(width + 2, {0, 0, 0}));
  std::vector<std::unique_ptr<float[]>> scratch(ring);
  for (auto& s : scratch) s.reset(new float[4 * width]);
  std::vector<const float*> pixels(ring, nullptr);
  // Per row, on cache lines of their own: the columns done, and the next block to claim.
  struct alignas(64) Row {
    std::atomic<uint32_t> done{0};
    std::atomic<uint32_t> claimed{0};
  };
  std::unique_ptr<Row[]> state(new Row[rows]);
  std::atomic<size_t> started{0}, oldest{0};
  std::atomic<bool> starting{false};
  const auto ready = [&](size_t i, uint32_t b) {
    const uint32_t x0 = b * uint32_t(kBlock);
    if (state[i].done.load(std::memory_order_acquire) != x0) return false;
    if (i == 0) return true;
    const uint32_t need = static_cast<uint32_t>(std::min<size_t>(width, x0 + kBlock + 2));
    return state[i - 1].done.load(std::memory_order_acquire) >= need;
  };
  // Runs block b of row i, claimed by this worker.
  const auto run_block = [&](size_t i, uint32_t b, std::unordered_map<uint32_t, uint8_t>& cache) {
    const size_t x0 = size_t(b) * kBlock, x1 = std::min(width, x0 + kBlock);
    diffuse_span(m, i, x0, x1, pixels[i % ring], errors[i % ring], errors[(i + 1) % ring], cache);
    state[i].done.store(static_cast<uint32_t>(x1), std::memory_order_release);
    // Rows finish in order, but two finishers may publish out of order: only ever raised.
    if (x1 == width)
      for (size_t seen = oldest.load(std::memory_order_relaxed);
           seen < i + 1 && !oldest.compare_exchange_weak(seen, i + 1, std::memory_order_acq_rel);) {
      }
  };
  const IdleWork* idle_work = idle;
  const auto worker = [&](bool helper) {
    std::unordered_map<uint32_t, uint8_t> cache;
    unsigned idle = 0;
    while (true) {
      const size_t low = oldest.load(std::memory_order_acquire);
      if (low >= rows) return;
      bool worked = false;
      const size_t high = started.load(std::memory_order_acquire);
      for (size_t i = low; i < high && !worked; ++i) {
        // Keeps to one row while its next block is ready.
        for (uint32_t b = state[i].claimed.load(std::memory_order_relaxed); b < blocks && ready(i, b);
             b = state[i].claimed.load(std::memory_order_relaxed)) {
          if (!state[i].claimed.compare_exchange_strong(b, b + 1, std::memory_order_acq_rel)) continue;
          run_block(i, b, cache);
          worked = true;
        }
      }
      // With no block ready, starts the next row once its ring entries are free (row r reuses those of
      // row r + 1 - ring): zeroes its error entry for the row below and fetches its pixels, then
      // publishes it through `started`. One worker at a time does this.
      if (!worked && !starting.exchange(true, std::memory_order_acquire)) {
        const size_t r = started.load(std::memory_order_relaxed);
        if (r < rows && oldest.load(std::memory_order_acquire) + ring > r + 1) {
          ErrorRow& below = errors[(r + 1) % ring];
          std::fill(below.begin(), below.end(), std::array<float, 3>{0, 0, 0});
          pixels[r % ring] = source(r, scratch[r % ring].get());
          started.store(r + 1, std::memory_order_release);
          worked = true;
        }
        starting.store(false, std::memory_order_release);
      }
      // The calling worker stays with the wavefront; the others may take the caller's own work.
      if (!worked && helper && idle_work && (*idle_work)(oldest.load(std::memory_order_acquire))) worked = true;
      if (!worked) {
        if (++idle < 64) {
#if defined(__x86_64__) || defined(__i386__)
          __builtin_ia32_pause();
#endif
        } else {
          idle = 0;
          std::this_thread::yield();
        }
      } else {
        idle = 0;
      }
    }
  };
  tbb::task_group group;
  for (size_t w = 1; w < workers; ++w) group.run([&] { worker(true); });
  worker(false);
  group.wait();
}

}  // namespace

void palette_indices_into(std::span<uint8_t> out, const PixelRows& source, size_t rows, size_t width,
                          size_t row_offset, std::span<const PaletteColor> palette, DitherKind dither, float amount,
                          bool has_transparent, uint8_t transparent_index, bool exact_colors, const IdleWork* idle) {
  if (width == 0 || rows == 0 || out.size() < rows * width) return;
  const float strength_amount = std::clamp(amount, 0.0f, 1.0f);
  const float levels = std::cbrt(static_cast<float>(palette.size()) - (has_transparent ? 1.0f : 0.0f));
  const float t = std::min(1.0f / std::max(levels, 1.0f), 0.5f) * strength_amount;
  PaletteLookup lookup(palette, has_transparent, transparent_index, exact_colors);
  std::vector<std::array<float, 3>> entries(palette.size());
  for (size_t i = 0; i < palette.size(); ++i)
    for (int k = 0; k < 3; ++k) entries[i][k] = palette[i][k] / 255.0f;
  const RowMapper mapper{width,           row_offset,        palette,  dither,     strength_amount, t,
                         has_transparent, transparent_index, &lookup, out.data(), entries.data()};

  std::unique_ptr<float[]> scratch;
  const auto row_pixels = [&](size_t i) {
    if (!scratch) scratch.reset(new float[4 * width]);
    return source(i, scratch.get());
  };
  if (dither != DitherKind::Diffusion) {
    std::unordered_map<uint32_t, uint8_t> exact_cache;
    for (size_t i = 0; i < rows; ++i) mapper.run(i, row_pixels(i), exact_cache);
    return;
  }
  // Enough rows and columns for the workers to overlap; otherwise one pass.
  const size_t workers =
      std::min<size_t>({static_cast<size_t>(std::max(tbb::this_task_arena::max_concurrency(), 1)), rows / 4, 64});
  if (workers >= 2 && width >= 512 && width < (size_t{1} << 31) && rows * width >= (size_t{1} << 16)) {
    diffuse_wavefront(mapper, source, rows, workers, idle);
    return;
  }
  ErrorRow current(width + 2, {0, 0, 0}), next(width + 2, {0, 0, 0});
  std::unordered_map<uint32_t, uint8_t> exact_cache;
  for (size_t i = 0; i < rows; ++i) {
    if (i > 0) {
      std::swap(current, next);
      std::fill(next.begin(), next.end(), std::array<float, 3>{0, 0, 0});
    }
    diffuse_span(mapper, i, 0, width, row_pixels(i), current, next, exact_cache);
  }
}

std::vector<uint8_t> palette_indices(const PixelRows& source, size_t rows, size_t width, size_t row_offset,
                                     std::span<const PaletteColor> palette, DitherKind dither, float amount,
                                     bool has_transparent, uint8_t transparent_index, bool exact_colors) {
  std::vector<uint8_t> out(rows * width, 0);
  palette_indices_into(out, source, rows, width, row_offset, palette, dither, amount, has_transparent,
                       transparent_index, exact_colors, nullptr);
  return out;
}

std::vector<uint8_t> palette_indices(std::span<const float> rgba, size_t width, size_t row_offset,
                                     std::span<const PaletteColor> palette, DitherKind dither, float amount,
                                     bool has_transparent, uint8_t transparent_index, bool exact_colors) {
  const size_t count = rgba.size() / 4;
  if (width == 0) return std::vector<uint8_t>(count, 0);
  const size_t rows = count / width;
  std::vector<uint8_t> out =
      palette_indices([&](size_t i, float*) { return rgba.data() + 4 * i * width; }, rows, width, row_offset,
                      palette, dither, amount, has_transparent, transparent_index, exact_colors);
  // Pixels after the last whole row keep index 0.
  out.resize(count, 0);
  return out;
}

std::vector<uint8_t> map_to_palette(std::span<float> rgba, size_t width, std::span<const PaletteColor> palette,
                                    DitherKind dither, float amount, bool has_transparent,
                                    uint8_t transparent_index) {
  std::vector<uint8_t> indices = palette_indices(rgba, width, 0, palette, dither, amount, has_transparent,
                                                 transparent_index, false);
  const size_t count = indices.size();
  if (palette.empty()) return indices;
  tbb::parallel_for(tbb::blocked_range<size_t>(0, count, 1 << 14), [&](const tbb::blocked_range<size_t>& r) {
    for (size_t p = r.begin(); p < r.end(); ++p) {
      float* px = rgba.data() + 4 * p;
      if (has_transparent && !(px[3] >= 0.5f)) {
        px[0] = px[1] = px[2] = px[3] = 0.0f;
        continue;
      }
      const PaletteColor& c = palette[std::min<size_t>(indices[p], palette.size() - 1)];
      for (int k = 0; k < 3; ++k) px[k] = float(c[k]) / 255.0f;
      if (has_transparent) px[3] = 1.0f;
    }
  });
  return indices;
}

}  // namespace qv::algo
