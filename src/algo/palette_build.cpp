// Palette building and bilevel dithering.
#include "algo/palette_build.hpp"

#include <fmt/format.h>
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/parallel_reduce.h>

#include <algorithm>
#include <bit>
#include <atomic>
#include <cmath>
#include <memory>
#include <unordered_map>

#include "color/color.hpp"

namespace qv::algo {

namespace {

uint8_t to_byte(float v) {
  if (std::isnan(v)) v = 0.0f;
  return static_cast<uint8_t>(std::clamp(std::round(std::clamp(v, 0.0f, 1.0f) * 255.0f), 0.0f, 255.0f));
}

uint8_t round_byte(double v) {
  if (std::isnan(v)) return 0;
  return static_cast<uint8_t>(std::clamp(std::round(v), 0.0, 255.0));
}

uint32_t key_of(const PaletteColor& c) {
  return uint32_t(c[0]) << 16 | uint32_t(c[1]) << 8 | c[2];
}

void append_unique(Palette& out, std::span<const PaletteColor> candidates) {
  for (const PaletteColor& c : candidates) {
    if (out.size() >= 256) return;
    if (std::find(out.begin(), out.end(), c) == out.end()) out.push_back(c);
  }
}

PaletteColor snap_to_web(const PaletteColor& c, int threshold) {
  PaletteColor w{};
  for (int k = 0; k < 3; ++k) {
    w[k] = static_cast<uint8_t>(std::clamp(std::lround(c[k] / 51.0) * 51, 0L, 255L));
    if (std::abs(int(w[k]) - int(c[k])) > threshold) return c;
  }
  return w;
}

// The float's place in ascending order as an unsigned key: negative zero is zero, and every NaN sorts
// last, all equal.
uint32_t order_key(float f) {
  if (std::isnan(f)) return 0xFFFFFFFFu;
  if (f == 0.0f) return 0x80000000u;
  const uint32_t u = std::bit_cast<uint32_t>(f);
  return u & 0x80000000u ? ~u : u | 0x80000000u;
}

// `in[0, n)` into `out[0, n)`, ordered by order_key of coordinate `channel` with equal keys kept in
// their input order: exactly the permutation std::stable_sort gives. A stable radix sort over the keys
// and the points' positions (three digits of 11, 11 and 10 bits; a digit every key shares is skipped),
// the points moved once at the end. Large inputs count and scatter in fixed chunks on the pool, chunk
// by chunk in order, which keeps it stable. `items` and `spare` hold n items each.
struct SortItem {
  uint32_t key, at;
};
void stable_sort_by_channel(const ColorPoint* in, size_t n, int channel, ColorPoint* out, SortItem* items,
                            SortItem* spare) {
  constexpr int kDigits = 3;
  static constexpr int kShift[kDigits] = {0, 11, 22};
  constexpr uint32_t kBuckets = 2048;
  const auto digit = [](uint32_t key, int d) { return (key >> kShift[d]) & (kBuckets - 1); };
  SortItem* a = items;
  SortItem* b = spare;
  constexpr size_t kChunk = size_t{1} << 16;
  const size_t chunks = std::max<size_t>(1, (n + kChunk - 1) / kChunk);
  const auto each_chunk = [&](const auto& f) {
    if (chunks == 1)
      f(size_t{0});
    else
      tbb::parallel_for(size_t{0}, chunks, f);
  };
  // counts[chunk][bucket] of the digit being sorted on, over the items' current order; first, of all
  // three digits, for the totals
  std::vector<uint32_t> counts(chunks * kDigits * kBuckets, 0), offsets(chunks * kBuckets);
  each_chunk([&](size_t c) {
    uint32_t* h = counts.data() + c * kDigits * kBuckets;
    const size_t end = std::min(n, (c + 1) * kChunk);
    for (size_t i = c * kChunk; i < end; ++i) {
      const uint32_t key = order_key(in[i].c[size_t(channel)]);
      a[i] = {key, static_cast<uint32_t>(i)};
      for (int d = 0; d < kDigits; ++d) ++h[d * kBuckets + digit(key, d)];
    }
  });
  std::array<std::vector<uint32_t>, kDigits> totals;
  for (int d = 0; d < kDigits; ++d) {
    totals[size_t(d)].assign(kBuckets, 0);
    for (size_t c = 0; c < chunks; ++c)
      for (uint32_t k = 0; k < kBuckets; ++k) totals[size_t(d)][k] += counts[(c * kDigits + size_t(d)) * kBuckets + k];
  }
  counts.resize(chunks * kBuckets);
  for (int d = 0; d < kDigits; ++d) {
    // A digit every key shares moves nothing.
    if (std::find(totals[size_t(d)].begin(), totals[size_t(d)].end(), uint32_t(n)) != totals[size_t(d)].end())
      continue;
    each_chunk([&](size_t c) {
      uint32_t* h = counts.data() + c * kBuckets;
      std::fill_n(h, kBuckets, 0u);
      const size_t end = std::min(n, (c + 1) * kChunk);
      for (size_t i = c * kChunk; i < end; ++i) ++h[digit(a[i].key, d)];
    });
    uint32_t running = 0;
    for (uint32_t k = 0; k < kBuckets; ++k)
      for (size_t c = 0; c < chunks; ++c) {
        offsets[c * kBuckets + k] = running;
        running += counts[c * kBuckets + k];
      }
    each_chunk([&](size_t c) {
      uint32_t* o = offsets.data() + c * kBuckets;
      const size_t end = std::min(n, (c + 1) * kChunk);
      for (size_t i = c * kChunk; i < end; ++i) b[o[digit(a[i].key, d)]++] = a[i];
    });
    std::swap(a, b);
  }
  if (chunks == 1)
    for (size_t i = 0; i < n; ++i) out[i] = in[a[i].at];
  else
    tbb::parallel_for(tbb::blocked_range<size_t>(0, n, kChunk), [&](const tbb::blocked_range<size_t>& r) {
      for (size_t i = r.begin(); i < r.end(); ++i) out[i] = in[a[i].at];
    });
}

}  // namespace

const std::array<std::array<uint8_t, 8>, 8> kBayer8 = {{
    {0, 32, 8, 40, 2, 34, 10, 42},
    {48, 16, 56, 24, 50, 18, 58, 26},
    {12, 44, 4, 36, 14, 46, 6, 38},
    {60, 28, 52, 20, 62, 30, 54, 22},
    {3, 35, 11, 43, 1, 33, 9, 41},
    {51, 19, 59, 27, 49, 17, 57, 25},
    {15, 47, 7, 39, 13, 45, 5, 37},
    {63, 31, 55, 23, 61, 29, 53, 21},
}};

std::optional<PaletteKind> palette_kind_from_name(std::string_view n) {
  if (n == "exact") return PaletteKind::Exact;
  if (n == "system" || n == "systemMac" || n == "systemMacOs") return PaletteKind::SystemMac;
  if (n == "systemWindows") return PaletteKind::SystemWindows;
  if (n == "web") return PaletteKind::Web;
  if (n == "uniform") return PaletteKind::Uniform;
  if (n == "perceptual" || n == "localPerceptual") return PaletteKind::Perceptual;
  if (n == "selective" || n == "localSelective") return PaletteKind::Selective;
  if (n == "adaptive" || n == "localAdaptive") return PaletteKind::Adaptive;
  return std::nullopt;
}

Palette web_palette() {
  Palette p;
  p.reserve(216);
  for (int r = 0; r < 6; ++r)
    for (int g = 0; g < 6; ++g)
      for (int b = 0; b < 6; ++b) p.push_back({uint8_t(r * 51), uint8_t(g * 51), uint8_t(b * 51)});
  return p;
}

Palette mac_system_palette() {
  Palette p = web_palette();
  static constexpr uint8_t kRamp[] = {238, 221, 187, 170, 136, 119, 85, 68, 34, 17};
  for (int ramp = 0; ramp < 4; ++ramp)
    for (uint8_t v : kRamp) {
      PaletteColor c{};
      if (ramp == 3)
        c = {v, v, v};
      else
        c[ramp] = v;
      p.push_back(c);
    }
  return p;
}

Palette windows_system_palette() {
  Palette p = {{0, 0, 0},       {128, 0, 0},     {0, 128, 0},     {128, 128, 0},   {0, 0, 128},
               {128, 0, 128},   {0, 128, 128},   {192, 192, 192}, {192, 220, 192}, {166, 202, 240},
               {255, 251, 240}, {160, 160, 164}, {128, 128, 128}, {255, 0, 0},     {0, 255, 0},
               {255, 255, 0},   {0, 0, 255},     {255, 0, 255},   {0, 255, 255},   {255, 255, 255}};
  append_unique(p, web_palette());
  for (unsigned g = 8; p.size() < 256; g = (g + 12) % 256) {
    const PaletteColor c{uint8_t(g), uint8_t(g), uint8_t(g)};
    if (std::find(p.begin(), p.end(), c) == p.end()) p.push_back(c);
  }
  return p;
}

Palette uniform_palette(uint32_t n) {
  float root = std::cbrt(static_cast<float>(n));
  // Exact cubes give exactly their root even where the single-precision root falls just below it.
  const float near = std::round(root);
  if (near * near * near == static_cast<float>(n)) root = near;
  const int levels = std::max(2, static_cast<int>(std::floor(root)));
  std::vector<uint8_t> level(levels);
  for (int k = 0; k < levels; ++k)
    level[k] = static_cast<uint8_t>(std::clamp(
        std::round(static_cast<float>(k) / static_cast<float>(levels - 1) * 255.0f), 0.0f, 255.0f));
  Palette p;
  p.reserve(size_t(levels) * levels * levels);
  for (int r = 0; r < levels; ++r)
    for (int g = 0; g < levels; ++g)
      for (int b = 0; b < levels; ++b) p.push_back({level[r], level[g], level[b]});
  return p;
}

Palette forced_palette(ForcedColors forced) {
  switch (forced) {
    case ForcedColors::BlackWhite:
      return {{0, 0, 0}, {255, 255, 255}};
    case ForcedColors::Primaries:
      return {{0, 0, 0},   {255, 255, 255}, {255, 0, 0},   {0, 255, 0},
              {0, 0, 255}, {0, 255, 255},   {255, 0, 255}, {255, 255, 0}};
    case ForcedColors::Web:
      return web_palette();
    case ForcedColors::None:
      break;
  }
  return {};
}

std::vector<std::array<float, 3>> median_cut(std::vector<ColorPoint> points, size_t target) {
  std::vector<std::array<float, 3>> out;
  if (target == 0) return out;
  // Boxes are ranges of the one point array. A box's split depends only on its own points, so the
  // boxes likely to be chosen next are split ahead, several at once on the pool, into `sorted` (the
  // same range there), and a split is committed (its range copied back) only when the serial choice
  // reaches its box; a box split ahead but never chosen keeps its points in their order, which the
  // later sums depend on.
  struct Range {
    size_t begin = 0, end = 0;
    float priority = 0.0f;  // 0 for a box that cannot be split
    int channel = 0;
    size_t size() const { return end - begin; }
  };
  struct Box : Range {
    bool ready = false;  // halves worked out in `sorted`
    Range low, high;
  };
  // A box's priority is worked out once, when the box is made. The weight is summed in single
  // precision in point order; while the total stays within 2^24 every partial sum is exact, so the
  // total taken on the pool is that same value.
  const auto make_box = [](const ColorPoint* pts, size_t begin, size_t end) {
    Range box{begin, end, 0.0f, 0};
    if (box.size() < 2) return box;
    struct Span {
      std::array<float, 3> lo{INFINITY, INFINITY, INFINITY}, hi{-INFINITY, -INFINITY, -INFINITY};
      uint64_t weight = 0;
    };
    const auto add = [&](Span s, size_t b, size_t e) {
      for (size_t i = b; i < e; ++i) {
        const ColorPoint& p = pts[i];
        s.weight += p.weight;
        for (int k = 0; k < 3; ++k)
          if (!std::isnan(p.c[k])) {
            s.lo[k] = std::min(s.lo[k], p.c[k]);
            s.hi[k] = std::max(s.hi[k], p.c[k]);
          }
      }
      return s;
    };
    const Span whole = tbb::parallel_reduce(
        tbb::blocked_range<size_t>(begin, end, 1 << 14), Span{},
        [&](const tbb::blocked_range<size_t>& r, Span s) { return add(s, r.begin(), r.end()); },
        [](Span x, const Span& y) {
          for (int k = 0; k < 3; ++k) {
            x.lo[k] = std::min(x.lo[k], y.lo[k]);
            x.hi[k] = std::max(x.hi[k], y.hi[k]);
          }
          x.weight += y.weight;
          return x;
        });
    float weight = 0.0f;
    if (whole.weight <= (uint64_t{1} << 24))
      weight = static_cast<float>(whole.weight);
    else
      for (size_t i = begin; i < end; ++i) weight += static_cast<float>(pts[i].weight);
    const std::array<float, 3>&lo = whole.lo, &hi = whole.hi;
    float range = std::max(hi[0] - lo[0], -1.0f);
    for (int k = 1; k < 3; ++k)
      if (hi[k] - lo[k] > range) {
        range = hi[k] - lo[k];
        box.channel = k;
      }
    box.priority = std::sqrt(weight) * range;
    return box;
  };
  const auto splittable = [](const Box& b) { return b.size() >= 2 && b.priority > 0.0f; };
  std::vector<ColorPoint> sorted(points.size());
  // The radix sort's items, each box in its own range.
  std::unique_ptr<SortItem[]> items(new SortItem[points.size()]), spare(new SortItem[points.size()]);
  // Sorts a box's points into `sorted` and finds its halves there.
  const auto split_ahead = [&](Box& box) {
    ColorPoint* p = sorted.data() + box.begin;
    stable_sort_by_channel(points.data() + box.begin, box.size(), box.channel, p, items.get() + box.begin,
                           spare.get() + box.begin);
    uint64_t total = 0;
    for (size_t k = 0; k < box.size(); ++k) total += p[k].weight;
    size_t split = box.size() - 1;
    uint64_t run = 0;
    for (size_t k = 0; k < box.size(); ++k) {
      run += p[k].weight;
      if (2 * run >= total) {
        split = k + 1;
        break;
      }
    }
    split = std::clamp<size_t>(split, 1, box.size() - 1);
    box.low = make_box(sorted.data(), box.begin, box.begin + split);
    box.high = make_box(sorted.data(), box.begin + split, box.end);
    box.ready = true;
  };
  std::vector<Box> boxes;
  boxes.push_back(Box{make_box(points.data(), 0, points.size()), false, {}, {}});
  std::vector<size_t> ahead;
  std::vector<Range> committed;
  bool done = false;
  while (!done && boxes.size() < target) {
    // The splittable boxes of highest priority, as many as splits are still wanted.
    ahead.clear();
    for (size_t b = 0; b < boxes.size(); ++b)
      if (splittable(boxes[b])) ahead.push_back(b);
    const size_t wanted = std::min(ahead.size(), target - boxes.size());
    std::partial_sort(ahead.begin(), ahead.begin() + static_cast<std::ptrdiff_t>(wanted), ahead.end(),
                      [&](size_t a, size_t b) {
                        return boxes[a].priority > boxes[b].priority ||
                               (boxes[a].priority == boxes[b].priority && a < b);
                      });
    ahead.resize(wanted);
    std::erase_if(ahead, [&](size_t b) { return boxes[b].ready; });
    tbb::parallel_for(size_t{0}, ahead.size(), [&](size_t k) { split_ahead(boxes[ahead[k]]); });
    // The serial choice, as far as the boxes split ahead reach.
    committed.clear();
    while (boxes.size() < target) {
      size_t best = boxes.size();
      for (size_t b = 0; b < boxes.size(); ++b) {
        if (!splittable(boxes[b])) continue;
        if (best == boxes.size() || boxes[b].priority > boxes[best].priority) best = b;
      }
      if (best == boxes.size()) {
        done = true;
        break;
      }
      if (!boxes[best].ready) break;
      const Box box = boxes[best];
      boxes[best] = boxes.back();
      boxes.pop_back();
      committed.push_back(box);
      boxes.push_back(Box{box.low, false, {}, {}});
      boxes.push_back(Box{box.high, false, {}, {}});
    }
    tbb::parallel_for(size_t{0}, committed.size(), [&](size_t k) {
      const auto first = static_cast<std::ptrdiff_t>(committed[k].begin);
      const auto last = static_cast<std::ptrdiff_t>(committed[k].end);
      tbb::parallel_for(tbb::blocked_range<std::ptrdiff_t>(first, last, 1 << 15),
                        [&](const tbb::blocked_range<std::ptrdiff_t>& r) {
                          std::copy(sorted.begin() + r.begin(), sorted.begin() + r.end(), points.begin() + r.begin());
                        });
    });
  }
  out.resize(boxes.size());
  tbb::parallel_for(size_t{0}, boxes.size(), [&](size_t b) {
    std::array<double, 3> sum{};
    double weight = 0;
    for (size_t i = boxes[b].begin; i < boxes[b].end; ++i) {
      const ColorPoint& p = points[i];
      for (int k = 0; k < 3; ++k) sum[k] += double(p.weight) * p.c[k];
      weight += p.weight;
    }
    for (int k = 0; k < 3; ++k) out[b][k] = weight > 0 ? static_cast<float>(sum[k] / weight) : 0.0f;
  });
  return out;
}

void refine_palette(std::span<const ColorPoint> points, std::vector<std::array<float, 3>>& colors,
                    int passes) {
  if (colors.empty()) return;
  // Points go in fixed chunks whose sums are added in chunk order, so the result does not depend on how
  // many threads ran them.
  constexpr size_t kChunk = 4096;
  const size_t chunks = (points.size() + kChunk - 1) / kChunk;
  std::vector<std::vector<std::array<double, 4>>> partial(chunks);
  const auto finite = [](const std::array<float, 3>& c) {
    return std::isfinite(c[0]) && std::isfinite(c[1]) && std::isfinite(c[2]);
  };
  // The nearest colours are looked up through a grid of cells over the points' bounding box. A cell
  // lists, in palette order, every colour whose least distance to the cell could be within the
  // smallest greatest distance of any colour to it, with a margin far above the rounding of the
  // single-precision distances; the colour a full scan would choose is therefore always listed, and
  // the list is scanned by the same rule (the lowest index among equal distances).
  constexpr int kCells = 32;
  std::array<double, 3> lo{INFINITY, INFINITY, INFINITY}, hi{-INFINITY, -INFINITY, -INFINITY};
  for (const ColorPoint& p : points)
    if (finite(p.c))
      for (int k = 0; k < 3; ++k) lo[k] = std::min(lo[k], double(p.c[k])), hi[k] = std::max(hi[k], double(p.c[k]));
  std::array<double, 3> cell{};
  for (int k = 0; k < 3; ++k) cell[k] = lo[k] <= hi[k] ? std::max((hi[k] - lo[k]) / kCells, 1e-3) : 1.0;
  const auto cell_of = [&](const ColorPoint& p) {
    size_t at = 0;
    for (int k = 0; k < 3; ++k) {
      const double f = (double(p.c[k]) - lo[k]) / cell[k];
      at = at * kCells + size_t(std::clamp(f, 0.0, double(kCells - 1)));
    }
    return at;
  };
  // Each point's cell, and which cells hold any point: only those get a list.
  constexpr uint32_t kNoCell = UINT32_MAX;
  std::vector<uint32_t> point_cell(points.size());
  std::vector<uint8_t> occupied(size_t(kCells) * kCells * kCells, 0);
  tbb::parallel_for(tbb::blocked_range<size_t>(0, points.size(), 1 << 14), [&](const tbb::blocked_range<size_t>& r) {
    for (size_t i = r.begin(); i < r.end(); ++i) {
      point_cell[i] = finite(points[i].c) ? static_cast<uint32_t>(cell_of(points[i])) : kNoCell;
      if (point_cell[i] != kNoCell) std::atomic_ref<uint8_t>(occupied[point_cell[i]]).store(1, std::memory_order_relaxed);
    }
  });
  std::vector<uint32_t> list_start(size_t(kCells) * kCells * kCells + 1);
  std::vector<uint16_t> lists;
  std::vector<std::vector<uint16_t>> per_cell(size_t(kCells) * kCells * kCells);
  for (int pass = 0; pass < passes; ++pass) {
    const bool gridded = colors.size() <= 65535 && std::all_of(colors.begin(), colors.end(), finite);
    if (gridded) {
      tbb::parallel_for(size_t{0}, per_cell.size(), [&](size_t c) {
        per_cell[c].clear();
        if (!occupied[c]) return;
        const size_t index[3] = {c / (kCells * kCells), (c / kCells) % kCells, c % kCells};
        std::array<double, 3> blo{}, bhi{};
        for (int k = 0; k < 3; ++k) {
          // A point's cell comes from a rounded quotient: the box is widened a little to hold it surely.
          blo[k] = lo[k] + double(index[k]) * cell[k] - 1e-3 * cell[k];
          bhi[k] = lo[k] + double(index[k] + 1) * cell[k] + 1e-3 * cell[k];
        }
        double bound = INFINITY;
        for (const auto& col : colors) {
          double far = 0;
          for (int k = 0; k < 3; ++k) {
            const double d = std::max(std::abs(col[k] - blo[k]), std::abs(col[k] - bhi[k]));
            far += d * d;
          }
          bound = std::min(bound, far);
        }
        bound = bound * (1.0 + 1e-4) + 1e-6;
        std::vector<uint16_t>& list = per_cell[c];
        for (size_t i = 0; i < colors.size(); ++i) {
          double near = 0;
          for (int k = 0; k < 3; ++k) {
            const double v = colors[i][k];
            const double d = v < blo[k] ? blo[k] - v : v > bhi[k] ? v - bhi[k] : 0.0;
            near += d * d;
          }
          if (near <= bound) list.push_back(static_cast<uint16_t>(i));
        }
      });
      lists.clear();
      for (size_t c = 0; c < per_cell.size(); ++c) {
        list_start[c] = static_cast<uint32_t>(lists.size());
        lists.insert(lists.end(), per_cell[c].begin(), per_cell[c].end());
      }
      list_start[per_cell.size()] = static_cast<uint32_t>(lists.size());
    }
    tbb::parallel_for(size_t{0}, chunks, [&](size_t c) {
      std::vector<std::array<double, 4>>& acc = partial[c];
      acc.assign(colors.size(), std::array<double, 4>{});
      const size_t end = std::min(points.size(), (c + 1) * kChunk);
      for (size_t i = c * kChunk; i < end; ++i) {
        const ColorPoint& p = points[i];
        size_t nearest = 0;
        float best = INFINITY;
        const auto consider = [&](size_t k) {
          const float d0 = p.c[0] - colors[k][0], d1 = p.c[1] - colors[k][1], d2 = p.c[2] - colors[k][2];
          const float d = d0 * d0 + d1 * d1 + d2 * d2;
          if (d < best || (d == best && k < nearest)) {
            best = d;
            nearest = k;
          }
        };
        if (gridded && point_cell[i] != kNoCell) {
          const size_t at = point_cell[i];
          for (uint32_t k = list_start[at]; k < list_start[at + 1]; ++k) consider(lists[k]);
        }
        if (!(best < INFINITY)) {
          best = INFINITY;
          nearest = 0;
          for (size_t k = 0; k < colors.size(); ++k) consider(k);
        }
        if (!(best < INFINITY)) nearest = 0;
        for (int k = 0; k < 3; ++k) acc[nearest][k] += double(p.weight) * p.c[k];
        acc[nearest][3] += p.weight;
      }
    });
    std::vector<std::array<double, 4>> total(colors.size(), std::array<double, 4>{});
    for (const auto& acc : partial)
      for (size_t k = 0; k < colors.size(); ++k)
        for (int j = 0; j < 4; ++j) total[k][j] += acc[k][j];
    for (size_t k = 0; k < colors.size(); ++k)
      if (total[k][3] > 0)
        for (int j = 0; j < 3; ++j) colors[k][j] = static_cast<float>(total[k][j] / total[k][3]);
  }
}

base::expected<Palette, std::string> build_palette(std::span<const float> rgba, PaletteKind kind,
                                                   uint32_t count, ForcedColors forced) {
  const uint32_t requested = std::clamp<uint32_t>(count, 2, 256);
  Palette out = forced_palette(forced);
  const size_t forced_count = out.size();
  const size_t budget = requested > forced_count ? requested - forced_count : 0;

  // The histogram: one counter per 24-bit colour, read back in key order, which is the R, G, B order
  // the distinct colours are listed in. Small inputs count in a map instead of the 64 MiB table.
  std::vector<std::pair<uint32_t, uint32_t>> histogram;
  const size_t pixels = rgba.size() / 4;
  const auto key_at = [&](size_t i) {
    return key_of({to_byte(rgba[4 * i]), to_byte(rgba[4 * i + 1]), to_byte(rgba[4 * i + 2])});
  };
  if (pixels > (size_t{1} << 16)) {
    // Counted by sorting the keys on the pool, without a table of every 24-bit colour: fixed chunks of
    // pixels list their keys and count them by the key's top 12 bits; the keys are scattered into
    // those buckets, each bucket is sorted and its runs counted, and the buckets are joined in order.
    constexpr size_t kChunk = size_t{1} << 16;
    constexpr uint32_t kBuckets = 4096;
    const size_t chunks = (pixels + kChunk - 1) / kChunk;
    std::vector<std::vector<uint32_t>> keys(chunks);
    std::vector<uint32_t> counts(chunks * kBuckets, 0);
    tbb::parallel_for(size_t{0}, chunks, [&](size_t c) {
      std::vector<uint32_t>& k = keys[c];
      uint32_t* h = counts.data() + c * kBuckets;
      const size_t end = std::min(pixels, (c + 1) * kChunk);
      k.reserve(end - c * kChunk);
      for (size_t i = c * kChunk; i < end; ++i)
        if (rgba[4 * i + 3] >= 0.5f) {
          const uint32_t key = key_at(i);
          k.push_back(key);
          ++h[key >> 12];
        }
    });
    std::vector<uint32_t> offsets(chunks * kBuckets), bucket_start(kBuckets + 1);
    uint32_t running = 0;
    for (uint32_t b = 0; b < kBuckets; ++b) {
      bucket_start[b] = running;
      for (size_t c = 0; c < chunks; ++c) {
        offsets[c * kBuckets + b] = running;
        running += counts[c * kBuckets + b];
      }
    }
    bucket_start[kBuckets] = running;
    std::vector<uint32_t> sorted(running);
    tbb::parallel_for(size_t{0}, chunks, [&](size_t c) {
      uint32_t* o = offsets.data() + c * kBuckets;
      for (const uint32_t key : keys[c]) sorted[o[key >> 12]++] = key;
      keys[c] = {};
    });
    std::vector<std::vector<std::pair<uint32_t, uint32_t>>> runs(kBuckets);
    tbb::parallel_for(tbb::blocked_range<uint32_t>(0, kBuckets, 16), [&](const tbb::blocked_range<uint32_t>& r) {
      for (uint32_t b = r.begin(); b < r.end(); ++b) {
        uint32_t* first = sorted.data() + bucket_start[b];
        uint32_t* last = sorted.data() + bucket_start[b + 1];
        std::sort(first, last);
        for (uint32_t* p = first; p < last;) {
          uint32_t* q = p;
          while (q < last && *q == *p) ++q;
          runs[b].emplace_back(*p, static_cast<uint32_t>(q - p));
          p = q;
        }
      }
    });
    size_t distinct_count = 0;
    for (const auto& r : runs) distinct_count += r.size();
    histogram.reserve(distinct_count);
    for (const auto& r : runs) histogram.insert(histogram.end(), r.begin(), r.end());
  } else {
    std::unordered_map<uint32_t, uint32_t> counts;
    for (size_t i = 0; i < pixels; ++i)
      if (rgba[4 * i + 3] >= 0.5f) ++counts[key_at(i)];
    histogram.assign(counts.begin(), counts.end());
    std::sort(histogram.begin(), histogram.end());
  }
  const auto color_of = [](uint32_t key) {
    return PaletteColor{uint8_t(key >> 16), uint8_t(key >> 8), uint8_t(key)};
  };
  Palette distinct;
  distinct.reserve(histogram.size());
  for (const auto& [key, n] : histogram) distinct.push_back(color_of(key));

  Palette candidates;
  const auto cut = [&](bool lab, int passes) {
    if (budget >= distinct.size()) return distinct;
    std::vector<ColorPoint> points(histogram.size());
    tbb::parallel_for(size_t{0}, histogram.size(), [&](size_t i) {
      const PaletteColor c = color_of(histogram[i].first);
      ColorPoint& p = points[i];
      p.weight = histogram[i].second;
      if (lab)
        p.c = color::srgb_to_lab({c[0] / 255.0f, c[1] / 255.0f, c[2] / 255.0f});
      else
        p.c = {float(c[0]), float(c[1]), float(c[2])};
    });
    std::vector<std::array<float, 3>> means = median_cut(points, budget);
    refine_palette(points, means, passes);
    Palette made;
    made.reserve(means.size());
    for (const auto& m : means) {
      if (lab) {
        const color::Rgb rgb = color::lab_to_srgb(m);
        made.push_back({to_byte(rgb[0]), to_byte(rgb[1]), to_byte(rgb[2])});
      } else {
        made.push_back({round_byte(m[0]), round_byte(m[1]), round_byte(m[2])});
      }
    }
    if (kind == PaletteKind::Selective)
      for (PaletteColor& c : made) c = snap_to_web(c, 10);
    return made;
  };
  switch (kind) {
    case PaletteKind::Exact:
      if (distinct.size() > 256)
        return base::unexpected(
            fmt::format("the image has {} colours; Exact needs 256 or fewer", distinct.size()));
      candidates = distinct;
      break;
    case PaletteKind::SystemMac:
      candidates = mac_system_palette();
      break;
    case PaletteKind::SystemWindows:
      candidates = windows_system_palette();
      break;
    case PaletteKind::Web:
      candidates = web_palette();
      break;
    case PaletteKind::Uniform:
      candidates = uniform_palette(static_cast<uint32_t>(std::max<size_t>(budget, 8)));
      break;
    case PaletteKind::Adaptive:
      candidates = cut(false, 2);
      break;
    case PaletteKind::Perceptual:
    case PaletteKind::Selective:
      candidates = cut(true, 4);
      break;
  }
  append_unique(out, candidates);
  if (kind == PaletteKind::Uniform || kind == PaletteKind::Perceptual || kind == PaletteKind::Selective ||
      kind == PaletteKind::Adaptive)
    out.resize(std::min<size_t>(out.size(), std::max<size_t>(forced_count, requested)));
  if (out.empty()) out.push_back({0, 0, 0});
  return out;
}

namespace {

// The spot value of a point of a halftone cell (both coordinates in -1..1): where the dot grows first.
float spot_value(DotShape shape, float x, float y) {
  switch (shape) {
    case DotShape::Ellipse: return (x * x + 0.6f * y * y) / 1.6f;
    case DotShape::Line: return std::abs(y);
    case DotShape::Square: return std::max(std::abs(x), std::abs(y));
    case DotShape::Diamond: return (std::abs(x) + std::abs(y)) / 2.0f;
    case DotShape::Cross: return std::min(std::abs(x), std::abs(y));
    case DotShape::Round: break;
  }
  return (x * x + y * y) / 2.0f;
}

// 1 - s clamped to 0..1: what a pixel is ranked by within its cell.
float cell_rank_value(DotShape shape, float x, float y) {
  const float v = 1.0f - spot_value(shape, x, y);
  return v == v ? std::clamp(v, 0.0f, 1.0f) : 0.0f;
}

void halftone(std::span<float> values, size_t width, size_t rows, const BilevelMethod& method) {
  constexpr int kGrid = 32;
  std::array<float, kGrid * kGrid> grid{};
  for (int gy = 0; gy < kGrid; ++gy)
    for (int gx = 0; gx < kGrid; ++gx)
      grid[size_t(gy * kGrid + gx)] = cell_rank_value(method.shape, (float(gx) + 0.5f) / kGrid * 2.0f - 1.0f,
                                                      (float(gy) + 0.5f) / kGrid * 2.0f - 1.0f);
  std::sort(grid.begin(), grid.end());
  const double cell = std::isfinite(method.cell) ? std::max(double(method.cell), 2.0) : 2.0;
  const double radians = std::isfinite(method.angle) ? double(method.angle) * 3.14159265358979323846 / 180.0 : 0.0;
  const double c = std::cos(radians), s = std::sin(radians);
  tbb::parallel_for(tbb::blocked_range<size_t>(0, rows, 16), [&](const tbb::blocked_range<size_t>& r) {
    for (size_t y = r.begin(); y < r.end(); ++y) {
      float* row = values.data() + y * width;
      const double py = double(y) + 0.5;
      for (size_t x = 0; x < width; ++x) {
        const double px = double(x) + 0.5;
        // The pixel in screen coordinates (the screen turned by the angle), in cells.
        const double u = (c * px + s * py) / cell, v = (-s * px + c * py) / cell;
        const float fx = float((u - std::floor(u)) * 2.0 - 1.0), fy = float((v - std::floor(v)) * 2.0 - 1.0);
        const float rank = cell_rank_value(method.shape, fx, fy);
        const size_t below = size_t(std::lower_bound(grid.begin(), grid.end(), rank) - grid.begin());
        const float threshold = float(below) / float(kGrid * kGrid);
        row[x] = row[x] <= threshold ? 0.0f : 1.0f;
      }
    }
  });
}

}  // namespace

void dither_to_palette(std::span<float> values, size_t width, const BilevelMethod& method) {
  if (width == 0) return;
  const size_t rows = values.size() / width;
  switch (method.kind) {
    case BilevelKind::Threshold:
      tbb::parallel_for(tbb::blocked_range<size_t>(0, rows * width, 1 << 16), [&](const tbb::blocked_range<size_t>& r) {
        for (size_t i = r.begin(); i < r.end(); ++i) values[i] = values[i] >= 0.5f ? 1.0f : 0.0f;
      });
      return;
    case BilevelKind::Pattern:
      tbb::parallel_for(tbb::blocked_range<size_t>(0, rows, 16), [&](const tbb::blocked_range<size_t>& r) {
        for (size_t y = r.begin(); y < r.end(); ++y)
          for (size_t x = 0; x < width; ++x) {
            float& v = values[y * width + x];
            v = v > (kBayer8[y % 8][x % 8] + 0.5f) / 64.0f ? 1.0f : 0.0f;
          }
      });
      return;
    case BilevelKind::Halftone:
      halftone(values, width, rows, method);
      return;
    case BilevelKind::Diffusion:
      break;
  }
  // Floyd–Steinberg with two error rows (entry k for column k − 1).
  std::vector<float> current(width + 2, 0.0f), next(width + 2, 0.0f);
  for (size_t y = 0; y < rows; ++y) {
    if (y > 0) {
      std::swap(current, next);
      std::fill(next.begin(), next.end(), 0.0f);
    }
    float* row = values.data() + y * width;
    for (size_t x = 0; x < width; ++x) {
      const float old = row[x] + current[x + 1];
      const float v = old >= 0.5f ? 1.0f : 0.0f;
      row[x] = v;
      const float e = old - v;
      current[x + 2] += e * 7.0f / 16.0f;
      next[x] += e * 3.0f / 16.0f;
      next[x + 1] += e * 5.0f / 16.0f;
      next[x + 2] += e * 1.0f / 16.0f;
    }
  }
}

}  // namespace qv::algo
