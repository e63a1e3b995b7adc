// The interface's records read from parsed JSON text: panels, dock tabs, dock layout, view extras and
// tool options. What reads is written and read again: equal (a record whose floats are not finite is
// left out of that check for tool options, whose writer keeps them as null). A refusal has a message.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string_view>

#include "base/json_text.hpp"
#include "ui/tools/brush.hpp"
#include "ui/state/layout_records.hpp"
#include "ui/state/tool_options.hpp"
#include "ui/state/view_records.hpp"

using namespace qv;

namespace {

template <class Read, class Write>
void round_trip(const nlohmann::json& v, Read read, Write write) {
  auto first = read(v);
  if (!first) {
    if (first.error().empty()) std::abort();
    return;
  }
  auto again = read(write(*first));
  if (!again || !(*again == *first)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto parsed = base::parse_json_text(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!parsed) return 0;
  const nlohmann::json& v = *parsed;
  round_trip(v, ui::panels_from_json, ui::serialize_panels);
  round_trip(v, ui::dock_tabs_from_json, ui::serialize_dock_tabs);
  round_trip(v, ui::dock_layout_from_json, ui::serialize_dock_layout);
  round_trip(v, ui::show_from_json, ui::serialize_show);
  round_trip(v, ui::tool_options_from_json, ui::serialize_tool_options);
  // The unit enumerations: a name or a one-key object; anything else has a message.
  if (auto view = ui::brushes_view_from_json(v); !view && view.error().empty()) std::abort();
  if (auto mode = ui::color_mode_from_json(v); !mode && mode.error().empty()) std::abort();
  if (v.is_object()) {
    ui::Show show;
    (void)ui::apply_show_params(show, v);
    ui::ToolOptions options;
    (void)ui::apply_preset_tool_options(options, v);
  }
  return 0;
}
