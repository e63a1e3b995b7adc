// The monitor profile, the cached document-to-monitor conversions and the cached soft proofs.
#include "edit/color/display_state.hpp"

#include <array>
#include <cmath>
#include <span>
#include <string_view>

#include "base/hash.hpp"
#include "cms/curve.hpp"
#include "cms/error.hpp"
#include "cms/pipeline.hpp"
#include "cms/write.hpp"
#include "edit/color/profile_convert.hpp"

namespace qv::edit {

using engine::CommandError;
using Kind = cms::IccColorSpace::Kind;

namespace {

// Relative colorimetric with black-point compensation: the display's conversion whatever the colour
// settings choose for documents.
constexpr uint32_t kDisplayFlags = 0x10101;
// Half a step of 8 bits: a conversion that moves no probe colour further is not worth running.
constexpr float kIdentityTolerance = 0.0019607844f;

CommandError color_management(const cms::IccError& e) {
  return CommandError::failed("colour management: " + e.display());
}

// Inserts under the cache's own lock, emptying it first when full; an entry another caller inserted
// meanwhile under the same key is replaced.
template <typename Key, typename Value>
void insert_bounded(std::mutex& lock, std::vector<std::pair<Key, Value>>& cache, const Key& key, const Value& value) {
  std::lock_guard guard(lock);
  if (cache.size() >= kDisplayCacheLimit) cache.clear();
  for (auto& [k, v] : cache)
    if (k == key) {
      v = value;
      return;
    }
  cache.emplace_back(key, value);
}

template <typename Key, typename Value>
std::optional<Value> find_cached(std::mutex& lock, const std::vector<std::pair<Key, Value>>& cache, const Key& key) {
  std::lock_guard guard(lock);
  for (const auto& [k, v] : cache)
    if (k == key) return v;
  return std::nullopt;
}

// A matrix profile whose three curves are linear: shown through its sRGB-encoded variant.
bool reads_linear_light(const cms::Profile& p) {
  if (p.color_space.kind != Kind::Rgb || !p.rgb_trc) return false;
  for (const auto& lut : p.a2b)
    if (lut) return false;
  if (!p.colorant_matrix && !p.gray_trc) return false;
  for (const cms::ToneCurve& c : *p.rgb_trc)
    if (!cms::is_identity_curve(c)) return false;
  return true;
}

cms::SharedProfile srgb_encoded_variant(const cms::Profile& source) {
  cms::Profile p = source;
  const cms::ToneCurve curve = cms::ToneCurve::parametric(
      3, {2.4, 1.0 / 1.055, 0.055 / 1.055, 1.0 / 12.92, 0.04045, 0.0, 0.0});
  p.rgb_trc = std::array<cms::ToneCurve, 3>{curve, curve, curve};
  p.description = source.description + " (sRGB-encoded)";
  p.icc_bytes = nullptr;
  return std::make_shared<const cms::Profile>(cms::finish_profile(std::move(p)));
}

// Whether every probe colour comes out within half an 8-bit step of where it went in: 33 greys for
// documents whose composite is grey, a 9 x 9 x 9 grid for the others. A NaN fails.
bool shows_unchanged(const cms::Transform& t, bool grey) {
  if (t.inputs != 3) return false;
  std::array<float, cms::kMaxPipelineChannels> out{};
  const auto passes = [&](const std::array<float, 3>& in) {
    cms::eval_pipeline(t.pipeline, in, out);
    const uint64_t channels = t.outputs == 1 ? 1 : 3;
    for (int k = 0; k < 3; ++k) {
      const float v = out[channels == 1 ? 0 : k];
      if (!(std::fabs(v - in[k]) <= kIdentityTolerance)) return false;
    }
    return true;
  };
  if (grey) {
    for (int i = 0; i <= 32; ++i) {
      const float v = float(i) / 32.0f;
      if (!passes({v, v, v})) return false;
    }
    return true;
  }
  for (int b = 0; b <= 8; ++b)
    for (int g = 0; g <= 8; ++g)
      for (int r = 0; r <= 8; ++r)
        if (!passes({float(r) / 8.0f, float(g) / 8.0f, float(b) / 8.0f})) return false;
  return true;
}

uint64_t conversion_fingerprint(const cms::Profile& source, const cms::Profile& monitor, bool srgb_encoded,
                                bool pipeline) {
  base::SipHasher13 h(0, 0);
  h.write_u64(cms::profile_fingerprint(source));
  h.write_u64(cms::profile_fingerprint(monitor));
  const uint8_t flags[2] = {uint8_t(srgb_encoded ? 1 : 0), uint8_t(pipeline ? 1 : 0)};
  h.write(flags, 2);
  return h.finish();
}

}  // namespace

DisplayColorState& display_color_state(const engine::Engine& engine) {
  // Made under one lock for every engine: the first frame of a window and a preview thread may ask
  // together, and later calls pay one uncontended lock.
  static std::mutex creation;
  std::lock_guard guard(creation);
  if (!engine.display_color) engine.display_color = std::make_shared<DisplayColorState>();
  return *engine.display_color;
}

void set_platform_monitor_icc(const engine::Engine& engine, cms::IccBytes bytes) {
  DisplayColorState& state = display_color_state(engine);
  std::lock_guard guard(state.monitor_lock);
  state.platform_monitor_icc = std::move(bytes);
}

cms::IccBytes platform_monitor_icc(const engine::Engine& engine) {
  DisplayColorState& state = display_color_state(engine);
  std::lock_guard guard(state.monitor_lock);
  return state.platform_monitor_icc;
}

cms::SharedProfile monitor_profile(const engine::Engine& engine) {
  DisplayColorState& state = display_color_state(engine);
  const std::string& setting = engine.color_settings.monitor_profile;
  std::lock_guard guard(state.monitor_lock);
  if (state.monitor_cache && state.monitor_cache->setting == setting &&
      state.monitor_cache->platform == state.platform_monitor_icc)
    return state.monitor_cache->profile;
  cms::SharedProfile candidate;
  if (setting.empty() || setting == "auto") {
    if (state.platform_monitor_icc)
      if (auto parsed = cms::parse_icc_profile(*state.platform_monitor_icc))
        candidate = std::make_shared<const cms::Profile>(std::move(*parsed));
  } else if (auto resolved = resolve_profile_text(setting, nullptr, raster::ColorMode::Rgb)) {
    candidate = std::move(*resolved);
  }
  // A profile of another family cannot be a monitor's: the display stays on sRGB.
  if (!candidate || candidate->color_space.kind != Kind::Rgb) candidate = cms::builtin_profile("srgb");
  state.monitor_cache = DisplayColorState::MonitorEntry{setting, state.platform_monitor_icc, candidate};
  return candidate;
}

DisplayTransformKey display_transform_key(const engine::Engine& engine, const doc::Document& document) {
  DisplayTransformKey key;
  key.space = mode_profile_space(document.mode).kind;
  if (document.icc_profile && document.icc_profile->color_space.kind == key.space)
    key.document_profile = cms::profile_fingerprint(*document.icc_profile);
  key.monitor = cms::profile_fingerprint(*monitor_profile(engine));
  return key;
}

base::expected<DisplayTransformRef, CommandError> monitor_display_transform(const engine::Engine& engine,
                                                                            const doc::Document& document) {
  DisplayColorState& state = display_color_state(engine);
  const DisplayTransformKey key = display_transform_key(engine, document);
  if (auto hit = find_cached(state.display_lock, state.display_transforms, key)) return std::move(*hit);

  // Built with no lock held: the monitor profile is read again (it is cached) so that the value
  // matches its key's monitor even if the setting changed meanwhile.
  auto built = std::make_shared<DocumentDisplayTransform>();
  built->monitor = monitor_profile(engine);
  built->source = document_rgb_profile(document);
  if (reads_linear_light(*built->source)) {
    built->source = srgb_encoded_variant(*built->source);
    built->srgb_encoded = true;
  }
  if (cms::profile_fingerprint(*built->source) != cms::profile_fingerprint(*built->monitor)) {
    auto t = cms::create_transform(*built->source, *built->monitor, cms::TransformOptions::from_word(kDisplayFlags));
    if (!t) return base::unexpected(color_management(t.error()));
    if (!shows_unchanged(**t, key.space == Kind::Gray)) built->pipeline = std::move(*t);
  }
  built->fingerprint = conversion_fingerprint(*built->source, *built->monitor, built->srgb_encoded,
                                              built->pipeline != nullptr);
  DisplayTransformRef value = std::move(built);
  insert_bounded(state.display_lock, state.display_transforms, key, value);
  return value;
}

base::expected<cms::TransformRef, CommandError> proof_transform(const engine::Engine& engine,
                                                                const doc::Document& document) {
  auto display = monitor_display_transform(engine, document);
  if (!display) return base::unexpected(std::move(display.error()));
  const DocumentDisplayTransform& d = **display;
  const cms::SharedProfile monitor = monitor_profile(engine);
  const auto setup_it = engine.proof_setups.find(document.id);
  const prefs::ProofSetup* setup =
      setup_it != engine.proof_setups.end() && setup_it->second.proof_colors ? &setup_it->second : nullptr;
  if (setup && !setup->profile) return base::unexpected(CommandError::failed("colour management: no proof profile"));

  ProofTransformKey key;
  key.source = cms::profile_fingerprint(*d.source);
  key.monitor = cms::profile_fingerprint(*monitor);
  if (setup)
    key.proof = ProofTransformKey::Proof{cms::profile_fingerprint(*setup->profile), setup->black_point_compensation,
                                         setup->intent, setup->simulate_paper};
  DisplayColorState& state = display_color_state(engine);
  if (auto hit = find_cached(state.proof_lock, state.proof_transforms, key)) return std::move(*hit);

  auto made = setup ? cms::create_proof_transform(*d.source, *setup->profile, *monitor,
                                                  static_cast<cms::RenderingIntent>(std::min<uint8_t>(setup->intent, 3)),
                                                  setup->black_point_compensation, setup->simulate_paper)
                    : cms::create_transform(*d.source, *monitor, cms::TransformOptions::from_word(kDisplayFlags));
  if (!made) return base::unexpected(color_management(made.error()));
  cms::TransformRef value = std::move(*made);
  insert_bounded(state.proof_lock, state.proof_transforms, key, value);
  return value;
}

}  // namespace qv::edit
