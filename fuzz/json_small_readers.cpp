// The small JSON readers the panels call on values from outside (settings files, spelling results,
// tool-action parameters), over any parsed JSON text: each answers or gives nothing, and what it
// answers is what the value holds.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string_view>

#include "base/json_text.hpp"
#include "ui/toolkit/json_fields.hpp"

using namespace qv;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto parsed = base::parse_json_text(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!parsed) return 0;
  const nlohmann::json& v = *parsed;
  for (const char* key : {"a", "b", "at"})
    if (const auto pair = ui::json_number_pair(v, key)) {
      const nlohmann::json& e = v[key];
      if (!(e.is_array() && e.size() >= 2 && e[0].is_number() && e[1].is_number())) std::abort();
    }
  const nlohmann::json& list = v.is_object() && v.contains("at") ? v["at"] : v;
  size_t numbers = 0;
  if (list.is_array())
    for (const nlohmann::json& e : list) numbers += e.is_number() ? 1 : 0;
  if (ui::json_numbers_to_f64(list).size() != numbers) std::abort();
  if (const auto word = ui::first_suggestion(v))
    if (*word != v["suggestions"][0].get<std::string>()) std::abort();
  return 0;
}
