// Which of a list of layer ids a document holds, in one walk of its layer tree: selections are checked
// on every click and key press, in documents of thousands of layers.
#pragma once

#include <span>
#include <unordered_set>

#include "doc/document.hpp"

namespace qv::engine {

std::unordered_set<doc::LayerId> existing_layer_ids(const doc::Document& document, std::span<const doc::LayerId> ids);

}  // namespace qv::engine
