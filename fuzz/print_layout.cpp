// Print parameters as JSON text through the layout reader: nothing crashes, and an accepted layout is a
// page a PDF can describe (finite numbers, paper larger than 36 points a side).
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <nlohmann/json.hpp>

#include "commands/print/print_cmds.hpp"
#include "doc/document.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const nlohmann::json params = nlohmann::json::parse(data + 2, data + size, nullptr, false);
  if (params.is_discarded()) return 0;
  qv::doc::Document d;
  d.width = 1u + data[0] * 97u;
  d.height = 1u + data[1] * 61u;
  d.resolution_dpi = float(data[0] % 7) * 50.0f;
  auto layout = qv::commands::parse_print_layout(d, params, "file.print");
  if (!layout) return 0;
  for (double v : {layout->paper_width, layout->paper_height, layout->image_x, layout->image_y,
                   layout->image_width, layout->image_height, layout->scale})
    if (!std::isfinite(v)) std::abort();
  if (!(layout->paper_width > 36 && layout->paper_height > 36)) std::abort();
  return 0;
}
