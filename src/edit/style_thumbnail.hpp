// The picture a style preset shows in the Styles panel: a rounded light-grey square wearing the preset's
// effects, blend mode and fill opacity, composited as any document is.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/engine.hpp"
#include "presets/library_records.hpp"

namespace qv::edit {

// n × n straight RGBA bytes, rows from the top, n = size held to 8..256. The square spans from
// round(0.2 n) to n − round(0.2 n) with corners of radius 0.12 n and one pixel of soft edge. A Pattern
// Overlay finds its pattern in the active document, then the library; one that is nowhere is left out.
// Never fails; nothing of the engine changes.
// The throw-away document the thumbnail composites: "style", n × n RGB 8-bit (n held to 8..256), one layer "swatch" holding
// the square, the preset's effects (their patterns copied in once), blend mode and fill opacity.
doc::Document style_preset_document(const engine::Engine& engine, const presets::StylePreset& preset, uint32_t n);

std::vector<uint8_t> style_preset_thumbnail(const engine::Engine& engine, const presets::StylePreset& preset,
                                            uint32_t size);

}  // namespace qv::edit
