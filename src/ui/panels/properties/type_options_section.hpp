// The Properties panel's Type Options section for a text layer: the anti-aliasing method and the
// horizontal or vertical orientation. The rows only name a command; the section queues it with empty
// parameters, so it acts on the active layer the way the Type menu's rows do.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "doc/text_content.hpp"
#include "engine/catalogue.hpp"
#include "ui/state/panel_records.hpp"

namespace qv::ui {

// The width of the anti-aliasing box: the section's width less the badge, the spacing and the room the
// orientation row keeps (92 points), at least 60.
float type_antialias_combo_width(float available);

// The badge "aa" and the box "props-type-aa" over the methods whose "type.antiAlias." command is
// registered, with their menu labels; a pick sets `pending` to that method's command.
void type_antialias_row(const engine::Catalogue& catalogue, std::string_view current, float combo_width,
                        std::optional<std::string>& pending);
// "Horizontal type" and "Vertical type" toggles; a click on the one not selected sets `pending` to
// "type.orientation.horizontal" or ".vertical".
void type_orientation_row(bool vertical, std::optional<std::string>& pending);

// The collapsible section "typeOptions" with both rows for `text`; a command a row named goes to
// `queued` with {}. Reported as "qv-props-type-aa" and "qv-props-type-orientation.{horizontal|vertical}".
void type_options_section(const engine::Catalogue& catalogue, const doc::TextContent& text, PendingCommands& queued);

}  // namespace qv::ui
