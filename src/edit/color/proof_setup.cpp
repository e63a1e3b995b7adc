// Per-document proof records, the 32-bit preview options and the display lookup table built from them.
#include "edit/color/proof_setup.hpp"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/parallel_reduce.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <functional>
#include <span>

#include "base/hash.hpp"
#include "base/memory.hpp"
#include "base/numeric.hpp"
#include "cms/builtin.hpp"
#include "cms/pipeline.hpp"
#include "cms/error.hpp"
#include "cms/transform.hpp"
#include "compose/composite.hpp"
#include "edit/color/display_state.hpp"
#include "edit/color/profile_convert.hpp"

namespace qv::edit {

using engine::CommandError;

// Finds the document's proof record or inserts the default one, and returns a reference into the
// engine's map, so what the caller writes there is what later lookups by the same id read. Calling
// it just to look would leave a record behind, and build_proof_display_lut tests for a record's
// presence; readers go through proof_setup_for_document instead.
prefs::ProofSetup& proof_setup_entry(engine::Engine& engine, uint64_t document_id) {
  auto it = engine.proof_setups.find(document_id);
  if (it == engine.proof_setups.end()) it = engine.proof_setups.emplace(document_id, prefs::default_proof_setup()).first;
  return it->second;
}

prefs::ProofSetup proof_setup_for_document(const engine::Engine& engine, uint64_t document_id) {
  const auto it = engine.proof_setups.find(document_id);
  // Without a record nothing is proofed, which is all the canvas and the menus ask every frame: the
  // default's profile waits for the first proof command to make the record.
  return it != engine.proof_setups.end() ? it->second : prefs::default_proof_setup(false);
}

// Gives the preview only when it would change the picture, so an empty result lets callers skip
// the 32-bit step. The document must be F32, have a stored record and use the exposure-and-gamma
// method.
std::optional<prefs::ThirtyTwoBitPreview> thirty_two_bit_preview_for_document(const engine::Engine& engine,
                                                                              const doc::Document& document) {
  if (document.depth != raster::SampleType::F32) return std::nullopt;
  const auto it = engine.thirty_two_bit_previews.find(document.id);
  if (it == engine.thirty_two_bit_previews.end()) return std::nullopt;
  const prefs::ThirtyTwoBitPreview& p = it->second;
  if (p.method != prefs::ThirtyTwoBitMethod::ExposureGamma) return std::nullopt;
  // Exposure 0 multiplies by 2^0 = 1 and gamma 1 raises to the power 1, so this pair is the
  // identity and counts as no preview.
  if (p.exposure == 0.0f && p.gamma == 1.0f) return std::nullopt;
  return p;
}

namespace {

float srgb_decode(float x) { return x <= 0.04045f ? x / 12.92f : std::pow((x + 0.055f) / 1.055f, 2.4f); }
// The exponent is 1/2.4, and the two branches meet near 0.0031308 * 12.92 = 0.04045, the threshold
// srgb_decode uses.
float srgb_encode(float x) { return x <= 0.0031308f ? 12.92f * x : 1.055f * std::pow(x, 0.41666666f) - 0.055f; }

using Rgb = std::array<float, 3>;

// One colour through a transform's exact pipeline (the table is sampled once, so its nodes need not
// go through a resampled fast path); a one-channel result is grey for all three.
std::array<float, 16> eval_color_pipeline(const cms::Transform& t, std::span<const float> in) {
  // Zero-filled, so channels the pipeline does not write read as 0. Sixteen slots leave room for
  // outputs with more channels than the three or four the callers here read.
  std::array<float, 16> out{};
  cms::eval_pipeline(t.pipeline, in, out);
  return out;
}
Rgb eval_to_rgb(const cms::Transform& t, std::span<const float> in) {
  const std::array<float, 16> out = eval_color_pipeline(t, in);
  if (t.outputs == 1) return {out[0], out[0], out[0]};
  return {out[0], out[1], out[2]};
}

CommandError color_management(const cms::IccError& e) { return CommandError::failed("colour management: " + e.display()); }

// Builds a transform from a packed option word and turns a colour-engine error into a command
// error, so callers can hand the failure straight back.
base::expected<cms::TransformRef, CommandError> transform(const cms::Profile& from, const cms::Profile& to,
                                                          uint32_t word) {
  auto t = cms::create_transform(from, to, cms::TransformOptions::from_word(word));
  if (!t) return base::unexpected(color_management(t.error()));
  return std::move(*t);
}

// The relative colorimetric, compensated flags of every stage transform that names no others.
constexpr uint32_t kStageFlags = 0x10101;

// Rows composited at a time by the gamut count. A larger band needs proportionally more memory,
// and the shortfall check in mark_out_of_gamut is sized from the same constant.
constexpr uint32_t kGamutBand = 256;

// Accepts CMYK proper and generic four-colour spaces. The plate previews read four ink values and
// feed four back, so a profile with another channel count must be turned away before they run.
bool is_four_colour_cmyk(const cms::Profile& p) {
  return p.color_space.kind == cms::IccColorSpace::Kind::Cmyk ||
         (p.color_space.kind == cms::IccColorSpace::Kind::Color && p.color_space.colors == 4);
}

}  // namespace

// Decodes sRGB to linear light, moves to cone responses L, M and S, replaces the response of the
// missing cone with a mix of the other two, and goes back to encoded sRGB. Input and output are
// both sRGB-encoded, which is why the proof stage converts to sRGB before it and from sRGB after
// it.
Rgb simulate_color_blindness(Rgb rgb, bool protanopia) {
  float c[3];
  // Squeezes linear 0..1 into 0.003974..0.996026 before the matrix, and nothing later undoes it.
  // Neutral greys stay neutral, but black comes out at linear 0.003974, about 0.050 once encoded.
  for (int k = 0; k < 3; ++k) c[k] = 0.992052f * srgb_decode(rgb[k]) + 0.003974f;
  float L = 17.8824f * c[0] + 43.5161f * c[1] + 4.11935f * c[2];
  float M = 3.45565f * c[0] + 27.1554f * c[1] + 3.86714f * c[2];
  const float S = 0.0299566f * c[0] + 0.184309f * c[1] + 1.46709f * c[2];
  // Protanopia rebuilds L from M and S, the other case rebuilds M from L and S. Just one of them
  // is overwritten, so the formula always reads unmodified responses.
  if (protanopia)
    L = 2.02344f * M - 2.52581f * S;
  else
    M = 0.494207f * L + 1.24827f * S;
  const float out[3] = {0.08094445f * L - 0.13050441f * M + 0.11672107f * S,
                        -0.010248533f * L + 0.05401933f * M - 0.11361471f * S,
                        -0.000365297f * L - 0.0041216146f * M + 0.6935114f * S};
  Rgb r{};
  for (int k = 0; k < 3; ++k) {
    // The self-comparison is false only for NaN, which std::clamp would pass through; it becomes
    // 0. Saturated colours can leave 0..1 after the matrix and are cut back before encoding.
    const float v = out[k] == out[k] ? std::clamp(out[k], 0.0f, 1.0f) : 0.0f;
    r[k] = srgb_encode(v);
  }
  return r;
}

// Samples the chosen simulation on a cube of `grid` nodes per axis, preceded by the 32-bit
// exposure and gamma when asked for. An empty optional is success and means no special table is
// needed, which includes an ordinary profile proof without a 32-bit preview; build_display_lut
// then samples proof_transform itself.
base::expected<std::optional<ProofDisplayLut>, CommandError> build_proof_display_lut(const engine::Engine& engine,
                                                                                     const doc::Document& document,
                                                                                     uint32_t grid, bool include_32bit) {
  using prefs::ProofKind;
  const std::optional<prefs::ThirtyTwoBitPreview> hdr =
      include_32bit ? thirty_two_bit_preview_for_document(engine, document) : std::nullopt;
  // The default proof shows nothing (Proof Colors off), so a document without a record needs no table
  // and the default's profile is not built just to learn that.
  if (!engine.proof_setups.contains(document.id) && !hdr) return std::optional<ProofDisplayLut>();
  const prefs::ProofSetup setup = proof_setup_for_document(engine, document.id);
  // With Proof Colors off the stored kind is ignored and Profile stands in, so a 32-bit preview
  // alone still runs through the proof_transform branch below.
  const ProofKind preset = setup.proof_colors ? setup.kind : ProofKind::Profile;
  if (preset == ProofKind::Profile && !hdr) return std::optional<ProofDisplayLut>();

  auto display = monitor_display_transform(engine, document);
  if (!display) return base::unexpected(std::move(display.error()));
  const std::shared_ptr<const cms::Profile> source = (*display)->source;
  const std::shared_ptr<const cms::Profile> monitor = monitor_profile(engine);
  const std::shared_ptr<const cms::Profile> srgb = cms::builtin_profile("srgb");
  // Packs the intent from bit 16 up, with black-point compensation in bit 0. Intent 1 with
  // compensation gives 0x10101, the same word as kStageFlags; intent 3 without it gives 0x30100.
  // Larger intents are held to 3 so they cannot spill into higher values.
  const uint32_t proof_word = uint32_t(std::min<uint8_t>(setup.intent, 3)) << 16 | 0x100u |
                              (setup.black_point_compensation ? 1u : 0u);
  // Every transform of the stage is built once, here; the first that fails fails the table.
  cms::TransformRef t1, t2;
  std::optional<CommandError> failure;
  // Once one build has failed, later calls do nothing, so the first error is the one reported and
  // no further transform is built in vain.
  const auto make = [&](cms::TransformRef& into, const cms::Profile& from, const cms::Profile& to, uint32_t word) {
    if (failure) return;
    auto t = transform(from, to, word);
    if (t)
      into = std::move(*t);
    else
      failure = std::move(t.error());
  };
  // Fills the transforms that `stage` dereferences for the same preset. A kind added here needs
  // its matching case there, and t2 stays null for the kinds that use t1 alone.
  switch (preset) {
    case ProofKind::Profile: {
      auto t = proof_transform(engine, document);
      if (!t) return base::unexpected(std::move(t.error()));
      t1 = std::move(*t);
      break;
    }
    case ProofKind::WorkingPlate:
    case ProofKind::WorkingCmyPlate:
      if (!setup.profile || !is_four_colour_cmyk(*setup.profile))
        return base::unexpected(CommandError::failed("plate previews need a CMYK proof profile"));
      // The first leg separates document colours into inks with the user's proof intent; the
      // second shows the edited inks on the monitor with the fixed stage flags.
      make(t1, *source, *setup.profile, proof_word);
      make(t2, *setup.profile, *monitor, kStageFlags);
      break;
    case ProofKind::LegacyMacintoshRgb:
      // One leg is enough, because `stage` produces sRGB values from the document's numbers by
      // itself.
      make(t1, *srgb, *monitor, kStageFlags);
      break;
    case ProofKind::ColorBlindnessProtanopia:
    case ProofKind::ColorBlindnessDeuteranopia:
      make(t1, *source, *srgb, kStageFlags);
      make(t2, *srgb, *monitor, kStageFlags);
      break;
  }
  // Must come before `stage` can run, since a failed build leaves t1 or t2 null.
  if (failure) return base::unexpected(std::move(*failure));

  // Maps one node colour to monitor RGB. It runs on several threads at once and only reads what it
  // captures, so it must stay free of writes to shared state.
  const auto stage = [&](Rgb v) -> Rgb {
    switch (preset) {
      case ProofKind::WorkingPlate:
      case ProofKind::WorkingCmyPlate: {
        const std::array<float, 16> ink = eval_color_pipeline(*t1, v);
        // A single plate is moved into the black slot with the other inks at zero, so it shows as
        // a black-ink image: plate 1 copies ink[1] to plates[3]. The CMY view keeps the first
        // three inks in place and drops black.
        std::array<float, 4> plates{};
        if (preset == ProofKind::WorkingPlate)
          plates[3] = ink[std::min<uint8_t>(setup.plate, 3)];
        else
          plates = {ink[0], ink[1], ink[2], 0.0f};
        return eval_to_rgb(*t2, plates);
      }
      case ProofKind::LegacyMacintoshRgb: {
        Rgb encoded{};
        for (int k = 0; k < 3; ++k) {
          // Reads the numbers as gamma 1.8 and re-encodes them for sRGB: 0.5 becomes 0.287 linear,
          // then about 0.572. Negatives are raised to 0 first because pow of a negative base with
          // this exponent is NaN.
          const float x = std::clamp(std::pow(std::max(v[k], 0.0f), 1.8f), 0.0f, 1.0f);
          encoded[k] = srgb_encode(x);
        }
        return eval_to_rgb(*t1, encoded);
      }
      case ProofKind::ColorBlindnessProtanopia:
      case ProofKind::ColorBlindnessDeuteranopia:
        return eval_to_rgb(
            *t2, simulate_color_blindness(eval_to_rgb(*t1, v), preset == ProofKind::ColorBlindnessProtanopia));
      case ProofKind::Profile:
        break;
    }
    return eval_to_rgb(*t1, v);
  };

  // At least two nodes, because the axis step divides by n - 1.
  const uint32_t n = std::max<uint32_t>(grid, 2);
  // The node values along one axis, adjusted once for the 32-bit exposure and gamma.
  std::vector<float> axis(n);
  // The adjustment works on single channels, so n values serve the whole cube instead of n * n *
  // n. With exposure 1 and gamma 1, node 0.5 goes to 0.214 linear, doubles to 0.428 and encodes to
  // about 0.686.
  for (uint32_t i = 0; i < n; ++i) {
    float t = float(i) / float(n - 1);
    if (hdr) {
      const float linear = srgb_decode(t);
      float v = std::pow(std::max(linear * std::exp2(hdr->exposure), 0.0f), 1.0f / hdr->gamma);
      v = v == v ? std::clamp(v, 0.0f, 1.0f) : 0.0f;
      t = srgb_encode(v);
    }
    axis[i] = t;
  }
  ProofDisplayLut lut;
  lut.size = n;
  lut.entries.resize(size_t(n) * n * n);
  // One row is a fixed blue and green pair with red running along it. Rows write separate
  // stretches of `entries`, so the threads need no lock.
  tbb::parallel_for(tbb::blocked_range<uint32_t>(0, n * n), [&](const tbb::blocked_range<uint32_t>& rows) {
    for (uint32_t row = rows.begin(); row < rows.end(); ++row) {
      const uint32_t b = row / n, g = row % n;
      for (uint32_t r = 0; r < n; ++r) {
        const Rgb out = stage({axis[r], axis[g], axis[b]});
        // Red varies fastest, then green, then blue. With n = 33, row 101 is b = 3, g = 2, and r =
        // 1 lands at (3 * 33 + 2) * 33 + 1 = 3334. build_display_lut relies on this order when it
        // writes the alpha bytes.
        lut.entries[(size_t(b) * n + g) * n + r] = {out[0], out[1], out[2], 1.0f};
      }
    }
  });
  return std::optional<ProofDisplayLut>(std::move(lut));
}

base::expected<std::optional<ProofDisplayLut>, CommandError> document_proof_lut(const engine::Engine& engine,
                                                                                const doc::Document& document,
                                                                                uint32_t grid) {
  return build_proof_display_lut(engine, document, grid, true);
}

namespace {

// The pixels whose round trip through the proof profile lands farther than `threshold` from where
// they started, counted band by band (256 rows composited at a time, so memory stays at one band
// whatever the document's size); their bytes go to `mask` (width x height) when it is given.
base::expected<uint64_t, CommandError> mark_out_of_gamut(const doc::Document& document,
                                                         const prefs::ProofSetup& setup, float threshold,
                                                         uint8_t* mask) {
  if (!setup.profile) return base::unexpected(CommandError::failed("colour management: no proof profile"));
  // The check starts from the profile given by document_rgb_profile, as the composited pixels hold
  // colours after any conversion to RGB.
  auto check = cms::build_gamut_check(*document_rgb_profile(document), *setup.profile, threshold);
  if (!check) return base::unexpected(color_management(check.error()));
  const size_t width = document.width;
  // Sized for a full band of four floats per pixel even when the document is shorter: a width of
  // 4000 asks for 4000 * 256 * 16 = 16,384,000 bytes.
  const auto band_bytes = base::buffer_bytes(uint64_t{width} * kGamutBand, 4 * sizeof(float));
  if (!band_bytes) return base::unexpected(CommandError::failed("the document is too large to check its gamut"));
  if (auto short_of = base::memory_shortfall("Gamut Warning", *band_bytes))
    return base::unexpected(CommandError::failed(*short_of));
  uint64_t count = 0;
  for (uint32_t y0 = 0; y0 < document.height; y0 += kGamutBand) {
    // The last band may be short: a height of 600 gives rows 0-256, 256-512 and 512-600.
    const uint32_t y1 = std::min<uint32_t>(document.height, y0 + kGamutBand);
    const compose::RgbaBuffer image = compose::composite_region(
        document, {0, static_cast<int32_t>(y0), static_cast<int32_t>(width), static_cast<int32_t>(y1)});
    // Bounded by the pixels the compositor really returned, so a smaller buffer shortens the count
    // instead of being read past its end.
    const size_t n = std::min(width * (y1 - y0), image.pixels.size() / 4);
    uint8_t* band_mask = mask ? mask + size_t{y0} * width : nullptr;
    count += cms::mark_out_of_gamut_pixels(*check, std::span<const float>(image.pixels.data(), n * 4),
                                           double(threshold), band_mask);
  }
  return count;
}

}  // namespace

base::expected<GamutMask, CommandError> out_of_gamut_mask(const doc::Document& document,
                                                          const prefs::ProofSetup& setup, float threshold) {
  // Widened before multiplying, since the product of two 32-bit sides can exceed 32 bits.
  const uint64_t pixels = uint64_t{document.width} * document.height;
  const auto bytes = base::buffer_bytes(pixels, 1);
  if (!bytes) return base::unexpected(CommandError::failed("the document is too large for a gamut mask"));
  if (auto short_of = base::memory_shortfall("Gamut Warning", *bytes))
    return base::unexpected(CommandError::failed(*short_of));
  GamutMask out;
  // Starts at zero so that bytes the marking pass does not reach read as in gamut. The vector must
  // not be resized while its raw pointer is in use below.
  out.mask.assign(size_t(pixels), 0);
  auto count = mark_out_of_gamut(document, setup, threshold, out.mask.data());
  if (!count) return base::unexpected(std::move(count.error()));
  out.count = *count;
  return out;
}

base::expected<uint64_t, CommandError> count_out_of_gamut(const doc::Document& document,
                                                          const prefs::ProofSetup& setup, float threshold) {
  return mark_out_of_gamut(document, setup, threshold, nullptr);
}

// Hashes the settings the display table is built from, so a changed value signals that the table
// needs rebuilding. A new setting that alters the table has to be written here too, or the old
// table would go on being shown.
uint64_t display_transform_fingerprint(const engine::Engine& engine, const doc::Document& document) {
  base::SipHasher13 h(0, 0);
  // A conversion that cannot be built counts as none: the fingerprint never fails, and the table's
  // builder reports the error when the display asks for it.
  const auto display = monitor_display_transform(engine, document);
  h.write_u64(display ? (*display)->fingerprint : 0);
  const auto write_u8 = [&](uint8_t v) { h.write(&v, 1); };
  const auto write_f32 = [&](float v) {
    // Hashes the exact bits, so 0.0 and -0.0 count as different; that costs at most a needless
    // rebuild.
    const uint32_t bits = std::bit_cast<uint32_t>(v);
    h.write(&bits, 4);
  };
  const auto it = engine.proof_setups.find(document.id);
  // A record with both switches off hashes like no record at all, so editing its profile or intent
  // while nothing is shown leaves the value unchanged.
  const bool proof = it != engine.proof_setups.end() && (it->second.proof_colors || it->second.gamut_warning);
  h.write_u64(proof ? 1 : 0);
  if (proof) {
    const prefs::ProofSetup& p = it->second;
    write_u8(p.proof_colors);
    write_u8(p.gamut_warning);
    h.write_u64(p.profile ? cms::profile_fingerprint(*p.profile) : 0);
    h.write_u64(p.intent);
    write_u8(p.black_point_compensation);
    write_u8(p.simulate_paper);
    h.write_u64(static_cast<uint64_t>(p.kind));
    // The plate number matters for the single-plate kind alone. The kind is written just before
    // it, so the optional byte cannot be mistaken for another field.
    if (p.kind == prefs::ProofKind::WorkingPlate) write_u8(p.plate);
    write_f32(p.gamut_warning_threshold);
  }
  const std::optional<prefs::ThirtyTwoBitPreview> preview = thirty_two_bit_preview_for_document(engine, document);
  h.write_u64(preview ? 1 : 0);
  if (preview) {
    h.write_u64(1);
    write_u8(static_cast<uint8_t>(preview->method));
    write_f32(preview->exposure);
    write_f32(preview->gamma);
  }
  return h.finish();
}

// Produces the packed table for the display, four bytes per node: the colour, and in proofing a
// gamut flag in the alpha byte. An empty optional means the display conversion has no pipeline and
// nothing is simulated, so no table is needed.
base::expected<std::optional<DisplayLutBytes>, CommandError> build_display_lut(const engine::Engine& engine,
                                                                              const doc::Document& document,
                                                                              uint32_t size, bool include_preview) {
  // Sizes 0 to 2 all become 2, which keeps n - 1 above zero for the step below.
  const uint32_t n = size < 3 ? 2 : size;
  const prefs::ProofSetup setup = proof_setup_for_document(engine, document.id);
  auto display = monitor_display_transform(engine, document);
  if (!display) return base::unexpected(std::move(display.error()));
  const bool preview = include_preview && thirty_two_bit_preview_for_document(engine, document).has_value();
  DisplayLutBytes out;
  out.size = n;
  if (!setup.proof_colors && !setup.gamut_warning && !preview) {
    if (!(*display)->pipeline) return std::optional<DisplayLutBytes>();
    out.rgba = cms::pack_display_lut(cms::build_display_lut(*(*display)->pipeline, n).entries);
    return std::optional<DisplayLutBytes>(std::move(out));
  }
  auto simulated = build_proof_display_lut(engine, document, n, include_preview);
  if (!simulated) return base::unexpected(std::move(simulated.error()));
  // No special simulation applies, as with a plain profile proof or the gamut warning alone, so
  // the table is sampled from the proof transform at the same size.
  if (!*simulated) {
    auto t = proof_transform(engine, document);
    if (!t) return base::unexpected(std::move(t.error()));
    *simulated = cms::build_display_lut(**t, n);
  }
  out.rgba = cms::pack_display_lut((*simulated)->entries);
  const size_t cells = size_t{n} * n * n;
  if (!setup.gamut_warning) {
    // Clears the opaque alpha left by packing, because 255 there would mark the node as out of
    // gamut.
    for (size_t i = 0; i < cells; ++i) out.rgba[i * 4 + 3] = 0;
    return std::optional<DisplayLutBytes>(std::move(out));
  }
  if (!setup.profile) return base::unexpected(CommandError::failed("colour management: no proof profile"));
  // Measured from the display transform's source profile, since the nodes are colours in that
  // space before any simulation.
  auto check = cms::build_gamut_check(*(*display)->source, *setup.profile, setup.gamut_warning_threshold);
  if (!check) return base::unexpected(color_management(check.error()));
  const float step = 1.0f / float(n - 1);
  const double threshold = setup.gamut_warning_threshold;
  // Walks the cube in the table's own order, red fastest, so each flag lands beside its node's
  // colour. It tests the unadjusted node colour, not the simulated one already stored.
  tbb::parallel_for(tbb::blocked_range<size_t>(0, size_t{n} * n), [&](const tbb::blocked_range<size_t>& rows) {
    for (size_t row = rows.begin(); row < rows.end(); ++row) {
      const float g = float(row % n) * step, b = float(row / n) * step;
      for (uint32_t r = 0; r < n; ++r) {
        const float colour[3] = {float(r) * step, g, b};
        // A NaN difference marks nothing.
        out.rgba[(row * n + r) * 4 + 3] = cms::gamut_delta_e(*check, colour) > threshold ? 255 : 0;
      }
    }
  });
  return std::optional<DisplayLutBytes>(std::move(out));
}

}  // namespace qv::edit
