// The throw-away engine a dialog's live preview runs its command on: the real engine's commands,
// settings and painting state (colours, brush, gradient, patterns), without its documents, stores,
// savers or threads, so a preview reads what the real run would and can change nothing the user keeps.
#pragma once

#include "engine/engine.hpp"

namespace qv::engine {

Engine preview_engine(const Engine& real);

}  // namespace qv::engine
