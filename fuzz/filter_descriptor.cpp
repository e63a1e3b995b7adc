// Filter descriptors over any parsed filter: the parameters a fuzzed command id and JSON value parse to,
// and every kind's defaults with a gallery entry and lists drawn from the input. Each descriptor dumps
// to text that parses back to the same value, and holds exactly the members of its kind.
#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <utility>

#include "algo/gallery_effects.hpp"
#include "commands/filter/filter_params.hpp"

using namespace qv;
using nlohmann::json;

namespace {

std::set<std::string> keys(const json& o) {
  std::set<std::string> out;
  for (auto it = o.begin(); it != o.end(); ++it) out.insert(it.key());
  return out;
}

algo::FilterSpec default_spec(size_t kind) { return algo::default_filter_spec(static_cast<algo::FilterKind>(kind)); }

void check(const algo::FilterSpec& spec) {
  const json d = commands::filter_spec_to_json(spec);
  if (!d.is_object() || !d.contains("filter")) __builtin_trap();
  const json back = json::parse(d.dump(), nullptr, false);
  if (back.is_discarded() || back != d) __builtin_trap();
  if (keys(d) != keys(commands::filter_spec_to_json(default_spec(spec.params.index())))) __builtin_trap();
}

float f32_at(const uint8_t* data, size_t size, size_t i) {
  uint32_t bits = 0;
  for (size_t b = 0; b < 4; ++b) bits = bits << 8 | (i + b < size ? data[i + b] : 0);
  float f;
  __builtin_memcpy(&f, &bits, sizeof f);
  return f;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  // Every kind's defaults, then lists and a gallery entry whose numbers are any f32 bit pattern.
  const size_t kind = data[0] % algo::kFilterKindCount;
  check(default_spec(kind));
  algo::filters::FilterGallery gallery;
  algo::GalleryEffect entry;
  entry.kind = static_cast<uint8_t>(data[0] % algo::kGalleryEffectCount);
  for (size_t i = 1; i + 4 <= size && i < 64; i += 4) entry.params["p" + std::to_string(i)] = f32_at(data, size, i);
  entry.glow[0] = f32_at(data, size, 1);
  gallery.effects = {entry, entry};
  check({gallery});
  algo::filters::Shear shear;
  shear.points.clear();
  for (size_t i = 1; i + 8 <= size && i < 64; i += 8) shear.points.push_back({f32_at(data, size, i), f32_at(data, size, i + 4)});
  check({shear});
  algo::filters::GaussianBlur blur{f32_at(data, size, 1)};
  check({blur});

  // A command id and its parameters: {"id": "...", "params": ...}.
  const json v = json::parse(data + 1, data + size, nullptr, false);
  if (v.is_discarded() || !v.is_object()) return 0;
  const auto id = v.find("id");
  if (id == v.end() || !id->is_string()) return 0;
  const auto params = v.find("params");
  if (auto spec = commands::parse_filter_spec(id->get<std::string>(), params == v.end() ? json() : *params)) check(*spec);
  return 0;
}
