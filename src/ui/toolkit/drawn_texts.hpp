// A record of the texts the frames draw, for the control port and the tests that check what a user
// reads: every text that enters a draw list (through the link's wrapper of the draw lists' text calls)
// is kept while recording is on, frame by frame, and of those only the ones in draw lists the frame
// rendered: a window that is not shown still lays out its title.
#pragma once

#include <string>
#include <string_view>
#include <vector>

struct ImDrawList;

namespace qv::ui {

// Starts or stops the record in the current toolkit context; stopping forgets what it held. Each frame
// of the context rendered while recording puts its texts in place of the last frame's.
void record_drawn_texts(bool on);
bool recording_drawn_texts();
// The texts the last frame rendered, in drawing order, each as handed to the draw list (a
// wrapped or multi-line text whole); empty while not recording.
const std::vector<std::string>& last_frame_texts();
// One text the frame draws; nothing while not recording. The wrapper of the draw lists calls it.
void note_recorded_text(const ImDrawList* list, std::string_view text);

}  // namespace qv::ui
