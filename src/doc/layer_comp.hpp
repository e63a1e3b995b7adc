// What a layer comp records of a document: per layer its visibility, the top-left of its content and
// its appearance (blend mode, opacity, fill opacity and a copy of its layer style).
#pragma once

#include <nlohmann/json.hpp>
#include <vector>

#include "doc/document.hpp"

namespace qv::doc {

// The rectangle whose top-left corner is a layer's comp position: the content bounds of a raster
// layer or of the cached rendering of text, shape and smart layers, an artboard's rectangle; empty
// otherwise (adjustment, fill, ordinary groups, never-rendered content).
geom::Rect comp_position_rect(const Layer& layer);

// One state per layer of the whole tree in pre-order (a group before its children), every part
// present except the position of a layer whose position rectangle is empty. Effects are copied.
std::vector<CompState> capture_layer_states(const Document& doc);

// Per layer comp of the document, in order, that names layers the document no longer has:
// {"comp": id, "name": name, "missingLayers": [ids in the comp's order]}.
std::vector<nlohmann::json> comp_layer_warnings(const Document& document);

}  // namespace qv::doc
