// The proof each document is shown through: looked up by document id in the engine, created with the
// default proof the first time a proof command touches the document; the 32-bit preview options kept
// the same way; and the colour lookup table through which the display shows both.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "base/expected.hpp"
#include "cms/gamut.hpp"
#include "engine/command_error.hpp"
#include "engine/engine.hpp"
#include "prefs/color_settings.hpp"

namespace qv::edit {

// The document's record for changing; the default proof (threshold 4, both views off) is stored first
// when the document has none.
prefs::ProofSetup& proof_setup_entry(engine::Engine& engine, uint64_t document_id);
// A copy of the document's record, or the default proof when it has none; stores nothing.
prefs::ProofSetup proof_setup_for_document(const engine::Engine& engine, uint64_t document_id);

// The stored 32-bit preview of a document of 32-bit float samples when it changes what is shown
// (ExposureGamma with exposure other than 0 or gamma other than 1); none otherwise.
std::optional<prefs::ThirtyTwoBitPreview> thirty_two_bit_preview_for_document(const engine::Engine& engine,
                                                                              const doc::Document& document);

// A three-dimensional table from display colour to monitor colour: `size` nodes per axis and size³
// entries of R, G, B, A (A always 1), red varying fastest, blue slowest: the colour engine's display
// table, so the display packs and samples it as it does every other.
using ProofDisplayLut = cms::DisplayLut;

// The table the display shows the document through: the active proof preset (working plates, CMY
// plates, Legacy Macintosh RGB, colour-blindness simulations) and, with `include_32bit`, the 32-bit
// exposure and gamma. None when neither applies (a custom profile proof is the display transform's
// own job). `grid` below 2 counts as 2. Transforms that cannot be built fail with "colour management:
// {error}"; a plate preview through a proof profile that is not four-colour CMYK fails with "plate
// previews need a CMYK proof profile".
base::expected<std::optional<ProofDisplayLut>, engine::CommandError> build_proof_display_lut(
    const engine::Engine& engine, const doc::Document& document, uint32_t grid, bool include_32bit);

// The display's request (the canvas asks with 33 nodes): build_proof_display_lut with the 32-bit preview.
base::expected<std::optional<ProofDisplayLut>, engine::CommandError> document_proof_lut(
    const engine::Engine& engine, const doc::Document& document, uint32_t grid = 33);

// Everything that decides how the display shows a document, as one number: the conversion from the
// profile its composite is drawn in to the monitor profile, the proof setup while Proof Colors or
// Gamut Warning is on, and the active 32-bit preview. The display rebuilds its table only when it
// changes; a proof setup with both views off, a missing one and a missing or inactive preview all
// give the same number.
uint64_t display_transform_fingerprint(const engine::Engine& engine, const doc::Document& document);

// The display's table as the renderers upload it: size³ cells of R, G, B, A bytes, red fastest. The
// colour is what the screen shows for the composite's colour at the cell; the alpha byte is 255 where
// the gamut warning marks the colour (0 elsewhere; 255 everywhere on a plain conversion without
// proofing, where nothing reads it).
struct DisplayLutBytes {
  uint32_t size = 0;
  std::vector<uint8_t> rgba;
};
// None when the composite is shown unchanged (no proof, no warning, and the document's display
// conversion keeps no pipeline); a size below 3 builds 2 per side. Proof Colors, Gamut Warning and, with
// `include_preview`, the 32-bit preview take the proofing path: a preset's simulation, else the
// soft proof through the proof profile (the plain conversion when only the warning is on; both from
// the engine's proof-transform cache), with the
// gamut warning's marks from the round trip through the proof profile against its threshold.
// Failures are "colour management: {error}" or the simulation's own error; nothing is half built.
base::expected<std::optional<DisplayLutBytes>, engine::CommandError> build_display_lut(const engine::Engine& engine,
                                                                                       const doc::Document& document,
                                                                                       uint32_t size,
                                                                                       bool include_preview);

// Which pixels of the document's composite leave the proof profile's gamut: one byte a pixel over the
// whole document (255 marked, 0 not), and how many are marked. A pixel is marked when its colour, sent
// through the proof setup's profile and back (relative colorimetric, no compensation), lands strictly
// farther than `threshold` (ΔE) from where it started; transparent pixels are never measured.
struct GamutMask {
  std::vector<uint8_t> mask;
  uint64_t count = 0;
};
base::expected<GamutMask, engine::CommandError> out_of_gamut_mask(const doc::Document& document,
                                                                  const prefs::ProofSetup& setup, float threshold);
// The same count without the mask, for callers that only report it.
base::expected<uint64_t, engine::CommandError> count_out_of_gamut(const doc::Document& document,
                                                                  const prefs::ProofSetup& setup, float threshold);

// The dichromat simulation in display sRGB (values 0..1, sRGB-encoded in and out): protanopia when
// `protanopia`, else deuteranopia.
std::array<float, 3> simulate_color_blindness(std::array<float, 3> rgb, bool protanopia);

}  // namespace qv::edit
