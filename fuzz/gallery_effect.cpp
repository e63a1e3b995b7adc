// One gallery effect named and parameterised by the fuzzer's bytes over a 16 x 16 RGBA tile of fuzzer
// samples (NaN and infinities included): the stored parameters stay inside their declared ranges, the
// result has exactly the tile's length, colours lie in 0..1 and every alpha comes back unchanged.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "algo/gallery_render.hpp"
#include "base/fault.hpp"

namespace {

using namespace qv;

// Draws an effect and its settings from the input, checks what the setters stored, then renders
// the effect over part of a tile and checks the result. The reader hands out names, numbers and
// samples in sequence, and a spent input gives zeros and empty texts. Setting comes before
// checking, and checking before rendering, so a bad stored value is reported apart from a bad
// pixel.
struct Bytes {
  const uint8_t* data;
  size_t size;
  size_t at = 0;
  uint8_t u8() { return at < size ? data[at++] : 0; }
  float f32() {
    float v = 0;
    if (at + 4 <= size) std::memcpy(&v, data + at, 4);
    at += 4;
    return v;
  }
  std::string text(size_t n) {
    std::string s;
    for (size_t i = 0; i < n && at < size; ++i) s.push_back(static_cast<char>(data[at++]));
    return s;
  }
};

void check(bool ok, const char* what) {
  if (!ok) base::raise_fault(std::string("gallery_effect: ") + what);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Bytes b{data, size};
  const std::string name = b.text(b.u8() % 40);
  const auto named = algo::gallery_effect_from_name(name);
  // An unknown name costs one more byte to pick the effect, so inputs that spell no name still
  // reach one.
  const size_t kind = named ? *named : b.u8() % algo::kGalleryEffectCount;
  if (!algo::gallery_effect_available(kind)) return 0;
  algo::GalleryEffect effect = algo::gallery_effect_defaults(kind);
  const std::vector<base::SpecField> specs = algo::gallery_param_specs(kind);
  for (const base::SpecField& f : specs) {
    // The low bit picks the setter whatever the field's kind, so a range can be given text and a
    // choice a raw number; the stored value must stay valid either way.
    if (b.u8() & 1) algo::set_gallery_param_number(effect, f.key, b.f32());
    else algo::set_gallery_param_choice(effect, f.key, b.text(b.u8() % 12));
  }
  // This key may match no declared parameter; the loop below then shows that the declared ones are
  // still in range.
  algo::set_gallery_param_number(effect, b.text(b.u8() % 12), b.f32());
  for (const base::SpecField& f : specs) {
    const float v = algo::effect_param(effect, f.key);
    // A stored NaN fails too, since both comparisons are false.
    if (const auto* r = std::get_if<base::SpecRange>(&f.kind)) check(v >= r->lo && v <= r->hi, "range");
    if (const auto* c = std::get_if<base::SpecChoice>(&f.kind))
      check(v >= 0 && v < static_cast<float>(c->choices.size()) && v == std::floor(v), "choice");
  }
  for (float& c : effect.background) c = b.f32();

  constexpr uint32_t kChannels = 4;
  algo::SourceRegion tile{{}, {-3, 5, 13, 21}, kChannels};
  tile.samples.resize(16 * 16 * kChannels);
  for (float& v : tile.samples) v = b.f32();
  // This 9 x 12 target lies inside the tile but starts at neither its corner nor the origin, so
  // mixed-up coordinates show as wrong alpha.
  const geom::Rect target{0, 8, 9, 20};
  const algo::FilterContext ctx{tile.rect, raster::ColorMode::Rgb, true};
  const std::vector<algo::GalleryEffect> chain{effect};
  const std::vector<float> out = algo::render_gallery(chain, tile, target, ctx);
  check(out.size() == target.area() * kChannels, "length");
  for (size_t i = 0; i < out.size(); i += kChannels) {
    for (size_t c = 0; c < 3; ++c) check(out[i + c] >= 0.0f && out[i + c] <= 1.0f, "colour clamp");
    const size_t p = i / kChannels;
    // The 9 is the target's width: pixel 20 is x = 2, y = 8 + 2 = 10.
    const int32_t x = target.x0 + static_cast<int32_t>(p % 9), y = target.y0 + static_cast<int32_t>(p / 9);
    const float a = tile.px(x, y)[kChannels - 1];
    // Bytes are compared because alpha may be NaN, which never equals itself.
    check(std::memcmp(&a, &out[i + 3], sizeof a) == 0, "alpha");
  }
  return 0;
}
