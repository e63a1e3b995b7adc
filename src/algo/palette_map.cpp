// The colour mapper: each pixel to its palette entry, with ordered, noise or error-diffusion dither.
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>
#include <tbb/task_group.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>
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

  uint8_t index_of(uint8_t r, uint8_t g, uint8_t b, std::unordered_map<uint32_t, uint8_t>& exact_cache) {
    if (exact_) {
      const uint32_t key = uint32_t(r) << 16 | uint32_t(g) << 8 | b;
      auto [it, fresh] = exact_cache.try_emplace(key, 0);
      if (fresh) it->second = nearest(r, g, b);
      return it->second;
    }
    const uint32_t key = uint32_t(r >> 2) << 12 | uint32_t(g >> 2) << 6 | uint32_t(b >> 2);
    std::atomic_ref<uint16_t> cell(cells_[key]);
    uint16_t v = cell.load(std::memory_order_relaxed);
    if (v == 0xFFFF) {
      v = nearest((r & ~3) | 2, (g & ~3) | 2, (b & ~3) | 2);
      cell.store(v, std::memory_order_relaxed);
    }
    return static_cast<uint8_t>(v);
  }

 private:
  std::span<const PaletteColor> palette_;
  bool has_transparent_;
  uint8_t transparent_index_;
  bool exact_;
  std::vector<uint16_t> cells_;
};

using ErrorRow = std::vector<std::array<float, 3>>;

// Maps columns [x0, x1) of row `i`. `current` holds the error diffused into this row (entry k for
// column k - 1), `next` collects what this row passes to the one below.
struct RowMapper {
  std::span<const float> rgba;
  size_t width, row_offset;
  std::span<const PaletteColor> palette;
  DitherKind dither;
  float strength_amount, t;
  bool has_transparent;
  uint8_t transparent_index;
  PaletteLookup* lookup;
  uint8_t* out;
  const std::array<float, 3>* entries;  // the palette's channels over 255, as the error takes them

  void run(size_t i, size_t x0, size_t x1, ErrorRow* current, ErrorRow* next,
           std::unordered_map<uint32_t, uint8_t>& exact_cache) const {
    const bool diffuse = current != nullptr;
    const size_t row = i + row_offset;
    for (size_t j = x0; j < x1; ++j) {
      const size_t p = i * width + j;
      const float* px = rgba.data() + 4 * p;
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
        float c = px[k] + offset + (diffuse ? (*current)[j + 1][k] : 0.0f);
        if (std::isnan(c)) c = 0.0f;
        v[k] = std::clamp(c, 0.0f, 1.0f);
      }
      const uint8_t index = lookup->index_of(index_byte(v[0]), index_byte(v[1]), index_byte(v[2]), exact_cache);
      out[p] = index;
      if (diffuse && index < palette.size()) {
        for (int k = 0; k < 3; ++k) {
          const float e = (v[k] - entries[index][k]) * strength_amount;
          (*current)[j + 2][k] += e * 7.0f / 16.0f;
          (*next)[j][k] += e * 3.0f / 16.0f;
          (*next)[j + 1][k] += e * 5.0f / 16.0f;
          (*next)[j + 2][k] += e * 1.0f / 16.0f;
        }
      }
    }
  }
};

