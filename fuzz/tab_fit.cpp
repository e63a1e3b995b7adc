// Tab widths of any value (NaN, infinities, negatives), an active index and the room of a tab strip:
// the shown tabs and the More panels menu's tabs together are every tab exactly once, each in
// ascending order, the active tab (held to the last) is shown, and every shown width is finite.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "ui/dock/tab_strip.hpp"

using namespace qv;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 16) return 0;
  uint64_t active = 0;
  float available = 0, minimum = 0;
  std::memcpy(&active, data, 8);
  std::memcpy(&available, data + 8, 4);
  std::memcpy(&minimum, data + 12, 4);
  std::vector<float> natural((size - 16) / 4);
  if (natural.size() > 256) natural.resize(256);
  for (size_t i = 0; i < natural.size(); ++i) std::memcpy(&natural[i], data + 16 + 4 * i, 4);
  const ui::TabFit fit = ui::fit_tabs(natural, active, available, minimum);
  if (natural.empty()) {
    if (!fit.shown.empty() || !fit.overflow.empty()) std::abort();
    return 0;
  }
  std::vector<int> seen(natural.size(), 0);
  uint64_t last = 0;
  bool first = true;
  for (const auto& [tab, w] : fit.shown) {
    if (tab >= natural.size() || !std::isfinite(w) || w < 0) std::abort();
    if (!first && tab <= last) std::abort();
    first = false;
    last = tab;
    ++seen[tab];
  }
  first = true;
  last = 0;
  for (uint64_t tab : fit.overflow) {
    if (tab >= natural.size()) std::abort();
    if (!first && tab <= last) std::abort();
    first = false;
    last = tab;
    ++seen[tab];
  }
  for (int n : seen)
    if (n != 1) std::abort();
  const uint64_t shown_active = std::min<uint64_t>(active, natural.size() - 1);
  bool active_shown = false;
  for (const auto& [tab, w] : fit.shown) active_shown = active_shown || tab == shown_active;
  if (!active_shown) std::abort();
  return 0;
}
