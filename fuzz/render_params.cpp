// The render filters' parameter normalising over any JSON: the result is an object without "layer",
// "newLayer" and "path", every colour key left holds four numbers or nulls, a choice given as a text
// becomes a number from 1 to the count of names, and the result serialises.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string_view>

#include "algo/tree_generator.hpp"
#include "commands/filter/render_commands.hpp"

using namespace qv;
using nlohmann::json;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const json params = json::parse(data, data + size, nullptr, false);
  if (params.is_discarded()) return 0;
  static constexpr std::string_view kColors[] = {"leavesColor", "branchesColor", "color", "vineColor"};
  json out = commands::normalize_render_params(params, kColors);
  if (!out.is_object() || out.contains("layer") || out.contains("newLayer") || out.contains("path")) std::abort();
  for (std::string_view key : kColors) {
    auto it = out.find(key);
    if (it == out.end()) continue;
    if (!it->is_array() || it->size() != 4) std::abort();
    for (const json& c : *it)
      if (!c.is_number_float() && !c.is_null()) std::abort();
  }
  const bool was_text = out.contains("baseTreeType") && out["baseTreeType"].is_string();
  commands::enum_index_from_name(out, "baseTreeType", algo::tree_type_names());
  if (was_text) {
    const json& v = out["baseTreeType"];
    if (!v.is_number_unsigned() || v.get<uint64_t>() < 1 || v.get<uint64_t>() > algo::tree_type_names().size())
      std::abort();
  }
  (void)out.dump(-1, ' ', false, json::error_handler_t::replace);
  return 0;
}
