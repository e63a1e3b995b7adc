// Any filter id (the first byte picks one of the catalogue's, or the bytes up to a newline are the id)
// with any JSON: a catalogue id always parses; list fields hold 1..256 elements, paths at most 1024
// points, the Tiles count 1..99, the custom kernel at most 25 weights within -999..999; the JSON form
// serialises.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>

#include "commands/filter/extended_params.hpp"
#include "commands/filter/filter_params.hpp"
#include "commands/filter/registrar.hpp"

using namespace qv;
using nlohmann::json;

namespace {

template <class List>
void check_list(const List& list) {
  if (list.empty() || list.size() > commands::kMaxListElements) std::abort();
}

void check(const algo::FilterSpec& spec) {
  namespace f = algo::filters;
  if (const auto* t = std::get_if<f::Tiles>(&spec.params); t && (t->count < 1 || t->count > 99)) std::abort();
  if (const auto* c = std::get_if<f::Custom>(&spec.params)) {
    if (c->weights.size() > 25) std::abort();
    for (float w : c->weights)
      if (!(w >= -999 && w <= 999)) std::abort();
  }
  if (const auto* s = std::get_if<f::Shear>(&spec.params)) check_list(s->points);
  if (const auto* l = std::get_if<f::LightingEffects>(&spec.params)) check_list(l->lighting.lights);
  if (const auto* p = std::get_if<f::IrisBlur>(&spec.params)) check_list(p->pins);
  if (const auto* p = std::get_if<f::FieldBlur>(&spec.params)) check_list(p->pins);
  if (const auto* p = std::get_if<f::SpinBlur>(&spec.params)) check_list(p->pins);
  if (const auto* p = std::get_if<f::PathBlur>(&spec.params)) {
    check_list(p->paths);
    for (const auto& path : p->paths)
      if (path.points.empty() || path.points.size() > commands::kMaxPathPoints) std::abort();
  }
  (void)commands::filter_spec_to_json(spec).dump(-1, ' ', false, json::error_handler_t::strict);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  static const std::vector<engine::CommandSpec> kRows = [] {
    std::vector<engine::CommandSpec> rows = commands::filter_command_specs();
    for (auto& r : commands::filter_extra_command_specs()) rows.push_back(std::move(r));
    return rows;
  }();
  std::string id;
  size_t rest = 1;
  if (data[0] < 0xF0) {
    id = kRows[data[0] % kRows.size()].id;
  } else {
    while (rest < size && data[rest] != '\n') ++rest;
    id.assign(reinterpret_cast<const char*>(data + 1), rest - 1);
    if (rest < size) ++rest;
  }
  const json params = json::parse(data + rest, data + size, nullptr, false);
  const auto spec = commands::parse_filter_spec(id, params.is_discarded() ? json() : params);
  if (data[0] < 0xF0 && id != "filter.lastFilter" && !spec) std::abort();
  if (spec) check(*spec);
  return 0;
}
