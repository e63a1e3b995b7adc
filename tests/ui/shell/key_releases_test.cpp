// SDL's key events with the window system's notes of them, as SDL queued them on X11 for keys sent at
// once: the releases SDL dropped come back where they were made, and the presses it called repeats are
// presses; a held key's repeats (no release noted) stay repeats.
#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

#include "ui/shell/key_releases.hpp"

namespace qv::ui::key_releases_test {
namespace {

// One queued item: a note ('p' press, 'r' release) of a key code, or SDL's event ('d' down, 'D' down as a
// repeat, 'u' up) of a key.
struct Item {
  char what;
  int32_t value;
};

// What the mend passes on, one word a key event: "+k" a press, "*k" a repeat, "-k" a release.
std::string mended(const std::vector<Item>& items) {
  KeyReleaseMend mend;
  std::vector<InputEvent> out;
  for (const Item& i : items) {
    if (i.what == 'p' || i.what == 'r')
      mend.note(KeyNote{i.what == 'p', static_cast<uint32_t>(i.value)});
    else
      mend.key(WindowKeyEvent{i.value, i.what != 'u', 0, i.what == 'D'}, out);
  }
  std::string words;
  for (const InputEvent& e : out) {
    const auto& k = std::get<WindowKeyEvent>(e);
    words += std::string(!k.pressed ? "-" : k.repeat ? "*" : "+") + static_cast<char>(k.key) + " ";
  }
  return words;
}

TEST(KeyReleaseMend, PutsBackWhatSdlDroppedAndNothingElse) {
  struct Case {
    const char* what;
    std::vector<Item> items;
    std::string out;
  };
  // Key codes: 10 is "1", 19 "0", 23 Tab ('\t'), 116 "v" (standing for an arrow).
  const Case cases[] = {
      {"two taps of one key sent at once",
       {{'p', 116}, {'d', 'v'}, {'r', 116}, {'p', 116}, {'D', 'v'}, {'r', 116}, {'u', 'v'}},
       "+v -v +v -v "},
      {"\"10\", Tab, \"1\" typed fast: each release where it was made, the second 1 a press",
       {{'p', 10}, {'d', '1'}, {'r', 10}, {'p', 19}, {'d', '0'}, {'r', 19}, {'u', '0'}, {'p', 23}, {'d', '\t'},
        {'r', 23}, {'p', 10}, {'D', '1'}, {'r', 10}, {'u', '1'}},
       "+1 -1 +0 -0 +\t -\t +1 -1 "},
      {"a key let go that way and pressed again much later is pressed",
       {{'p', 23}, {'d', '\t'}, {'r', 23}, {'p', 10}, {'d', '1'}, {'r', 10}, {'u', '1'}, {'p', 23}, {'D', '\t'},
        {'r', 23}, {'u', '\t'}},
       "+\t -\t +1 -1 +\t -\t "},
      {"SDL's own late release of it (the focus lost) is not passed on twice",
       {{'p', 23}, {'d', '\t'}, {'r', 23}, {'p', 10}, {'d', '1'}, {'r', 10}, {'u', '1'}, {'u', '\t'}},
       "+\t -\t +1 -1 "},
      {"a held key's repeats with no release between stay repeats",
       {{'p', 116}, {'d', 'v'}, {'p', 116}, {'D', 'v'}, {'p', 116}, {'D', 'v'}, {'r', 116}, {'u', 'v'}},
       "+v *v *v -v "},
      {"keys without notes (another driver) pass as they are",
       {{'d', 'v'}, {'D', 'v'}, {'u', 'v'}},
       "+v *v -v "},
  };
  for (const Case& c : cases) EXPECT_EQ(mended(c.items), c.out) << c.what;
}

}  // namespace
}  // namespace qv::ui::key_releases_test
