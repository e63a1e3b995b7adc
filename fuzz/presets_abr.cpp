// Brush files over any bytes: the reader and the mapping to presets. What reads holds only samples of
// their stated size; every preset's tip is a valid tile no larger than the tip limit.
#include <cstdlib>
#include <span>

#include "presets/abr_import.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace qv;
  const std::span<const uint8_t> bytes(data, size);
  // A small budget keeps each input's decoding quick; the limit's logic is the same.
  auto file = presets::read_abr(bytes, uint64_t{1} << 24);
  if (!file) return 0;
  const auto check = [](const presets::AbrSample& s) {
    if (s.width < 1 || s.height < 1 || s.width > presets::MAX_EDGE || s.height > presets::MAX_EDGE) abort();
    if (s.pixels.size() != uint64_t{s.width} * s.height * (s.depth / 8)) abort();
  };
  for (const auto& b : file->brushes)
    if (const auto* s = std::get_if<presets::AbrSample>(&b.shape)) check(*s);
  for (const auto& t : file->tips) check(t);
  auto mapped = presets::abr_presets_from_file(*file, "fuzz", nullptr, nullptr);
  if (!mapped) abort();  // nothing cancels
  for (const auto& p : mapped->presets) {
    const auto& tip = p.brush.tip.sampled;
    if (tip &&
        (!tip->valid() || tip->width > presets::kMaxAbrTipEdge || tip->height > presets::kMaxAbrTipEdge))
      abort();
    const auto& texture = p.brush.texture.pattern.tile;
    if (texture && (!texture->valid() || texture->width > presets::kMaxAbrTextureEdge)) abort();
  }
  return 0;
}
