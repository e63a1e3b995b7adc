// One source pixel over one backdrop pixel: the compositor's per-pixel blend with its edge cases, the
// gamma-adjusted variant used for type layers, and the per-thread Lab-mixing flag.
//
// Pixels are straight-alpha display RGBA. The functions are pure apart from reading the calling
// thread's lab_document_flag.
#pragma once

#include <array>
#include <cstdint>

#include "color/blend.hpp"
#include "color/color.hpp"

namespace qv::compose {

using color::BlendMode;
using color::Rgba;
using Rgb = std::array<float, 3>;

// A backdrop within this distance of 0 or 1 counts as exactly 0 or 1 in ColorBurn, ColorDodge and
// HardMix: composited values that should be 1 come out a rounding step below it.
inline constexpr float kBlendEdge = 1e-4f;

// The blend function B(Cb, Cs) with the edge rules above; blend_rgb for every other mode.
Rgb blend_with_edge(BlendMode mode, const Rgb& backdrop, const Rgb& source);

// Source-over with blending at `opacity`. Normal mixes in CIE Lab while the thread's
// lab_document_flag is set and both the result and the backdrop have alpha.
Rgba composite(BlendMode mode, const Rgba& backdrop, const Rgba& source, float opacity);

// As composite, with the three colour terms mixed in sRGB linear light raised to 1 / gamma. A gamma of
// exactly 1 is composite (Lab mixing included); any other gamma never mixes in Lab.
Rgba composite_gamma(BlendMode mode, const Rgba& backdrop, const Rgba& source, float opacity, float gamma);

// composite_gamma over a run of pixels of one mode and gamma, its results bit for bit: the encodings of
// the last backdrop and source colours (and of their blend) are kept, so a run of one ink over one
// ground (type over a page) encodes its colours once instead of at every pixel.
class GammaComposite {
 public:
  GammaComposite(BlendMode mode, float gamma) : mode_(mode), gamma_(gamma) {}
  Rgba operator()(const Rgba& backdrop, const Rgba& source, float opacity);

 private:
  BlendMode mode_;
  float gamma_;
  bool kept_ = false;
  Rgb backdrop_{}, source_{};                 // the colours last encoded
  Rgb backdrop_enc_{}, source_enc_{}, blend_enc_{};
  // The last mixed value of each channel and its decoding: inside a glyph every pixel mixes the same
  // value, which then costs no power functions. The bits of a NaN never compare as kept.
  std::array<uint32_t, 3> mixed_bits_{0x7fc00001u, 0x7fc00001u, 0x7fc00001u};
  Rgb decoded_{};
};

// The calling thread's Lab-mixing flag (false when a thread starts).
bool lab_document_flag() noexcept;

// Sets the calling thread's flag for its lifetime and puts the previous value back when it ends, also
// while an exception unwinds. A pool worker that steals another tile while inside a Lab tile therefore
// gets its own value back when that tile is done.
class LabDocumentScope {
 public:
  explicit LabDocumentScope(bool value) noexcept;
  ~LabDocumentScope();
  LabDocumentScope(const LabDocumentScope&) = delete;
  LabDocumentScope& operator=(const LabDocumentScope&) = delete;

 private:
  bool previous_;
};

// Gamma with which type layers are blended (the colour setting blendTextGamma): limited to 1..2.2,
// 1.45 for a value that is not finite. Process-wide.
inline constexpr float kDefaultTextGamma = 1.45f;
float text_gamma() noexcept;
void set_text_gamma(float gamma) noexcept;

}  // namespace qv::compose
