// The brush file mapping: descriptor items to brush settings section by section, sampled tips and
// texture patterns through one box filter, and the walk over the file's brushes.
#include "presets/abr_import.hpp"

#include <fmt/format.h>
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include "base/text.hpp"

namespace qv::presets {

using psd::DescItem;
using psd::Descriptor;
using psd::DescValue;
using Items = std::span<const DescItem>;

namespace {

// Top-level keys that do not count as ignored settings. Being listed does not mean being mapped:
// "brushGroup", "interpretation" and "useLegacy", for example, are here only to stay out of the
// ignored list. A newly mapped top-level key must be added, and the array size with it.
constexpr std::array<std::string_view, 59> kRecognisedKeys = {
    "Nm  ", "Brsh", "useTipDynamics", "flipX", "flipY", "brushProjection", "minimumDiameter", "minimumRoundness",
    "tiltScale", "szVr", "angleDynamics", "roundnessDynamics", "useScatter", "Spcn", "Cnt ", "bothAxes",
    "countDynamics", "scatterDynamics", "dualBrush", "brushGroup", "useTexture", "TxtC", "interpretation",
    "textureBlendMode", "textureDepth", "minimumDepth", "textureDepthDynamics", "Txtr", "textureScale", "InvT",
    "protectTexture", "textureBrightness", "textureContrast", "usePaintDynamics", "prVr", "opVr", "wtVr", "mxVr",
    "useColorDynamics", "clVr", "H   ", "Strt", "Brgh", "purity", "colorDynamicsPerTip", "Wtdg", "Nose", "Rpt ",
    "useLegacy", "useBrushPose", "overridePoseAngle", "overridePoseTiltX", "overridePoseTiltY",
    "overridePosePressure", "brushPosePressure", "brushPoseTiltX", "brushPoseTiltY", "brushPoseAngle",
    "toolOptions"};

std::optional<double> number(Items items, std::string_view key) {
  return psd::desc_finite_number(psd::descriptor_get(items, key));
}

// Keeps a missing value apart from a stored false, which matters where the default is true, as for
// "Intr" and "colorDynamicsPerTip". A value of another type counts as missing.
std::optional<bool> boolean(Items items, std::string_view key) {
  const DescValue* v = psd::descriptor_get(items, key);
  const bool* b = v ? std::get_if<bool>(&v->v) : nullptr;
  return b ? std::optional<bool>(*b) : std::nullopt;
}

// For switches whose absence means off.
bool is_true(Items items, std::string_view key) { return boolean(items, key).value_or(false); }

const Descriptor* object(Items items, std::string_view key) {
  return psd::desc_object_value(psd::descriptor_get(items, key));
}

std::string text(Items items, std::string_view key) { return psd::descriptor_text(items, key); }

bool has_text(Items items, std::string_view key) {
  const DescValue* v = psd::descriptor_get(items, key);
  return v && std::holds_alternative<psd::DescText>(v->v);
}

// Limits in double before narrowing, so a huge number from the file becomes `hi` and not an
// out-of-range float.
float limited(double v, double lo, double hi) { return float(std::clamp(v, lo, hi)); }

// The number divided by `div` and limited, or `fallback` when not given.
float scaled(Items items, std::string_view key, double div, double lo, double hi, float fallback) {
  const auto n = number(items, key);
  return n ? limited(*n / div, lo, hi) : fallback;
}

// The number is limited before the conversion, because converting a negative or oversized double
// to an unsigned integer is undefined. With limits 1 and 16, 3.9 gives 3 and 40 gives 16.
uint32_t whole_count(Items items, std::string_view key, double lo, double hi, uint32_t fallback) {
  const auto n = number(items, key);
  return n ? uint32_t(std::trunc(std::clamp(*n, lo, hi))) : fallback;
}

// A missing control passes null on and yields a default Dynamic.
paint::Dynamic control(AbrMappingContext& context, Items items, std::string_view key) {
  return dynamic_from_abr_control(context, object(items, key));
}

// The minimum given for a control, else the control's own, limited to 0..1.
void set_minimum(paint::Dynamic& d, Items items, std::string_view key) {
  // Must run after control(), which replaces the whole Dynamic, minimum included. A value of 25
  // sets 0.25; without the key, the minimum read from the control's own "Mnm " stays.
  d.minimum = scaled(items, key, 100, 0, 1, std::clamp(d.minimum, 0.0f, 1.0f));
}

// A missing mode and one without a counterpart both become "multiply", so a texture or dual brush
// is never left without a mode.
std::string texture_mode(Items items, std::string_view key) {
  const auto value = psd::descriptor_enum_text(items, key);
  return brush_texture_mode_from_enum(value ? std::optional<std::string_view>(*value) : std::nullopt)
      .value_or("multiply");
}

// The values a descriptor brush has before any section is read. Pressure size and smoothing start
// switched off, so a preset without tool options does not pick them up from the defaults of
// BrushSettings.
paint::BrushSettings starting_record() {
  paint::BrushSettings s;
  s.spacing = 0.25f;
  s.pressure_size = false;
  s.smoothing.amount = 0;
  return s;
}

// Shape of the main tip (step 3): size, hardness, angle, roundness, spacing and flips of the tip.
void read_main_tip(Items b, const std::optional<AbrTip>& tip, paint::BrushSettings& s) {
  const auto d = number(b, "Dmtr");
  // The stored diameter wins, then the longer side of the sampled tip, then the record's default.
  // The natural size is measured before downsampling, so shrinking the tip image does not shrink
  // the brush.
  s.size = limited(d ? *d : tip ? double(tip->natural_size) : double(s.size), 1, 5000);
  s.hardness = scaled(b, "Hrdn", 100, 0, 1, s.hardness);
  s.angle = float(number(b, "Angl").value_or(0));
  // The lower limit of 0.01 keeps a stored roundness of 0 from flattening the tip completely.
  s.roundness = scaled(b, "Rndn", 100, 0.01, 1, 1);
  s.spacing = scaled(b, "Spcn", 100, 0.01, 10, 0.25f);
  s.spacing_enabled = boolean(b, "Intr").value_or(true);
  // These flips belong to the tip's own descriptor. The same keys at the top level of the brush
  // mean flip jitter and are read in brush_settings_from_abr.
  s.flip_x = is_true(b, "flipX");
  s.flip_y = is_true(b, "flipY");
}

// Leaves `out` untouched unless the descriptor exists and switches the dual brush on, so settings
// stored for a disabled dual brush have no effect and raise no notes.
void read_dual_brush(AbrMappingContext& context, const Descriptor* dual, paint::DualBrush& out) {
  if (!dual || dual->items.empty() || !is_true(dual->items, "useDualBrush")) return;
  const Items d(dual->items);
  if (const Descriptor* b = object(d, "Brsh")) {
    auto tip = resolve_abr_tip(context, *b);
    const Items bi(b->items);
    // The two levels differ: no result means a sampled tip that could not be found, while an empty
    // optional means the tip is not sampled. A missing dual tip is replaced by a round one of size
    // 20, whereas a missing main tip drops the preset.
    if (!tip) {
      context.notes.insert("a dual brush tip is missing from the file; a round tip stands in");
      out.size = 20;
    } else {
      if (*tip) out.tip.sampled = std::make_shared<const paint::GrayTile>(std::move((*tip)->tile));
      const auto dm = number(bi, "Dmtr");
      out.size = limited(dm ? *dm : *tip ? double((*tip)->natural_size) : 20.0, 1, 5000);
    }
    out.hardness = scaled(bi, "Hrdn", 100, 0, 1, 1);
    out.roundness = scaled(bi, "Rndn", 100, 0.01, 1, 1);
    out.angle = float(number(bi, "Angl").value_or(0));
    out.spacing = scaled(bi, "Spcn", 100, 0.01, 10, 0.25f);
  }
  out.mode = texture_mode(d, "BlnM");
  out.flip = is_true(d, "Flip");
  // The spacing of the dual brush itself overrides that of its tip. With 50 on the tip and nothing
  // here the result is 0.5; with 120 here it is 1.2.
  out.spacing = scaled(d, "Spcn", 100, 0.01, 10, out.spacing);
  // Only the jitter of the scatter control is kept; its control source, fade and minimum are
  // dropped.
  out.scatter = control(context, d, "scatterDynamics").jitter;
  out.both_axes = is_true(d, "bothAxes");
  out.count = whole_count(d, "Cnt ", 1, 16, 1);
  out.enabled = true;
}

// The first of `keys` whose value is a finite number.
std::optional<double> first_number(Items items, std::initializer_list<std::string_view> keys) {
  // The order of the keys is their priority. A key whose value is not a finite number is passed
  // over, and the next one is tried.
  for (std::string_view k : keys)
    if (auto n = number(items, k)) return n;
  return std::nullopt;
}

// Runs last in the mapping and overwrites opacity, flow and the pressure switches outright, with
// their defaults where a key is missing.
void read_tool_options(AbrMappingContext& context, Items t, paint::BrushSettings& s) {
  s.opacity = scaled(t, "Opct", 100, 0, 1, 1);
  s.flow = scaled(t, "flow", 100, 0, 1, 1);
  s.pressure_size = is_true(t, "usePressureOverridesSize");
  s.pressure_opacity = is_true(t, "usePressureOverridesOpacity");
  // Only an explicit false switches smoothing off. Without the "smoothing" key the stored value
  // still counts, and without either the amount is 0.
  if (boolean(t, "smoothing") != std::optional<bool>(false)) s.smoothing.amount = scaled(t, "smoothingValue", 100, 0, 1, 0);
  s.smoothing.pulled_string = boolean(t, "smoothingRadiusMode").value_or(s.smoothing.pulled_string);
  s.smoothing.catch_up = boolean(t, "smoothingCatchup").value_or(s.smoothing.catch_up);
  s.smoothing.catch_up_on_end = boolean(t, "smoothingCatchupAtEnd").value_or(s.smoothing.catch_up_on_end);
  s.smoothing.adjust_for_zoom = boolean(t, "smoothingZoomCompensation").value_or(s.smoothing.adjust_for_zoom);
  const auto wet = first_number(t, {"wetness", "Wtns", "wet"});
  const auto load = first_number(t, {"dryness", "load", "Ld  "});
  const auto mix = first_number(t, {"mix", "mixRatio", "Mx  "});
  // The mixer is touched only when at least one of its own values is present. "flow" alone does
  // not count, since it also sets the ordinary flow above.
  if (wet || load || mix) {
    if (wet) s.mixer.wet = limited(*wet / 100, 0, 1);
    if (load) s.mixer.load = limited(*load / 100, 0, 1);
    if (mix) s.mixer.mix = limited(*mix / 100, 0, 1);
    s.mixer.flow = scaled(t, "flow", 100, 0, 1, 1);
    // The first key holding a boolean decides, even when it is false; later keys are then not
    // looked at.
    for (std::string_view k : {"sampleMerged", "useAllLayers", "sampleAllLayers", "Mrgd"})
      if (auto b = boolean(t, k)) {
        s.mixer.sample_all_layers = *b;
        break;
      }
  }
  if (auto md = psd::descriptor_enum_text(t, "Md  "); md && *md != "Nrml")
    context.notes.insert("tool blend modes stored with presets are not applied");
}

// Stands in when a texture pattern cannot be used. No tile is set, in contrast to the patterns
// built from the file.
paint::Pattern procedural_paper() { return paint::Pattern{}; }

}  // namespace

// Each output value is the mean of a box of source values, and both sides shrink by the same
// factor. With m = 1000, a 4000×1000 raster becomes 1000×250. A raster that already fits is
// returned unchanged, which callers use to tell whether anything was reduced.
FloatRaster box_downscale_to_max_edge(FloatRaster r, uint32_t m) {
  const uint64_t w = r.width, h = r.height;
  if (w <= m && h <= m) return r;
  const float f = std::max(float(std::max(w, h)) / float(m), 1.0f);
  const auto side = [m, f](uint64_t s) {
    const float v = std::round(float(s) / f);
    // A very thin raster would round to nothing: 4000×1 with m = 1000 gives 0.25, rounded to 0, so
    // the lower limit keeps one row.
    return uint64_t(std::clamp(v, 1.0f, float(m)));
  };
  const uint64_t W = side(w), H = side(h);
  FloatRaster out{uint32_t(W), uint32_t(H), std::vector<float>(W * H)};
  const std::vector<float>& src = r.values;
  // Each task writes only its own output rows and reads the shared source, so no locking is
  // needed.
  tbb::parallel_for(tbb::blocked_range<uint64_t>(0, H), [&](const tbb::blocked_range<uint64_t>& rows) {
    for (uint64_t j = rows.begin(); j != rows.end(); ++j) {
      // Integer box edges leave no gaps: five source rows for two output rows split into 0..2 and
      // 2..5, the end excluded. Taking at least y0 + 1 keeps a box from being empty, and the last
      // limit keeps it inside the source.
      const uint64_t y0 = h * j / H, y1 = std::min(std::max(h * (j + 1) / H, y0 + 1), h);
      for (uint64_t i = 0; i < W; ++i) {
        const uint64_t x0 = w * i / W, x1 = std::min(std::max(w * (i + 1) / W, x0 + 1), w);
        float sum = 0;
        uint64_t n = 0;
        for (uint64_t y = y0; y < y1; ++y) {
          const uint64_t row = y * w;
          // A value list shorter than width × height is tolerated. Only values that exist enter
          // the mean, and a box without any gives 0.
          if (row >= src.size()) break;
          const uint64_t end = std::min<uint64_t>(row + x1, src.size());
          for (uint64_t k = row + x0; k < end; ++k) sum += src[k];
          n += end > row + x0 ? end - (row + x0) : 0;
        }
        out.values[j * W + i] = n ? sum / float(n) : 0.0f;
      }
    }
  });
  return out;
}

AbrTip tip_from_abr_sample(AbrMappingContext& context, const AbrSample& sample) {
  FloatRaster r{sample.width, sample.height, abr_sample_to_floats(sample)};
  // A short pixel list (never from the reader) still makes a whole tile.
  r.values.resize(uint64_t{r.width} * r.height, 0.0f);
  r = box_downscale_to_max_edge(std::move(r), kMaxAbrTipEdge);
  if (r.width != sample.width || r.height != sample.height)
    context.notes.insert(fmt::format("tips larger than {} px were downsampled", kMaxAbrTipEdge));
  // The tile has the reduced size, but the natural size comes from the original sample, so the
  // brush paints as large as its file intends.
  return AbrTip{paint::gray_tile_from_f32(r.width, r.height, r.values), float(std::max(sample.width, sample.height))};
}

// Has three outcomes: an empty optional for a tip that is not sampled, the converted tip, or
// TipMissing when a sampled tip is named but cannot be found.
base::expected<std::optional<AbrTip>, TipMissing> resolve_abr_tip(AbrMappingContext& context, const Descriptor& tip) {
  const Items items(tip.items);
  // Either sign is enough, the class name or the presence of the sample reference.
  const bool sampled = (tip.class_id.is_text && tip.class_id.bytes == "sampledBrush") ||
                       psd::descriptor_get(items, "sampledData") != nullptr;
  if (!sampled) return std::optional<AbrTip>();
  const std::string id = text(items, "sampledData");
  const std::vector<AbrSample>& tips = context.file.tips;
  auto found = std::find_if(tips.begin(), tips.end(), [&](const AbrSample& s) { return s.id == id; });
  if (found == tips.end()) {
    // With exactly one tip in the file, that tip is used even when the id does not match. With
    // several, a guess could pick the wrong image, so the tip counts as missing.
    if (tips.size() != 1) return base::unexpected(TipMissing{});
    found = tips.begin();
  }
  return std::optional<AbrTip>(tip_from_abr_sample(context, *found));
}

// Gives plane `k` as n floats in 0..1, or nothing when the plane is absent, the depth is not 8, 16
// or 32, or the data are too short.
std::optional<std::vector<float>> pattern_channel_samples(const psd::PsdPattern& p, size_t k, uint64_t n) {
  if (k >= p.planes.size()) return std::nullopt;
  const std::vector<uint8_t>& c = p.planes[k];
  const uint64_t bytes = p.depth == 8 ? 1 : p.depth == 16 ? 2 : p.depth == 32 ? 4 : 0;
  // Dividing the size, instead of multiplying n, avoids an overflow with large pattern dimensions.
  if (bytes == 0 || c.size() / bytes < n) return std::nullopt;
  std::vector<float> out(n);
  for (uint64_t i = 0; i < n; ++i) {
    const uint8_t* b = c.data() + i * bytes;
    if (bytes == 1) {
      out[i] = float(b[0]) / 255.0f;
    } else if (bytes == 2) {
      out[i] = float(uint32_t(b[0]) << 8 | b[1]) / 65535.0f;
    } else {
      // The four bytes form a big-endian word whose bits are then copied into a float. memcpy does
      // this without breaking the aliasing rules.
      const uint32_t u = uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | b[3];
      float v;
      std::memcpy(&v, &u, 4);
      out[i] = v > 0 ? std::min(v, 1.0f) : 0.0f;  // NaN reads as 0
    }
  }
  return out;
}

paint::Pattern texture_pattern_from_abr(AbrMappingContext& context, const Descriptor& desc) {
  const Items items(desc.items);
  const std::string id = text(items, "Idnt"), name = text(items, "Nm  ");
  // Every failure below ends here, so a texture that cannot be read costs a note and not the
  // brush. The note shows the name, or the id when there is no name.
  const auto fallback = [&] {
    context.notes.insert("texture pattern \"" + (name.empty() ? id : name) +
                         "\" is not embedded in the file; a procedural paper texture stands in");
    return procedural_paper();
  };
  const std::vector<psd::PsdPattern>& patterns = context.file.patterns;
  const psd::PsdPattern* p = nullptr;
  // An id match anywhere in the list beats a name match, so names are compared only in a second
  // pass. Empty ids and names are not compared, as they would match any pattern that lacks one.
  if (!id.empty())
    for (const auto& q : patterns)
      if (q.id == id) {
        p = &q;
        break;
      }
  if (!p && !name.empty())
    for (const auto& q : patterns)
      if (q.name == name) {
        p = &q;
        break;
      }
  if (!p) return fallback();
  const uint64_t n = uint64_t{p->width} * p->height;
  if (n == 0) return fallback();
  FloatRaster r{p->width, p->height, {}};
  // Plane 0 holds indexes into a palette of three-byte colours: index 5 reads the bytes 15, 16 and
  // 17. Missing indexes count as 0 and missing palette bytes as 0, so short data darken the
  // texture without reading out of bounds.
  if (p->mode == 2) {
    if (!p->palette || p->planes.empty()) return fallback();
    const std::vector<uint8_t>& pal = *p->palette;
    const std::vector<uint8_t>& idx = p->planes[0];
    r.values.resize(n);
    const auto at = [&pal](uint64_t i) { return i < pal.size() ? float(pal[i]) : 0.0f; };
    for (uint64_t i = 0; i < n; ++i) {
      const uint64_t k = 3 * uint64_t(i < idx.size() ? idx[i] : 0);
      r.values[i] = 0.299f * at(k) / 255.0f + 0.587f * at(k + 1) / 255.0f + 0.114f * at(k + 2) / 255.0f;
    }
  } else if (p->mode == 3) {
    auto red = pattern_channel_samples(*p, 0, n), green = pattern_channel_samples(*p, 1, n),
         blue = pattern_channel_samples(*p, 2, n);
    if (!red || !green || !blue) return fallback();
    r.values.resize(n);
    // The three weights add up to 1, so equal channels keep their value and the result stays
    // within 0..1.
    for (uint64_t i = 0; i < n; ++i) r.values[i] = 0.299f * (*red)[i] + 0.587f * (*green)[i] + 0.114f * (*blue)[i];
  } else if (p->mode == 4) {
    auto k = pattern_channel_samples(*p, 3, n), c = pattern_channel_samples(*p, 0, n);
    if (!k || !c) return fallback();
    r.values.resize(n);
    for (uint64_t i = 0; i < n; ++i) r.values[i] = std::clamp((*c)[i] * (*k)[i], 0.0f, 1.0f);
  } else {
    // Any other mode uses its first plane directly as the gray values.
    auto g = pattern_channel_samples(*p, 0, n);
    if (!g) return fallback();
    r.values = std::move(*g);
  }
  // Reduced after the conversion to gray, so a single channel is filtered whatever the mode was.
  r = box_downscale_to_max_edge(std::move(r), kMaxAbrTextureEdge);
  paint::Pattern out;
  out.tile = std::make_shared<const paint::GrayTile>(paint::gray_tile_from_f32(r.width, r.height, r.values));
  return out;
}

paint::Dynamic dynamic_from_abr_control(AbrMappingContext& context, const Descriptor* c) {
  paint::Dynamic d;
  // A missing or empty control gives the defaults of Dynamic, not the fallbacks used further down,
  // such as 25 fade steps.
  if (!c || c->items.empty()) return d;
  const Items items(c->items);
  if (const auto t = number(items, "bVTy")) {
    // Indexed by the stored control number. Entries 7 and 8 share a name, and the note below
    // records that 7 loses its distinction.
    static constexpr std::array<const char*, 9> kControls = {
        "off", "fade", "penPressure", "penTilt", "stylusWheel", "initialDirection", "direction", "rotation", "rotation"};
    const double whole = std::trunc(*t);
    // The range is checked before the conversion to an index. A number outside 0..8 leaves the
    // default control.
    if (whole >= 0 && whole <= 8) d.control = kControls[size_t(whole)];
    if (whole == 7) context.notes.insert("\"Initial Rotation\" control mapped to Rotation");
  }
  // Jitter has a lower limit but no upper one, so 150 gives 1.5, which uses such as scatter may
  // need.
  if (const auto j = number(items, "jitter")) d.jitter = float(std::max(*j / 100, 0.0));
  d.fade_steps = whole_count(items, "fStp", 1, 9999, 25);
  d.minimum = scaled(items, "Mnm ", 100, 0, 1, 0);
  return d;
}

// Returns nothing for an unknown mode and leaves the choice of a default to the caller.
std::optional<std::string> brush_texture_mode_from_enum(std::optional<std::string_view> value) {
  if (!value) return std::nullopt;
  static constexpr std::pair<std::string_view, std::string_view> kModes[] = {
      {"Mltp", "multiply"},     {"Sbtr", "subtract"},         {"Drkn", "darken"},  {"Ovrl", "overlay"},
      {"CDdg", "colorDodge"},   {"CBrn", "colorBurn"},        {"linearBurn", "linearBurn"},
      {"hardMix", "hardMix"},   {"linearHeight", "linearHeight"}, {"Hght", "height"}, {"height", "height"}};
  for (const auto& [key, mode] : kModes)
    if (*value == key) return std::string(mode);
  return std::nullopt;
}

// Each section is read only when its own switch is true. Values stored for a disabled section are
// left at their defaults, and its controls add no notes.
base::expected<paint::BrushSettings, TipMissing> brush_settings_from_abr(AbrMappingContext& context, Items items) {
  // Only top-level keys are checked; unknown keys inside nested descriptors go unreported.
  for (const DescItem& item : items)
    if (std::find(kRecognisedKeys.begin(), kRecognisedKeys.end(), item.key.bytes) == kRecognisedKeys.end())
      context.ignored.insert(base::utf8_lossy(item.key.bytes));
  paint::BrushSettings s = starting_record();

  if (const Descriptor* b = object(items, "Brsh")) {
    auto tip = resolve_abr_tip(context, *b);
    // Without its main tip the brush would paint something else entirely, so the whole preset
    // fails and the caller writes the note.
    if (!tip) return base::unexpected(TipMissing{});
    if (*tip) s.tip.sampled = std::make_shared<const paint::GrayTile>((*tip)->tile);
    read_main_tip(b->items, *tip, s);
  }

  if (is_true(items, "useTipDynamics")) {
    paint::ShapeDynamics& d = s.shape_dynamics;
    d.enabled = true;
    d.size = control(context, items, "szVr");
    set_minimum(d.size, items, "minimumDiameter");
    d.roundness = control(context, items, "roundnessDynamics");
    set_minimum(d.roundness, items, "minimumRoundness");
    d.angle = control(context, items, "angleDynamics");
    d.flip_x_jitter = is_true(items, "flipX");
    d.flip_y_jitter = is_true(items, "flipY");
    d.tilt_scale = scaled(items, "tiltScale", 100, 0, 2, 0);
    d.brush_projection = is_true(items, "brushProjection");
  }

  if (is_true(items, "useScatter")) {
    paint::Scattering& d = s.scattering;
    d.enabled = true;
    d.scatter = control(context, items, "scatterDynamics");
    d.both_axes = is_true(items, "bothAxes");
    d.count = whole_count(items, "Cnt ", 1, 16, 1);
    d.count_jitter = control(context, items, "countDynamics");
  }

  if (is_true(items, "useTexture")) {
    paint::Texture& t = s.texture;
    t.enabled = true;
    t.each_tip = is_true(items, "TxtC");
    t.invert = is_true(items, "InvT");
    t.scale = scaled(items, "textureScale", 100, 0.01, 10, 1);
    // The divisors differ from the usual 100: a brightness of 75 gives 0.5 and a contrast of 50
    // gives 1.
    t.brightness = scaled(items, "textureBrightness", 150, -1, 1, 0);
    t.contrast = scaled(items, "textureContrast", 50, -1, 2, 0);
    t.mode = texture_mode(items, "textureBlendMode");
    t.depth = scaled(items, "textureDepth", 100, 0, 1, 1);
    t.depth_jitter = control(context, items, "textureDepthDynamics");
    set_minimum(t.depth_jitter, items, "minimumDepth");
    // Without a pattern descriptor the default pattern stays and no note is written; a descriptor
    // whose pattern cannot be found does leave one.
    if (const Descriptor* p = object(items, "Txtr")) t.pattern = texture_pattern_from_abr(context, *p);
  }
  // Read outside the texture switch, so it is kept even when the brush has no texture itself.
  s.protect_texture = is_true(items, "protectTexture");

  read_dual_brush(context, object(items, "dualBrush"), s.dual_brush);

  if (is_true(items, "useColorDynamics")) {
    paint::ColorDynamics& c = s.color_dynamics;
    c.enabled = true;
    // A missing key means per tip, so is_true would give the wrong default here.
    c.per_tip = boolean(items, "colorDynamicsPerTip").value_or(true);
    c.hue_jitter = scaled(items, "H   ", 100, 0, 1, 0);
    c.saturation_jitter = scaled(items, "Strt", 100, 0, 1, 0);
    c.brightness_jitter = scaled(items, "Brgh", 100, 0, 1, 0);
    c.purity = scaled(items, "purity", 100, -1, 1, 0);
    c.fg_bg = control(context, items, "clVr");
  }

  if (is_true(items, "usePaintDynamics")) {
    paint::Transfer& t = s.transfer;
    t.opacity = control(context, items, "opVr");
    t.flow = control(context, items, "prVr");
    t.wetness = control(context, items, "wtVr");
    t.mix = control(context, items, "mxVr");
    t.enabled = true;
  }

  if (is_true(items, "useBrushPose")) {
    paint::Pose& p = s.pose;
    p.enabled = true;
    // The factor 0.9 maps -100..100 onto -90..90 degrees: -50 becomes -45.
    if (auto x = number(items, "brushPoseTiltX")) p.tilt_x = limited(*x * 0.9, -90, 90);
    if (auto y = number(items, "brushPoseTiltY")) p.tilt_y = limited(*y * 0.9, -90, 90);
    if (auto a = number(items, "brushPoseAngle")) {
      // fmod keeps the sign of its first argument, so negative angles are shifted up by a full
      // turn: -90 gives 270, and 450 gives 90.
      const double r = std::fmod(*a, 360.0);
      p.rotation = float(r < 0 ? r + 360 : r);
    }
    p.pressure = scaled(items, "brushPosePressure", 100, 0, 1, 1);
    // Tilt has one override for both axes, so either flag switches it on for both.
    p.override_tilt = is_true(items, "overridePoseTiltX") || is_true(items, "overridePoseTiltY");
    p.override_rotation = is_true(items, "overridePoseAngle");
    p.override_pressure = is_true(items, "overridePosePressure");
  }

  s.noise = is_true(items, "Nose");
  s.wet_edges = is_true(items, "Wtdg");
  s.build_up = is_true(items, "Rpt ");

  if (const Descriptor* t = object(items, "toolOptions")) read_tool_options(context, t->items, s);
  return s;
}

namespace {

std::string trimmed(std::string_view s) { return std::string(base::trim_unicode_space(s)); }

// A version 1 or 2 brush; n is its 1-based position.
paint::BrushPreset preset_of_brush(AbrMappingContext& context, const AbrBrush& b, size_t n) {
  paint::BrushPreset p;
  paint::BrushSettings& s = p.brush;
  // A spacing of 0 counts as not given and becomes 0.25; otherwise 30 gives 0.3.
  s.spacing = b.spacing == 0 ? 0.25f : float(b.spacing) / 100.0f;
  std::string generated;
  if (const auto* c = std::get_if<AbrComputed>(&b.shape)) {
    // A diameter of 0 would leave nothing to paint with, so the size is at least 1. The generated
    // name still shows the stored number.
    s.size = float(std::max<uint16_t>(c->diameter, 1));
    s.roundness = std::min(1.0f, float(c->roundness) / 100.0f);
    s.angle = float(c->angle);
    s.hardness = std::clamp(float(c->hardness) / 100.0f, 0.01f, 1.0f);
    generated = fmt::format("{} px Round", c->diameter);
  } else {
    AbrTip tip = tip_from_abr_sample(context, std::get<AbrSample>(b.shape));
    s.size = tip.natural_size;
    s.roundness = 1;
    s.angle = 0;
    s.hardness = 1;
    // The stored flag has the opposite sense. Only sampled brushes set it, as computed ones carry
    // no antialias value.
    s.aliased = !b.antialias;
    s.tip.sampled = std::make_shared<const paint::GrayTile>(std::move(tip.tile));
    generated = fmt::format("Sampled Brush {}", n);
  }
  // Trimming comes first, so a name of nothing but spaces also gets the generated one.
  p.name = trimmed(b.name);
  if (p.name.empty()) p.name = std::move(generated);
  return p;
}

}  // namespace

std::optional<AbrImport> abr_presets_from_file(const AbrFile& file, const std::string& group,
                                               const AbrProgress& progress, const AbrCancelled& cancelled) {
  // One context serves all brushes, so its notes and ignored keys gather over the whole walk and
  // are written out once at the end.
  AbrMappingContext context{file, {}, {}};
  AbrImport out;
  out.version = file.version;
  out.notes = file.notes;
  // At least 1, because the progress below divides by it.
  const size_t total =
      std::max({file.brushes.size(), file.tips.size(), file.brush_descriptors.size(), size_t{1}});
  // Exactly one list becomes presets: brushes first, then descriptors, then bare tips. When
  // descriptors exist, the tips serve only for lookup and get no presets of their own.
  const size_t count = !file.brushes.empty()            ? file.brushes.size()
                       : !file.brush_descriptors.empty() ? file.brush_descriptors.size()
                                                         : file.tips.size();
  out.presets.reserve(count);
  for (size_t i = 0; i < count; ++i) {
    // Asked before each brush. Cancelling discards the presets made so far, and the empty result
    // means nothing else.
    if (cancelled && cancelled()) return std::nullopt;
    if (progress) progress(std::min(1.0f, float(i) / float(total)));
    const size_t n = i + 1;
    if (!file.brushes.empty()) {
      out.presets.push_back(preset_of_brush(context, file.brushes[i], n));
    } else if (!file.brush_descriptors.empty()) {
      const Descriptor& d = file.brush_descriptors[i];
      std::string name = has_text(d.items, "Nm  ") ? trimmed(text(d.items, "Nm  ")) : std::string();
      if (name.empty()) name = fmt::format("Brush {}", n);
      auto settings = brush_settings_from_abr(context, d.items);
      // The skip must jump over the group assignment at the end of the loop: nothing was added, so
      // back() would be the previous preset, or invalid on an empty list.
      if (!settings) {
        context.notes.insert("\"" + name + "\": its sampled tip is missing from the file; skipped");
        continue;
      }
      out.presets.push_back(paint::BrushPreset{std::move(name), {}, std::move(*settings), false});
    } else {
      AbrTip tip = tip_from_abr_sample(context, file.tips[i]);
      paint::BrushPreset p;
      p.name = fmt::format("Sampled Brush {}", n);
      p.brush.size = tip.natural_size;
      p.brush.roundness = 1;
      p.brush.spacing = 0.25f;
      p.brush.angle = 0;
      p.brush.hardness = 1;
      p.brush.tip.sampled = std::make_shared<const paint::GrayTile>(std::move(tip.tile));
      out.presets.push_back(std::move(p));
    }
    out.presets.back().group = group;
  }
  // These follow the reader's own notes, which were copied at the start.
  for (const std::string& note : context.notes) out.notes.push_back(note);
  if (!context.ignored.empty()) {
    std::string list;
    for (const std::string& key : context.ignored) list += (list.empty() ? "" : ", ") + key;
    out.notes.push_back("settings without a VESKA equivalent were ignored: " + list);
  }
  if (progress) progress(1.0f);
  return out;
}

base::expected<AbrImport, std::string> import_abr_brushes(std::span<const uint8_t> bytes, const std::string& group,
                                                          const AbrProgress& progress, const AbrCancelled& cancelled) {
  auto file = read_abr(bytes);
  if (!file) return base::unexpected("not a readable Dorarezoz brush file: " + file.error().text());
  // Reading counts as the first tenth of the progress; the walk over the brushes fills the rest.
  if (progress) progress(0.1f);
  // The walk's fraction p lands in 0.1..1.
  const AbrProgress scaled_progress = [&progress](float p) {
    // Halfway through the walk, 0.5 becomes 0.55. The wrapper itself is never empty, so the
    // caller's callback has to be tested here.
    const float v = 0.1f + 0.9f * p;
    if (progress && std::isfinite(v)) progress(std::clamp(v, 0.0f, 1.0f));
  };
  auto mapped = abr_presets_from_file(*file, group, scaled_progress, cancelled);
  // Cancellation is the only way the walk yields nothing; skipped brushes appear in the notes, and
  // a result with no presets still counts as success.
  if (!mapped) return base::unexpected(std::string("cancelled"));
  return std::move(*mapped);
}

}  // namespace qv::presets
