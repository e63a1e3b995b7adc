/*
 * Binds the two row functions into one table built on first use; the options row looks up its
 * theme colours afresh on every call.
 */
#include "ui/tools/options_row.hpp"

#include "ui/tools/options_bar.hpp"
#include "ui/tools/tool_flyout.hpp"

namespace qv::ui {

namespace {

void options_bar_row(AppState& state) { options_bar_content(state, options_bar_colours(theme_palette(), state.ui.theme)); }

}  // namespace

const EdgeBarTools& edge_bar_tools() {
  static const EdgeBarTools tools{.options_bar = options_bar_row, .flyout = tool_flyout_rows};
  return tools;
}

}  // namespace qv::ui
