// Warp parameters of any JSON text over a small box: the reader answers a warp or its message; a warp
// it reads prints as a reply and reads back as the same warp, and every split edit of it stays bounded.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <nlohmann/json.hpp>

#include "edit/warp_params.hpp"
#include "format/content_m.hpp"
#include "geom/warp_split.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace qv;
  const nlohmann::json params = nlohmann::json::parse(data, data + size, nullptr, false);
  if (params.is_discarded()) return 0;
  auto warp = edit::parse_warp_params("edit.transform.warp", params, {0, 0, 40, 30});
  if (!warp) {
    if (warp.error().text().empty()) std::abort();
    return 0;
  }
  const nlohmann::json printed = format::warp_to_value(*warp);
  auto again = edit::parse_warp_params("edit.transform.warp", nlohmann::json{{"warp", printed}}, {0, 0, 1, 1});
  if (!again || !(*again == *warp)) std::abort();
  for (geom::SplitMode mode : {geom::SplitMode::Crosswise, geom::SplitMode::Horizontally, geom::SplitMode::Vertically,
                               geom::SplitMode::Remove}) {
    const auto split = geom::split_warp_mesh(*warp, geom::Point{13, 7}, mode);
    if (split && (split->style != geom::WarpStyle::Custom || !split->mesh)) std::abort();
  }
  return 0;
}
