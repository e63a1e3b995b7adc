// What the engine's answers about its commands (which can run, and why not) depend on: its commands,
// the active document's snapshot and revision, its layer selection and the running jobs. Snapshots
// and catalogues are told apart by owner, so one at the address of a freed one is never taken for it. A body that shows such answers
// every frame keeps a stamp and asks the engine again only once it changed, since asking walks the
// layer tree and builds reason texts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "doc/layer.hpp"
#include "engine/engine.hpp"

namespace qv::ui {

struct EngineStamp {
  bool taken = false;
  std::weak_ptr<const engine::Catalogue> catalogue;
  std::weak_ptr<const doc::Document> snapshot;
  std::optional<size_t> document;
  uint64_t revision = 0;
  std::optional<doc::LayerId> active;
  std::vector<doc::LayerId> selected;
  size_t jobs = 0;
  size_t language = 0;
};

// True when the engine (or the interface language) may answer differently from when `stamp` was last
// taken, which then holds the present state; a steady frame allocates nothing.
bool engine_answers_changed(EngineStamp& stamp, const engine::Engine& engine);

}  // namespace qv::ui
