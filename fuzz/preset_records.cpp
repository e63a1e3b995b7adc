// The store's text records (index, group file, stored preset lists, string lists) and the library
// record lists: each read gives the record or a message, never a crash; a group file that reads is
// written back and reads equal.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string_view>

#include "base/json_text.hpp"
#include "presets/library_records.hpp"
#include "presets/store_files.hpp"

using namespace qv;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)presets::index_file_from_text(text);
  (void)presets::stored_preset_list_from_text(text);
  (void)presets::string_list_from_text(text);
  if (auto group = presets::group_file_from_text(text)) {
    auto back = presets::group_file_to_text(group->group, group->presets);
    if (back) {
      auto again = presets::group_file_from_text(*back);
      if (!again || again->group != group->group || !(again->presets == group->presets)) std::abort();
    }
  }
  if (auto value = base::parse_json_text(text)) {
    (void)presets::style_groups_from_value(*value);
    (void)presets::shape_groups_from_value(*value);
    (void)presets::pattern_groups_from_value(*value);
    (void)presets::tool_presets_from_value(*value);
    (void)presets::effect_list_from_value(*value);
    if (auto shapes = presets::custom_shapes_from_value(*value)) {
      auto written = presets::custom_shapes_to_value(*shapes);
      if (written && !(presets::custom_shapes_from_value(*written) == shapes)) std::abort();
    }
  }
  return 0;
}
