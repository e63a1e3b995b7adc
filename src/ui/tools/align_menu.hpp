// The Move tool's "Align and distribute" menu: the catalogue's align and distribute commands, listed by
// their id prefixes so that a command added to the catalogue shows without a change here.
#pragma once

#include <string_view>

#include "ui/state/app_state.hpp"
#include "ui/toolkit/widgets.hpp"

namespace qv::ui {

// A heading (translated) in `heading_colour`, then one entry per catalogue command whose id begins with
// `prefix`, in catalogue order, labelled with the command's label as stored (untranslated) and enabled
// while `is_command_available` says so. A chosen entry runs its command with {} through the interface's
// command entry (a refusal shows as the error status) and closes the enclosing menu. Entries are
// reported in the snapshot's widgets as "qv-menu-command:{id}".
void command_group_section(std::string_view heading, Rgba8 heading_colour, AppState& state, std::string_view prefix);

// The menu body, at least 200 points wide: the "Align" section ("layer.align."), a separator, then the
// "Distribute" section ("layer.distribute."). The align commands get no "to", so they align as "auto".
void align_distribute_menu(Rgba8 heading_colour, AppState& state);

}  // namespace qv::ui
