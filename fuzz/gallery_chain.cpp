// Any JSON as a filter gallery request: the chain reads or names its fault, never crashes, holds at
// most 256 effects, and every effect's numbers are inside their declared ranges with finite colours.
// The commands' check of the same request answers without crashing, and a refusal says why.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <nlohmann/json.hpp>

#include "commands/filter/gallery_commands.hpp"

using namespace qv;

namespace {

void check(const algo::GalleryEffect& e) {
  if (e.kind >= algo::kGalleryEffectCount) std::abort();
  for (const base::SpecField& f : algo::gallery_param_specs(e.kind)) {
    const auto it = e.params.find(f.key);
    if (const auto* r = std::get_if<base::SpecRange>(&f.kind)) {
      if (it == e.params.end() || !(it->second >= std::min(r->lo, r->hi) && it->second <= std::max(r->lo, r->hi)))
        std::abort();
    } else if (const auto* c = std::get_if<base::SpecChoice>(&f.kind)) {
      if (it == e.params.end() || it->second < 0 || it->second >= static_cast<float>(c->choices.size()) ||
          it->second != std::floor(it->second))
        std::abort();
    }
  }
  for (const auto* colour : {&e.foreground, &e.background, &e.glow})
    for (float v : *colour)
      if (!std::isfinite(v)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const nlohmann::json params = nlohmann::json::parse(data, data + size, nullptr, false);
  if (params.is_discarded()) return 0;
  const auto chain = commands::parse_gallery_effects(params);
  if (chain) {
    if (chain->size() > 256) std::abort();
    for (const auto& e : *chain) check(e);
  } else if (chain.error().empty()) {
    std::abort();
  }
  for (const char* id : {"filter.filterGallery", "filter.gallery.glass"})
    if (const auto refused = commands::check_gallery_params(id, params); refused && refused->message.empty())
      std::abort();
  const auto spec = commands::gallery_filter_spec("filter.filterGallery", params);
  if (!spec) std::abort();
  for (const auto& e : std::get<algo::filters::FilterGallery>(spec->params).effects) check(e);
  if (const auto one = commands::gallery_filter_spec("filter.gallery.grain", params))
    for (const auto& e : std::get<algo::filters::FilterGallery>(one->params).effects) check(e);
  else
    std::abort();
  return 0;
}
