// The small JSON readers from parsed outside text: a pair is two numbers of the value's array, the
// numbers of a list are never more than its elements, a suggestion is the list's first text.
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
  if (const auto pair = ui::json_number_pair(v, "a")) {
    const nlohmann::json& a = v["a"];
    if (!a.is_array() || a.size() < 2 || !a[0].is_number() || !a[1].is_number()) std::abort();
  }
  const std::vector<double> numbers = ui::json_numbers_to_f64(v);
  if (numbers.size() > (v.is_array() ? v.size() : 0)) std::abort();
  if (v.is_object() && v.contains("list")) (void)ui::json_numbers_to_f64(v["list"]);
  if (const auto word = ui::first_suggestion(v))
    if (!v.is_object() || !v["suggestions"].is_array() || v["suggestions"].front() != *word) std::abort();
  return 0;
}
