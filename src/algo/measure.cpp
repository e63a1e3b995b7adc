// Grey values and region perimeters for the measurement log.
#include "algo/measure.hpp"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/parallel_reduce.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <unordered_map>

#include "base/memory.hpp"

namespace qv::algo {

std::vector<float> luminance_values(std::span<const float> rgba) {
  const size_t n = rgba.size() / 4;
  std::vector<float> out(n);
  tbb::parallel_for(tbb::blocked_range<size_t>(0, n, 4096), [&](const tbb::blocked_range<size_t>& r) {
    for (size_t i = r.begin(); i < r.end(); ++i) {
      const float* p = rgba.data() + 4 * i;
      out[i] = (0.3f * p[0] + 0.59f * p[1]) + 0.11f * p[2];
    }
  });
  return out;
}

namespace {

constexpr double kHalfDiagonal = 0.7071067811865476;
constexpr double kDiagonal = 1.4142135623730951;

// One 2 x 2 window of labels, corners in the order top-left, top-right, bottom-right, bottom-left.
inline void add_window(int32_t tl, int32_t tr, int32_t br, int32_t bl, uint32_t count, double* acc) {
  // Background (-1) everywhere, or nowhere: no outline passes, the common case by far.
  if ((tl & tr & br & bl) == -1) return;
  const int k = (tl != -1) + (tr != -1) + (br != -1) + (bl != -1);
  if (k == 4) return;
  const double len = k == 2 ? ((tl != -1) == (br != -1) ? kDiagonal : 1.0) : kHalfDiagonal;
  const int32_t first = tl != -1 ? tl : tr != -1 ? tr : br != -1 ? br : bl;
  if (first >= 0 && static_cast<uint32_t>(first) < count) acc[static_cast<size_t>(first)] += len;
}

}  // namespace

std::vector<double> object_perimeters(std::span<const int32_t> labels, uint32_t width, uint32_t height,
                                      uint32_t count) {
  const int64_t w = width, h = height;
  using Sums = std::vector<double>;
  const bool whole = labels.size() >= size_t{width} * height;
  auto label = [&](int64_t x, int64_t y) -> int32_t {
    if (x < 0 || y < 0 || x >= w || y >= h) return -1;
    const uint64_t i = static_cast<uint64_t>(y) * static_cast<uint64_t>(w) + static_cast<uint64_t>(x);
    return i < labels.size() ? labels[i] : -1;
  };
  // The rows above the first and below the last read as background.
  const std::vector<int32_t> outside(whole ? width : 0, -1);
  return tbb::parallel_reduce(
      tbb::blocked_range<int64_t>(-1, h, 16), Sums(count, 0.0),
      [&](const tbb::blocked_range<int64_t>& rows, Sums acc) {
        double* sums = acc.data();
        for (int64_t y = rows.begin(); y < rows.end(); ++y) {
          if (!whole) {
            // A map that ends early: every corner read through the checked lookup.
            for (int64_t x = -1; x < w; ++x)
              add_window(label(x, y), label(x + 1, y), label(x + 1, y + 1), label(x, y + 1), count, sums);
            continue;
          }
          if (w == 0) continue;
          const int32_t* top = y >= 0 ? labels.data() + static_cast<size_t>(y) * width : outside.data();
          const int32_t* bottom = y + 1 < h ? labels.data() + static_cast<size_t>(y + 1) * width : outside.data();
          add_window(-1, top[0], bottom[0], -1, count, sums);
          for (int64_t x = 0; x + 1 < w; ++x) add_window(top[x], top[x + 1], bottom[x + 1], bottom[x], count, sums);
          add_window(top[w - 1], -1, -1, bottom[w - 1], count, sums);
        }
        return acc;
      },
      [](Sums a, const Sums& b) {
        for (size_t i = 0; i < std::min(a.size(), b.size()); ++i) a[i] += b[i];
        return a;
      });
}

namespace {

uint32_t find_root(std::vector<uint32_t>& parent, uint32_t x) {
  while (parent[x] != x) {
    parent[x] = parent[parent[x]];
    x = parent[x];
  }
  return x;
}

void unite(std::vector<uint32_t>& parent, uint32_t a, uint32_t b) {
  a = find_root(parent, a);
  b = find_root(parent, b);
  if (a == b) return;
  // The smaller id stays the root: which one survives changes nothing visible, but a fixed rule keeps
  // the trees shallow in the common case of labels growing along a scan.
  if (a < b) parent[b] = a;
  else parent[a] = b;
}

// One band of rows labelled on its own: local ids in `labels`, their union-find parents, and the local
// roots in the order their first pixels come.
struct Band {
  uint32_t y0 = 0, y1 = 0;
  std::vector<uint32_t> parent;
  std::vector<uint32_t> first_seen;
  uint32_t offset = 0;  // of its ids among all bands' ids
};

void label_band(std::span<const uint8_t> mask, uint32_t width, Band& band, int32_t* labels) {
  const size_t w = width;
  auto new_label = [&] {
    const auto id = static_cast<uint32_t>(band.parent.size());
    band.parent.push_back(id);
    return id;
  };
  for (uint32_t y = band.y0; y < band.y1; ++y) {
    const uint8_t* m = mask.data() + size_t{y} * w;
    int32_t* row = labels + size_t{y} * w;
    const int32_t* up = y > band.y0 ? row - w : nullptr;
    for (size_t x = 0; x < w; ++x) {
      if (!m[x]) continue;
      const int32_t left = x > 0 ? row[x - 1] : -1;
      const int32_t ul = up && x > 0 ? up[x - 1] : -1;
      const int32_t u = up ? up[x] : -1;
      const int32_t ur = up && x + 1 < w ? up[x + 1] : -1;
      int32_t l;
      if (u >= 0) {
        l = u;  // left, upper-left and upper-right all touch the upper pixel
      } else if (ur >= 0) {
        l = ur;
        if (left >= 0) unite(band.parent, uint32_t(ur), uint32_t(left));
        else if (ul >= 0) unite(band.parent, uint32_t(ur), uint32_t(ul));
      } else if (ul >= 0) {
        l = ul;
      } else if (left >= 0) {
        l = left;
      } else {
        l = static_cast<int32_t>(new_label());
      }
      row[x] = l;
    }
  }
  // A parent never has a larger id than its child (unions keep the smaller root), so one pass in id
  // order points every id straight at its root and the pixels below need no tree walk.
  for (uint32_t& p : band.parent) p = band.parent[p];
  std::vector<uint8_t> seen(band.parent.size(), 0);
  for (uint32_t y = band.y0; y < band.y1; ++y) {
    int32_t* row = labels + size_t{y} * w;
    for (size_t x = 0; x < w; ++x) {
      if (row[x] < 0) continue;
      const uint32_t r = band.parent[uint32_t(row[x])];
      row[x] = static_cast<int32_t>(r);
      if (!seen[r]) {
        seen[r] = 1;
        band.first_seen.push_back(r);
      }
    }
  }
}

}  // namespace

ComponentLabels label_components_8(std::span<const uint8_t> mask, uint32_t width, uint32_t height) {
  ComponentLabels out;
  const size_t n = size_t{width} * height;
  if (mask.size() < n || n == 0) {
    out.labels.assign(n, -1);
    return out;
  }
  // A fresh label plane is hundreds of megabytes at large sizes: its pages are faulted in on the pool
  // rather than one by one by the fill below.
  base::prefault_plane(out.labels, n);
  out.labels.assign(n, -1);
  // Fixed bands: the seams, and so every intermediate id, do not depend on the thread count.
  constexpr uint32_t kBandRows = 64;
  std::vector<Band> bands((height + kBandRows - 1) / kBandRows);
  for (size_t b = 0; b < bands.size(); ++b) {
    bands[b].y0 = static_cast<uint32_t>(b * kBandRows);
    bands[b].y1 = std::min<uint32_t>(height, static_cast<uint32_t>((b + 1) * kBandRows));
  }
  tbb::parallel_for(size_t{0}, bands.size(), [&](size_t b) { label_band(mask, width, bands[b], out.labels.data()); });

  // Every band's ids in one union-find, joined across each seam.
  uint64_t total = 0;
  for (Band& b : bands) {
    b.offset = static_cast<uint32_t>(total);
    total += b.parent.size();
  }
  std::vector<uint32_t> parent(total);
  std::iota(parent.begin(), parent.end(), uint32_t{0});
  const size_t w = width;
  for (size_t b = 1; b < bands.size(); ++b) {
    const int32_t* above = out.labels.data() + size_t{bands[b].y0 - 1} * w;
    const int32_t* row = out.labels.data() + size_t{bands[b].y0} * w;
    const uint32_t off_above = bands[b - 1].offset, off = bands[b].offset;
    for (size_t x = 0; x < w; ++x) {
      if (row[x] < 0) continue;
      for (size_t nx = x > 0 ? x - 1 : 0; nx <= std::min(x + 1, w - 1); ++nx)
        if (above[nx] >= 0) unite(parent, off + uint32_t(row[x]), off_above + uint32_t(above[nx]));
    }
  }
  // Numbers in the order of the components' first pixels: the bands' first-seen lists, in band order,
  // are the local components in the order of their first pixels.
  std::vector<int32_t> number(total, -1);
  int32_t next = 0;
  for (const Band& b : bands)
    for (uint32_t r : b.first_seen) {
      const uint32_t g = find_root(parent, b.offset + r);
      if (number[g] < 0) number[g] = next++;
    }
  for (uint64_t i = 0; i < total; ++i) number[i] = number[find_root(parent, static_cast<uint32_t>(i))];
  tbb::parallel_for(size_t{0}, bands.size(), [&](size_t b) {
    const uint32_t off = bands[b].offset;
    int32_t* p = out.labels.data() + size_t{bands[b].y0} * w;
    int32_t* end = out.labels.data() + size_t{bands[b].y1} * w;
    for (; p < end; ++p)
      if (*p >= 0) *p = number[off + uint32_t(*p)];
  });
  out.count = static_cast<uint32_t>(next);
  return out;
}

double median_of_samples(std::span<uint16_t> samples) {
  const size_t n = samples.size();
  if (n == 0) return 0.0;
  auto mid = samples.begin() + static_cast<std::ptrdiff_t>(n / 2);
  std::nth_element(samples.begin(), mid, samples.end());
  double m = *mid;
  if (n % 2 == 0) {
    // The lower middle is the largest sample left of the partition point.
    const uint16_t lower = *std::max_element(samples.begin(), mid);
    m = (double(lower) + double(*mid)) / 2.0;
  }
  return m / 65535.0;
}

namespace {

// What one band of rows adds to one component: the statistics of its pixels there, and their samples in
// row-major order.
struct BandPart {
  int32_t label = 0;
  MeasurementFeature feature;
  double sum = 0;
  std::vector<uint16_t> samples;
};

struct BandStats {
  std::vector<BandPart> parts;         // in the order the band meets the components
  std::vector<uint16_t> all_samples;   // every pixel's sample in row-major order, when asked for
};

// Rows of one statistics band: fixed, so sums and sample order do not depend on the thread count.
constexpr uint32_t kStatsBandRows = 64;

void band_statistics(const ComponentLabels& comp, std::span<const float> gray, uint32_t width, uint32_t y_begin,
                     uint32_t y_end, int32_t x0, int32_t y0, bool keep_all, BandStats& out) {
  std::unordered_map<int32_t, uint32_t> slot_of;
  for (uint32_t y = y_begin; y < y_end; ++y) {
    const size_t base = size_t{y} * width;
    const int32_t* labels = comp.labels.data() + base;
    const float* grey = gray.data() + base;
    const int32_t py = y0 + static_cast<int32_t>(y);
    for (uint32_t x = 0; x < width;) {
      const int32_t l = labels[x];
      if (l < 0) {
        ++x;
        continue;
      }
      // Pixels of one component come in runs: the part is looked up, and its box grown, once a run.
      uint32_t end = x + 1;
      while (end < width && labels[end] == l) ++end;
      const auto [it, added] = slot_of.try_emplace(l, static_cast<uint32_t>(out.parts.size()));
      if (added) {
        out.parts.emplace_back();
        out.parts.back().label = l;
      }
      BandPart& part = out.parts[it->second];
      MeasurementFeature& f = part.feature;
      const int32_t px0 = x0 + static_cast<int32_t>(x), px1 = x0 + static_cast<int32_t>(end);
      if (f.area == 0) {
        f.bounds = {px0, py, px1, py + 1};
        f.gray_min = std::numeric_limits<double>::infinity();
        f.gray_max = -std::numeric_limits<double>::infinity();
      } else {
        f.bounds.x0 = std::min(f.bounds.x0, px0);
        f.bounds.x1 = std::max(f.bounds.x1, px1);
        f.bounds.y1 = py + 1;  // rows come in order
      }
      const size_t run = end - x;
      f.area += static_cast<double>(run);
      const size_t first = part.samples.size();
      part.samples.resize(first + run);
      uint16_t* samples = part.samples.data() + first;
      double gmin = f.gray_min, gmax = f.gray_max, sum = part.sum;
      for (size_t i = 0; i < run; ++i) {
        const float g = grey[x + i];
        if (g < gmin) gmin = g;  // a NaN compares false and never replaces either
        if (g > gmax) gmax = g;
        sum += g;
        const float c = std::isnan(g) ? 0.0f : std::clamp(g, 0.0f, 1.0f);
        // c is in 0..1: the products are exact in double and adding one half is too, so truncating
        // rounds half away from zero exactly as std::round would, without its library call.
        f.histogram[static_cast<size_t>(double(c) * 255.0 + 0.5)] += 1;
        samples[i] = static_cast<uint16_t>(double(c) * 65535.0 + 0.5);
      }
      f.gray_min = gmin;
      f.gray_max = gmax;
      part.sum = sum;
      if (keep_all) out.all_samples.insert(out.all_samples.end(), samples, samples + run);
      x = end;
    }
  }
}

}  // namespace

std::vector<MeasurementFeature> segment_features(std::span<const uint8_t> mask, std::span<const float> gray,
                                                 uint32_t width, uint32_t height, int32_t x0, int32_t y0,
                                                 double depth, std::vector<uint16_t>* all_samples) {
  const size_t n = size_t{width} * height;
  if (mask.size() < n || gray.size() < n) return {};
  ComponentLabels comp = label_components_8(mask, width, height);
  std::vector<BandStats> bands((height + kStatsBandRows - 1) / kStatsBandRows);
  tbb::parallel_for(size_t{0}, bands.size(), [&](size_t b) {
    const auto begin = static_cast<uint32_t>(b * kStatsBandRows);
    band_statistics(comp, gray, width, begin, std::min(height, begin + kStatsBandRows), x0, y0, all_samples != nullptr,
                    bands[b]);
  });
  // Where each component has parts, in band order; then every component joined on its own task, its
  // parts taken in row order, so sums and sample orders are those of one scan of the rows.
  std::vector<std::vector<std::pair<uint32_t, uint32_t>>> parts_of(comp.count);
  for (size_t b = 0; b < bands.size(); ++b)
    for (size_t k = 0; k < bands[b].parts.size(); ++k)
      parts_of[static_cast<size_t>(bands[b].parts[k].label)].emplace_back(static_cast<uint32_t>(b), static_cast<uint32_t>(k));
  if (all_samples)
    for (const BandStats& band : bands) all_samples->insert(all_samples->end(), band.all_samples.begin(), band.all_samples.end());
  const std::vector<double> perimeters = object_perimeters(comp.labels, width, height, comp.count);
  std::vector<MeasurementFeature> features(comp.count);
  tbb::parallel_for(size_t{0}, features.size(), [&](size_t i) {
    MeasurementFeature& f = features[i];
    double sum = 0;
    size_t total = 0;
    for (const auto& [b, k] : parts_of[i]) total += bands[b].parts[k].samples.size();
    std::vector<uint16_t> samples;
    samples.reserve(total);
    for (const auto& [b, k] : parts_of[i]) {
      const BandPart& part = bands[b].parts[k];
      const MeasurementFeature& p = part.feature;
      if (f.area == 0) {
        f.bounds = p.bounds;
        f.gray_min = p.gray_min;
        f.gray_max = p.gray_max;
      } else {
        f.bounds.x0 = std::min(f.bounds.x0, p.bounds.x0);
        f.bounds.x1 = std::max(f.bounds.x1, p.bounds.x1);
        f.bounds.y1 = p.bounds.y1;
        f.gray_min = std::min(f.gray_min, p.gray_min);
        f.gray_max = std::max(f.gray_max, p.gray_max);
      }
      f.area += p.area;
      for (size_t j = 0; j < f.histogram.size(); ++j) f.histogram[j] += p.histogram[j];
      sum += part.sum;
      samples.insert(samples.end(), part.samples.begin(), part.samples.end());
    }
    f.perimeter = perimeters[i];
    if (!std::isfinite(f.gray_min)) f.gray_min = std::numeric_limits<double>::quiet_NaN();
    if (!std::isfinite(f.gray_max)) f.gray_max = std::numeric_limits<double>::quiet_NaN();
    f.gray_mean = sum / std::max(f.area, 1.0) * depth;
    f.gray_min *= depth;
    f.gray_max *= depth;
    f.gray_median = median_of_samples(samples) * depth;
  });
  return features;
}

}  // namespace qv::algo
