// What the Magnetic Lasso keeps while an outline is being drawn (acted on by
// ui/canvas/gestures/magnetic_lasso.hpp): the fixed outline and its anchors in map pixels, the live segment
// from the last anchor to the pointer, the pointer's recent trail that steers the edge search, and
// the grey map of the document, made once when the outline starts and shared by every search.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "algo/scissors.hpp"

namespace qv::ui {

struct MagneticLassoSession {
  std::vector<algo::ScissorsPoint> points;  // the fixed outline, first point first
  std::vector<uint32_t> anchors;            // indices into `points` where fixed segments end; the first is 0
  std::vector<std::pair<float, float>> trail;  // pointer positions since the last fix, map space
  std::vector<algo::ScissorsPoint> live;       // the live segment; its first point is the last fixed one
  std::shared_ptr<const algo::LumaImage> gray_map;
  std::string mode;  // "replace", "add", "subtract" or "intersect", as at the start
  uint64_t document_id = 0;
  bool has_last = false;
  std::array<float, 2> last{};  // the pointer's map point at the last update
  float scale = 1;              // document pixels per map pixel
};

}  // namespace qv::ui
