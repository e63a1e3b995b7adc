// Colours held in action descriptors, and the small value lookups the descriptor mappings share.
#pragma once

#include <optional>
#include <span>

#include "color/color.hpp"
#include "psd/descriptor.hpp"

namespace qv::io {

// A "doub", a "UntF" (whatever its unit) or a "long" widened; nothing for any other kind or no value,
// and nothing for a NaN, an infinity or a magnitude no 32-bit float holds: the model keeps finite
// floats (a document that holds another can never be saved), so such a value takes the reader's
// default, as a missing one does, and is counted by the open RefusedNumbers scope of the thread.
std::optional<double> desc_value_number(const psd::DescValue* value);

// Counts the numbers refused as not finite (by desc_value_number and note_refused_number) on this
// thread while it lives, so that a reader can say which layer and effect lost a value. Scopes nest;
// the innermost counts.
class RefusedNumbers {
 public:
  RefusedNumbers();
  ~RefusedNumbers();
  RefusedNumbers(const RefusedNumbers&) = delete;
  RefusedNumbers& operator=(const RefusedNumbers&) = delete;
  size_t count() const { return count_; }

 private:
  friend void note_refused_number();
  RefusedNumbers* outer_;
  size_t count_ = 0;
};
void note_refused_number();

// `v` when it is a finite 32-bit float, else `fallback`, counted as refused.
float finite_or(float v, float fallback);
// The descriptor of an "Objc" or "GlbO" value; null for any other kind or no value.
const psd::Descriptor* desc_value_object(const psd::DescValue* value);

// A colour object by its class id ("RGBC" with float or 0..255 components, "CMYC", "LbCl", "Grsc");
// an object of another class is read by its RGB items when it has them. Nothing when a component the
// chosen reading needs is missing or not a number. Alpha is 1.
std::optional<color::Color> color_from_descriptor(const psd::Descriptor& d);

// The colour object of a colour: grey, CMYK and Lab in their own classes, every other mode as display
// RGB in "RGBC" on the 0..255 scale.
psd::Descriptor color_to_descriptor(const color::Color& c);

// The "masterFXSwitch" flag of a layer-effects block (version, then a versioned descriptor). Whatever
// cannot be read counts as switched on, so that effects are never lost to a damaged block.
bool effects_master_switch(std::span<const uint8_t> block);

}  // namespace qv::io