// Error diffusion as a wavefront: each worker takes the next unclaimed row and follows the row above
// at least three columns behind, so every error entry receives its additions in the same order as in
// one pass over the rows, and the indices are bit for bit those of the serial order. Rows are claimed
// in order and finish in order, so the row a worker waits on is always held by a running worker, and
// at most `workers` rows are unfinished at any time: a ring of `workers + 2` error rows suffices.
void diffuse_wavefront(const RowMapper& m, size_t rows, size_t workers) {
  constexpr size_t kBlock = 64;
  constexpr unsigned kSpins = 512;
  const size_t ring = workers + 2;
  std::vector<ErrorRow> errors(ring, ErrorRow(m.width + 2, {0, 0, 0}));
  // Each row's progress on a cache line of its own: the row below polls it while this row writes it.
  // A worker that has waited a while sleeps on it, so that under a busy machine the worker it waits
  // for gets the processor back sooner.
  struct alignas(64) Progress {
    std::atomic<uint32_t> columns{0};
  };
  std::unique_ptr<Progress[]> done(new Progress[rows]);
  std::atomic<size_t> next_row{0};
  const auto worker = [&] {
    std::unordered_map<uint32_t, uint8_t> exact_cache;
    for (size_t i = next_row.fetch_add(1); i < rows; i = next_row.fetch_add(1)) {
      ErrorRow& current = errors[i % ring];
      ErrorRow& below = errors[(i + 1) % ring];
      // The ring entry of row i + 1 last served row i + 1 - ring, which has finished.
      std::fill(below.begin(), below.end(), std::array<float, 3>{0, 0, 0});
      for (size_t x0 = 0; x0 < m.width; x0 += kBlock) {
        const size_t x1 = std::min(m.width, x0 + kBlock);
        if (i > 0) {
          const uint32_t need = static_cast<uint32_t>(std::min(m.width, x1 + 2));
          std::atomic<uint32_t>& above = done[i - 1].columns;
          uint32_t seen = above.load(std::memory_order_acquire);
          for (unsigned spins = 0; seen < need; ++spins) {
            if (spins >= kSpins) above.wait(seen, std::memory_order_acquire);
            seen = above.load(std::memory_order_acquire);
          }
        }
        m.run(i, x0, x1, &current, &below, exact_cache);
        done[i].columns.store(static_cast<uint32_t>(x1), std::memory_order_release);
        done[i].columns.notify_all();
      }
    }
  };
  tbb::task_group group;
  for (size_t w = 1; w < workers; ++w) group.run(worker);
  worker();
  group.wait();
}

}  // namespace

std::vector<uint8_t> palette_indices(std::span<const float> rgba, size_t width, size_t row_offset,
                                     std::span<const PaletteColor> palette, DitherKind dither, float amount,
                                     bool has_transparent, uint8_t transparent_index, bool exact_colors) {
  const size_t count = rgba.size() / 4;
  std::vector<uint8_t> out(count, 0);
  if (width == 0) return out;
  const size_t rows = count / width;
  const float strength_amount = std::clamp(amount, 0.0f, 1.0f);
  const float levels = std::cbrt(static_cast<float>(palette.size()) - (has_transparent ? 1.0f : 0.0f));
  const float t = std::min(1.0f / std::max(levels, 1.0f), 0.5f) * strength_amount;
  PaletteLookup lookup(palette, has_transparent, transparent_index, exact_colors);
  std::vector<std::array<float, 3>> entries(palette.size());
  for (size_t i = 0; i < palette.size(); ++i)
    for (int k = 0; k < 3; ++k) entries[i][k] = palette[i][k] / 255.0f;
  const RowMapper mapper{rgba,     width,           row_offset,        palette, dither, strength_amount, t,
                         has_transparent, transparent_index, &lookup, out.data(), entries.data()};

  if (dither != DitherKind::Diffusion) {
    std::unordered_map<uint32_t, uint8_t> exact_cache;
    for (size_t i = 0; i < rows; ++i) mapper.run(i, 0, width, nullptr, nullptr, exact_cache);
    return out;
  }
  // Enough rows and columns for the workers to overlap; otherwise one pass.
  const size_t workers =
      std::min<size_t>({static_cast<size_t>(std::max(tbb::this_task_arena::max_concurrency(), 1)), rows / 4, 64});
  if (workers >= 2 && width >= 512 && width < (size_t{1} << 31) && count >= (size_t{1} << 16)) {
    diffuse_wavefront(mapper, rows, workers);
    return out;
  }
  ErrorRow current(width + 2, {0, 0, 0}), next(width + 2, {0, 0, 0});
  std::unordered_map<uint32_t, uint8_t> exact_cache;
  for (size_t i = 0; i < rows; ++i) {
    if (i > 0) {
      std::swap(current, next);
      std::fill(next.begin(), next.end(), std::array<float, 3>{0, 0, 0});
    }
    mapper.run(i, 0, width, &current, &next, exact_cache);
  }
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
