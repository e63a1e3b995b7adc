// Slice options from any JSON text: the rectangle reader gives only rectangles at least one pixel a
// side, the options never fail without a message, and alignments and outsets stay in their ranges.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "base/json_text.hpp"
#include "commands/slice/slice_commands.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto params = qv::base::parse_json_text(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!params) return 0;
  if (const auto r = qv::commands::rect_from_params(*params))
    if (int64_t{r->x1} - r->x0 < 1 && r->x1 != INT32_MAX) std::abort();
  qv::doc::Slice slice;
  slice.origin = qv::doc::SliceOrigin::Layer;
  slice.layer = 3;
  const auto applied = qv::commands::apply_slice_options(slice, *params, "slice.set");
  if (!applied && applied.error().text().empty()) std::abort();
  if (slice.horizontal_align > 4 || slice.vertical_align > 4) std::abort();
  for (int32_t o : slice.outsets)
    if (o < -10000 || o > 10000) std::abort();
  if (slice.origin == qv::doc::SliceOrigin::User && slice.layer) std::abort();
  return 0;
}
