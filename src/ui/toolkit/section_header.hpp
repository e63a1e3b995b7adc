// The collapsible header the panels put over their sections (the Properties panel's pages, the
// Character panel's two halves): a chevron and a title, open until first closed.
#pragma once

#include <string_view>

namespace qv::ui {

// A section header across the available width, 22 high: "chevron-down" (open) or "chevron-right" at
// size 11 centred on (left + 7, middle) in the secondary text colour, the title (translated by the
// caller) from left + 18 in the semibold face at 12 points. The open state lives in the toolkit's memory
// of the context under "{scope}/{key}", open until first closed; a click turns it. Returns the state
// after this frame's click. Its place is noted under "qv-{scope}.{key}".
bool collapsible_section_header(std::string_view scope, std::string_view key, std::string_view title);

}  // namespace qv::ui
