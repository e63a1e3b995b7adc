// The engine's display colour state: the monitor profile chosen from the colour settings (or from the
// bytes the window reads from the platform), and the conversions from a document's composite to it,
// built once per key and kept in small caches that the canvas asks every frame.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/expected.hpp"
#include "cms/builtin.hpp"
#include "cms/transform.hpp"
#include "doc/document.hpp"
#include "engine/command_error.hpp"
#include "engine/engine.hpp"

namespace qv::edit {

// How one document's composite reaches the screen; shared and never changed once built, so a value
// handed out stays valid after its cache entry is dropped.
struct DocumentDisplayTransform {
  cms::SharedProfile source;    // the profile the composite is read in
  cms::SharedProfile monitor;   // the profile it is shown in
  cms::TransformRef pipeline;   // null when the composite is shown unchanged
  uint64_t fingerprint = 0;     // identity of this conversion
  bool srgb_encoded = false;    // the source is the sRGB-encoded variant of a linear profile
};
using DisplayTransformRef = std::shared_ptr<const DocumentDisplayTransform>;

// Everything that decides a document's conversion: the colour family of its mode, the embedded
// profile when that belongs to the family (0 otherwise: the family default does not depend on the
// settings), and the monitor profile.
struct DisplayTransformKey {
  cms::IccColorSpace::Kind space = cms::IccColorSpace::Kind::Rgb;
  uint64_t document_profile = 0;
  uint64_t monitor = 0;
  friend bool operator==(const DisplayTransformKey&, const DisplayTransformKey&) = default;
};

// A soft proof's identity: the display source and monitor, and the proof's own settings while Proof
// Colors is on (none: the plain conversion, never dropped as an identity).
struct ProofTransformKey {
  struct Proof {
    uint64_t profile = 0;
    bool bpc = false;
    uint8_t intent = 0;
    bool simulate_paper = false;
    friend bool operator==(const Proof&, const Proof&) = default;
  };
  uint64_t source = 0;
  uint64_t monitor = 0;
  std::optional<Proof> proof;
  friend bool operator==(const ProofTransformKey&, const ProofTransformKey&) = default;
};

// A cache emptied whole when it reaches this many entries: it stays bounded without any bookkeeping
// of use, and a rebuild costs one transform.
inline constexpr size_t kDisplayCacheLimit = 33;

// One per engine (Engine::display_color). Each cache has its own lock; no lock is held while another
// is taken or while anything is built, so two callers that miss one key both build and the later
// insert wins.
struct DisplayColorState {
  struct MonitorEntry {
    std::string setting;            // the monitorProfile text it was chosen for
    cms::IccBytes platform;         // the platform bytes of that time (compared by identity)
    cms::SharedProfile profile;
  };
  std::mutex monitor_lock;  // guards platform_monitor_icc and monitor_cache
  cms::IccBytes platform_monitor_icc;
  std::optional<MonitorEntry> monitor_cache;

  std::mutex display_lock;
  std::vector<std::pair<DisplayTransformKey, DisplayTransformRef>> display_transforms;

  std::mutex proof_lock;
  std::vector<std::pair<ProofTransformKey, cms::TransformRef>> proof_transforms;
};

// The engine's state, made on first use (engines are cheap to create and most never draw).
DisplayColorState& display_color_state(const engine::Engine& engine);

// The monitor's ICC profile as the platform reports it (null: none). Compared by identity: the window
// hands over a new buffer whenever the platform's profile changes.
void set_platform_monitor_icc(const engine::Engine& engine, cms::IccBytes bytes);
cms::IccBytes platform_monitor_icc(const engine::Engine& engine);

// The RGB profile the display converts to: with "auto" (or an empty text) the platform's bytes, any
// other text resolved as a profile argument; whatever does not give an RGB profile gives the built-in
// sRGB. Never fails.
cms::SharedProfile monitor_profile(const engine::Engine& engine);

// The key of the document's display conversion (reads the monitor profile, builds nothing else).
DisplayTransformKey display_transform_key(const engine::Engine& engine, const doc::Document& document);

// The document's conversion to the monitor, from the cache or built once: relative colorimetric with
// black-point compensation whatever the colour settings say; a source with three linear tone curves
// is read as its sRGB-encoded variant; a conversion within half a step of 8 bits everywhere on its
// probe grid keeps no pipeline. Fails with "colour management: {error}" (nothing cached) when the
// transform cannot be built.
base::expected<DisplayTransformRef, engine::CommandError> monitor_display_transform(const engine::Engine& engine,
                                                                                    const doc::Document& document);

// The conversion from the display source to the monitor through the document's proof profile while
// Proof Colors is on (the proof's intent and compensation into the proof profile; absolute without
// compensation from it with Simulate Paper, else relative with), the plain conversion otherwise.
// Cached like the display conversions.
base::expected<cms::TransformRef, engine::CommandError> proof_transform(const engine::Engine& engine,
                                                                        const doc::Document& document);

}  // namespace qv::edit
