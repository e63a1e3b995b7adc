/*
 * Creates the shared picture record on demand and empties it part by part, finding open dialogs by
 * the marker keys in their field maps.
 */
#include "ui/dialogs/dialog_pictures.hpp"

#include <algorithm>

#include "ui/state/app_state.hpp"

namespace qv::ui {

DialogPictures& dialog_pictures(AppState& state) {
  if (!state.dialog_pictures) state.dialog_pictures = std::make_shared<DialogPictures>();
  return *state.dialog_pictures;
}

void forget_closed_dialog_pictures(AppState& state) {
  if (!state.dialog_pictures) return;
  const auto open = [&](const char* marker) {
    return std::any_of(state.dialogs.begin(), state.dialogs.end(),
                       [&](const OpenDialog& d) { return d.fields.is_object() && d.fields.contains(marker); });
  };
  DialogPictures& p = *state.dialog_pictures;
  if (!open("__print")) p.print = {};
  if (!open("__web")) p.web.clear();
  if (!open("__variables")) p.variable_layers = {};
  // Tested after the clearing above, so the record goes in the same call that empties its last
  // part; the next dialog_pictures call makes a new one.
  if (!p.print.texture && !p.print.document && p.web.empty() && !p.variable_layers.document)
    state.dialog_pictures.reset();
}

}  // namespace qv::ui
