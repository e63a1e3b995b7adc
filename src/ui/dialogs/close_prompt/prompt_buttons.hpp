// The answer buttons of the unsaved-changes prompt: Save, Cancel and Don't Save for a close, Revert and
// Cancel for a revert. The row only reports which was clicked; the prompt carries the answer out.
#pragma once

#include <functional>
#include <string_view>

namespace qv::ui {

// Laid out right to left from the cursor's row end with 10 points between the buttons, so the user
// reads "Don't Save", "Cancel", "Save" (or "Cancel", "Revert"). Each flag of a drawn button is set to
// whether it was clicked this frame; the save flag is left alone in the revert prompt. `placed` hears
// each drawn button's name ("save", "cancel", "dontSave" or "revert") right after it is drawn, so the
// host can note where it stands.
void unsaved_prompt_buttons(bool revert, bool& discard, bool& cancel, bool& save,
                            const std::function<void(std::string_view)>& placed = {});

}  // namespace qv::ui
