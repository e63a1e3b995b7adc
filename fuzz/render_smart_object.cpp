// Smart objects rendered from random records: contents built by our own bundle writer from random
// pixels (and, by the first byte's choice, with random bytes of the bundle overwritten), a random
// placement (non-finite and huge numbers included), filter stack, filter mask and stack mode, in an
// owning document of a random mode. Never a crash; a render either fails with a message or gives
// pixels of the owner's layer format, the same pixels when run again (from the contents cache), and
// the contents are never bigger than 48 x 48 pixels, so memory stays small whatever the input.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <nlohmann/json.hpp>
#include <span>
#include <vector>

#include "commands/catalogue.hpp"
#include "doc/document.hpp"
#include "edit/smart/object.hpp"
#include "raster/surface.hpp"

using namespace qv;

namespace {

struct Reader {
  std::span<const uint8_t> in;
  size_t at = 0;
  uint8_t byte() { return at < in.size() ? in[at++] : 0; }
  double number() {
    switch (byte() % 8) {
      case 0: return std::numeric_limits<double>::quiet_NaN();
      case 1: return std::numeric_limits<double>::infinity();
      case 2: return 1e12;
      default: return (static_cast<int>(byte()) - 128) / 16.0;
    }
  }
  std::span<const uint8_t> rest() { return in.subspan(std::min(at, in.size())); }
};

constexpr raster::ColorMode kModes[] = {raster::ColorMode::Rgb, raster::ColorMode::Grayscale,
                                        raster::ColorMode::Lab, raster::ColorMode::Indexed,
                                        raster::ColorMode::Bitmap};
constexpr raster::SampleType kDepths[] = {raster::SampleType::U8, raster::SampleType::U16, raster::SampleType::F32};
constexpr const char* kFilters[] = {"filter.blur.gaussianBlur", "filter.noise.median", "psd.unsupportedFilter",
                                    "filter.stylize.emboss", "image.adjustments.invert", "plugin.run"};

doc::Document contents_document(Reader& r) {
  const uint32_t w = 1 + r.byte() % 48, h = 1 + r.byte() % 48;
  doc::Document d = doc::new_document("C", w, h, kModes[r.byte() % 3], kDepths[r.byte() % 3]);
  const size_t layers = 1 + r.byte() % 3;
  for (size_t l = 0; l < layers; ++l) {
    raster::Surface s = raster::new_surface(doc::layer_pixel_format(d));
    const size_t spp = raster::samples_per_pixel(s.format);
    std::vector<float> px(spp);
    for (size_t i = 0; i < 4 && r.at < r.in.size(); ++i) {
      for (float& v : px) v = r.byte() / 255.0f;
      const int32_t x = r.byte() % 64 - 8, y = r.byte() % 64 - 8, ww = r.byte() % 24, hh = r.byte() % 24;
      for (int32_t yy = y; yy < y + hh; ++yy)
        for (int32_t xx = x; xx < x + ww; ++xx) raster::write_pixel(s, xx, yy, px);
    }
    doc::Layer layer = doc::new_layer("L", std::move(s));
    layer.visible = r.byte() % 5 != 0;
    d.layers.push_back(std::move(layer));
  }
  return d;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool filters_ready = [] {
    (void)commands::new_full_engine();  // installs the smart-filter runner
    return true;
  }();
  (void)filters_ready;
  Reader r{{data, size}};
  const uint8_t flags = r.byte();
  auto bytes = edit::encode_smart_contents(contents_document(r));
  if (!bytes) abort();  // our own writer refuses nothing it made
  if (flags & 1) {
    // Random bytes over the bundle: its readers must refuse or read within their limits.
    const std::span<const uint8_t> rest = r.rest();
    for (size_t i = 0; i + 2 < rest.size() && i < 96; i += 3)
      (*bytes)[(rest[i] << 8 | rest[i + 1]) % bytes->size()] = rest[i + 2];
  }

  doc::SmartObject smart;
  static const char* kNames[] = {"c.qvdoc", "c.png", "c.psd", "c"};
  smart.source = doc::SmartSource::Embedded{kNames[(flags >> 1) % 4],
                                            std::make_shared<const std::vector<uint8_t>>(std::move(*bytes))};
  if (flags & 8)
    smart.transform = {{r.number(), r.number(), r.number(), r.number(), r.number() * 4, r.number() * 4}};
  else
    smart.transform = geom::Affine::translate(static_cast<int>(r.byte()) - 128, static_cast<int>(r.byte()) - 128);
  if (flags & 16) smart.stack_mode = static_cast<doc::StackMode>(r.byte() % 11);
  smart.filters_enabled = flags & 32;
  for (size_t n = r.byte() % 3; n > 0; --n) {
    doc::SmartFilter f;
    f.command = kFilters[r.byte() % std::size(kFilters)];
    // A legal radius of up to 1000 pixels makes one blur of even these small contents take minutes
    // under the sanitizers; the filters' own ranges are their tests' business, so radii stay small here.
    const uint8_t radius = r.byte();
    f.params = base::JsonValue(nlohmann::json{
        {"radius", radius % 8 == 0 ? std::numeric_limits<double>::quiet_NaN() : (radius % 64) / 4.0},
        {"amount", r.number()}});
    f.blend = static_cast<color::BlendMode>(r.byte() % 28);
    f.opacity = static_cast<float>(r.number());
    f.visible = r.byte() % 4 != 0;
    smart.smart_filters.push_back(std::move(f));
  }
  if (flags & 64) {
    smart.filter_mask = doc::Mask{};
    const std::vector<float> v{r.byte() / 255.0f};
    for (int i = 0; i < 16; ++i) raster::write_pixel(smart.filter_mask->surface, r.byte() % 64, r.byte() % 64, v);
  }

  doc::Document owner = doc::new_document("O", 64, 64, kModes[r.byte() % std::size(kModes)], kDepths[r.byte() % 3]);
  const auto first = edit::render_smart_object(owner, smart);
  const auto second = edit::render_smart_object(owner, smart);
  if (first.has_value() != second.has_value()) abort();
  if (!first) {
    if (first.error().text().empty()) abort();
    return 0;
  }
  if (!*first || !*second) abort();  // embedded contents always resolve
  if ((*first)->format != doc::layer_pixel_format(owner) || **first != **second) abort();
  return 0;
}
