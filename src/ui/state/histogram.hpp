// The histogram record the interface keeps between frames, and the cache that says which document and
// revision it was counted from.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "doc/layer.hpp"
#include "ui/state/off_thread.hpp"

namespace qv::ui {

enum class HistogramSpace : uint8_t { Rgb = 0, Cmyk = 1, Lab = 2 };
// 0: the image without the given layer (all of it when no layer has the id); 1: that layer alone.
enum class HistogramScope : uint8_t { WithoutLayer = 0, LayerAlone = 1 };

using HistogramBins = std::array<uint32_t, 256>;

struct Histogram {
  // RGB: composite, red, green, blue; CMYK: composite, cyan, magenta, yellow, black; Lab: L, a, b.
  std::vector<HistogramBins> bins;
  uint64_t key = 0;
};

// A count made beside the frames: the document and revision it was started for, and the histogram.
struct HistogramCount {
  uint64_t document = 0;
  uint64_t revision = 0;
  std::shared_ptr<const Histogram> histogram;
};

// Remembered between frames by the state: which document and revision a histogram belongs to. A
// panel that counts off the window's thread keeps its count in `work` (which waits for the thread when
// the record goes).
struct HistogramCache {
  uint64_t document = 0;
  doc::LayerId layer = 0;
  uint64_t revision = 0;
  double counted_ms = 0;
  std::shared_ptr<const Histogram> histogram;
  OffThreadWork<HistogramCount> work;
};

}  // namespace qv::ui
