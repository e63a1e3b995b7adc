// Built-in pattern records with ids made from their content, and resolving pattern references (an id, a name, or both) against a pattern list, with the display
// form of names stored by PSD and preset files (trailing NULs, "$$$/key=Default" localisation keys).
#pragma once

#include <span>
#include <string_view>

#include "doc/document.hpp"

namespace qv::doc {

// Trailing NULs removed; for "$$$/...=text" the text after the first "=" (the whole NUL-stripped text
// when there is no "="). A view into `s`.
std::string_view strip_zstring_key(std::string_view s);

// By exact id first; then by exact name; then by display names equal ignoring ASCII case. Each step
// scans the whole list before the next, so an exact match later beats a loose match earlier.
const Pattern* find_preset_by_id_or_name(std::span<const Pattern> patterns, std::string_view id,
                                         std::string_view name);

// For each name in order, the id of the first pattern with exactly that name; unknown names are skipped.
std::vector<std::string> pattern_ids_for_names(std::span<const std::string> names,
                                               std::span<const Pattern> patterns);

// The longest side a pattern is made with.
inline constexpr int32_t kMaxDefinedPatternSide = 4000;
// The area a pattern is taken from when none is named: the bounds of the selection's pixels, else the
// whole canvas, clipped to the canvas. The selection's bounds are the cached ones, so a frame that asks
// again for an unchanged selection scans nothing.
geom::Rect default_pattern_area(const Document& document);
// Why no pattern can be made of `area` (clipped already): "the area is empty", or "patterns are limited to
// 4000 × 4000 px"; empty when one can.
std::string_view pattern_area_refusal(const geom::Rect& area);

// Adds `pattern` to the document's list unless a pattern with its id is already there, so a pattern
// that several layers or effects paint with is stored once.
void add_pattern_once(Document& document, const Pattern& pattern);

// A built-in pattern's record: its id depends only on the name, the size, the pixels over (0, 0)-(width,
// height) and the pixel format (an FNV-1a chain over them, shaped like a UUID text, lower case), so the
// same pattern has the same id on every start and any change to it makes another.
Pattern make_builtin_pattern(std::string_view name, raster::Surface surface, uint32_t width, uint32_t height);

}  // namespace qv::doc
