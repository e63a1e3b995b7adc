// Layer styles and notes over any bytes, chosen by the first byte: the object-based effects block
// (written back, it reads again to as many effects), the binary effects block, the annotations block
// (written back, it reads again to as many records), and the effect and placed-size readers over any
// descriptor.
#include "io/psd/effects.hpp"

#include <cstdlib>
#include <span>

#include "io/psd/annotations.hpp"
#include "io/psd/legacy_effects.hpp"
#include "io/psd/placed_size.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace qv::io;
  if (size < 1) return 0;
  const std::span<const uint8_t> payload(data + 1, size - 1);
  switch (data[0] % 4) {
    case 0: {
      const auto read = read_effects_block(payload);
      if (!read) break;
      const auto again = read_effects_block(write_layer_effects_block(read->enabled, read->items));
      if (!again || again->enabled != read->enabled || again->items.size() != read->items.size()) abort();
      break;
    }
    case 1:
      (void)read_legacy_effects_block(payload);
      break;
    case 2: {
      const auto entries = read_annotations(payload);
      if (!entries) break;
      std::vector<qv::doc::Note> notes;
      std::vector<RawAnnotation> raw;
      for (const AnnotationEntry& e : *entries) {
        if (const auto* n = std::get_if<qv::doc::Note>(&e)) notes.push_back(*n);
        if (const auto* r = std::get_if<RawAnnotation>(&e)) raw.push_back(*r);
      }
      const auto again = read_annotations(write_annotations_block(notes, raw));
      if (!again || again->size() != entries->size()) abort();
      break;
    }
    default: {
      const auto parsed = qv::psd::parse_versioned_descriptor(payload);
      if (!parsed) break;
      const qv::psd::Descriptor& d = parsed->value.descriptor;
      (void)placed_content_size(d);
      for (const EffectKind& kind : kEffectKindTable)
        if (!effect_from_descriptor(kind.single_key, d)) abort();
      break;
    }
  }
  return 0;
}
