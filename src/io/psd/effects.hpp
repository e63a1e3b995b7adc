// Layer styles in their PSD form: the object-based effects blocks ("lfx2", "lfxs", "lmfx"), one
// descriptor object per effect, read into `doc::Effects` and written back from it. Reading never fails
// inside a readable block (what is missing or of another kind takes the default below); the writer is
// the exact counterpart, so an effect written and read again compares equal where the format holds it.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "doc/effects.hpp"
#include "doc/layer.hpp"
#include "psd/descriptor.hpp"

namespace qv::io {

// One row of the block's kind table: the order in which kinds are searched and written, the key of a
// single effect (also the class id of its object), the key of a list of several, and the `doc::Effect`
// alternative it holds.
struct EffectKind {
  std::string_view single_key;
  std::string_view list_key;  // empty: several effects of the kind cannot be stored
  std::size_t variant;
};
extern const std::array<EffectKind, doc::kEffectKindCount> kEffectKindTable;

// ---------------------------------------------------------------- reading

// Exact key first ("Mltp", "linearBurn", ...), then the long names of the classic modes ("multiply").
std::optional<color::BlendMode> blend_mode_from_key(std::string_view key);

// "enab" (true when absent), "Md  " (the default when absent or unknown), "Opct" / 100.
doc::FxCommon read_effect_common(const psd::Descriptor& d, color::BlendMode blend, float opacity);

// Linear unless the object under `key` holds points other than exactly (0, 0) and (255, 255).
doc::Contour read_contour(const psd::Descriptor& d, std::string_view key);

// The gradient of a glow, stroke or gradient overlay; uneven midpoints, smoothness and interpolation
// in another space are baked into plain stops. Without a "Grad" object: black to white.
vector::Gradient read_fx_gradient(const psd::Descriptor& d);

// Nothing for a key that is not a single key of the kind table.
std::optional<doc::Effect> effect_from_descriptor(std::string_view key, const psd::Descriptor& d);

// Nothing for a block under 4 bytes or whose descriptor cannot be read. A kind's list is taken when
// its list key holds one, else its single object; effects come in table order, then file order. A
// number that is not finite takes its default; `refused`, when given, gets the name of every effect
// that lost one (doc::effect_kind_name), once per effect.
std::optional<doc::EffectsImportState> read_effects_block(std::span<const uint8_t> block,
                                                          std::vector<std::string>* refused = nullptr);

// ---------------------------------------------------------------- writing

// Four-byte keys as character ids, longer ones ("blendSubtraction") as text ids.
psd::DescValue blend_mode_enum(color::BlendMode mode);

// "enab", "present", "showInDialog", "Md  ", "Opct" in that order.
psd::Descriptor append_effect_common(psd::Descriptor d, const doc::FxCommon& common);

// "ShpC" with the name ("Linear" for the linear contour) and the points scaled to 0..255.
psd::Descriptor contour_to_descriptor(const doc::Contour& contour);

// "Grad", "Angl", "Type", "Rvrs", "Algn", "Scl ", "Ofst" in that order.
psd::Descriptor append_fx_gradient(psd::Descriptor d, const vector::Gradient& gradient);

// The effect's object and the kind table row it belongs to.
struct EffectDescriptor {
  const EffectKind* kind;
  psd::Descriptor descriptor;
};
EffectDescriptor effect_to_descriptor(const doc::Effect& effect);

// Effects version 0, then the versioned descriptor (16): "Scl ", "masterFXSwitch", then per kind row
// one object, a list of all of them where the row has a list key, or else the first only; for each kind
// whose later items were so left out, `dropped` gets the note that says so ("only the first of its 2
// Inner Glow effects is written: …").
std::vector<uint8_t> write_layer_effects_block(bool enabled, std::span<const doc::Effect> items,
                                               std::vector<std::string>* dropped = nullptr);

// ---------------------------------------------------------------- kept blocks

enum class KeptEffects : uint8_t { Unchanged, Changed, NoUsableData };

// Whether the layer's kept "lmfx" block (else its kept effects block) still reads back to its current
// effects: the master switch equal and the lists equal element by element (a NaN never matches).
KeptEffects effects_unchanged(const doc::Layer& layer);

}  // namespace qv::io
