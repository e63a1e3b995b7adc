// A record of the texts the frames draw, for the control port and the tests that check what a user
// reads: every text that enters a draw list (through the link's wrapper of the draw lists' text calls)
// is kept while recording is on, frame by frame, and of those only the ones in draw lists the frame
// rendered: a window that is not shown still lays out its title.
#pragma once

#include <cstddef>
#include <functional>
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
// One text the frame draws, kept while recording; false when the frame leaves it out (below). The
// wrapper of the draw lists calls it for every text and draws only those it answers true for.
bool note_recorded_text(const ImDrawList* list, std::string_view text);

// What a control client must not see of the window is withheld from it: a text the judge calls so (the
// shell's, while it serves a control port: a text naming a path outside the automation roots) and every
// text drawn inside a WithheldTexts scope (a person's own file browser listing a folder outside them).
// The record keeps a scope's texts as the scope's `shown_as` (the judged ones as drawn: the port's reply
// policy withholds their paths); a frame drawn for a client's picture leaves all of them out.
void set_withheld_text_judge(std::function<bool(std::string_view)> judge);
class WithheldTexts {
 public:
  WithheldTexts(bool on, std::string_view shown_as);
  ~WithheldTexts();
  WithheldTexts(const WithheldTexts&) = delete;
  WithheldTexts& operator=(const WithheldTexts&) = delete;

 private:
  bool was_on_;
  std::string was_shown_as_;
};
// Starts the count of a frame's withheld texts; `for_client_picture`: the frame is captured for a control
// client, and draws none of them.
void begin_withholding_frame(bool for_client_picture);
// The withheld texts of the frame since it began: those left out of it and those it drew.
struct WithheldTextCount {
  size_t left_out = 0, shown = 0;
};
WithheldTextCount frame_withheld_texts();

}  // namespace qv::ui
