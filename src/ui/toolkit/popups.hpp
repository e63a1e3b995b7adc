// What pop-ups and modal windows share: the drop-down list that Escape closes alone, the backdrop that
// dims and shields what lies under a modal window, the keys a newly opened one must not see held, and
// whether pop-ups are still settling into place.
#pragma once

#include <cstdint>
#include <span>

namespace qv::ui {

// After a frame's windows were drawn, once a frame: a pop-up opened, closed or gave way to another
// since the last look, or one of this frame's pop-ups (a drop-down list, a context menu, a flyout, a
// picker) was only measured, has just appeared or is still fitting its size to its contents, so that
// it may still move. The toolkit hit-tests a press against the windows as the frame before left them:
// the next press waits for the frame that shows the pop-ups where they are seen.
bool popups_settling();
// Called inside a window of our own that lies over the others as a pop-up does (a canvas menu, the
// brush picker over the canvas), each frame it is drawn: `popups_settling` counts it among the pop-ups,
// its opening and closing as theirs.
void mark_own_popup();
// A pop-up of the toolkit that is not a modal window of its own (the file browser is one) is open: a
// drop-down list, a colour popup, a context menu, a picker under an options-bar button.
bool plain_popup_open();
// Once a frame, before anything is drawn: Escape closes the topmost plain pop-up alone (a field being
// typed in it gives up its typing), and the dialog or panel under it keeps its settings (its own Escape
// waits while a pop-up is open, `toolkit_popup_open`).
void close_plain_popup_on_escape();
// A window over the whole screen, black at `alpha` (of 255), drawn in front of everything drawn before
// it: what lies under a modal window is dimmed and takes no click. True when this frame's click landed
// on it; the modal window drawn next says whether the click was its own instead.
bool modal_backdrop(const char* id, uint8_t alpha);
// The toolkit lets go of these keys (window key symbols): a key held down as a modal window opened
// neither acts as pressed nor repeats in it (the toolkit repeats a held key by itself); its own release
// and next press come as usual.
void release_toolkit_keys(std::span<const int32_t> symbols);

}  // namespace qv::ui
