// How the keys of a poll are mended before the frame cut reads them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ui/menus/key_input.hpp"

namespace qv::ui::lost_release_test {
namespace {

// Keys sent faster than a slow window polls (a macro tool's): the window system drops the release of a
// key typed again later in the poll and reports the new press as a repeat, and the keys that wait for a
// Tab's focus held the Tab's release back, so the toolkit read the Tab as held through the wait and
// stepped again. A press reported as a repeat after another key's press gets its release back where that
// press came; a held key's repeats and the quick "a" after Ctrl+A stay repeats.
TEST(KeyInput, ALostReleaseComesBackWhereTheNextKeyWasPressed) {
  const int32_t ctrl = 0x400000e0, tab = kKeyTab;
  const auto down = [](int32_t key, uint8_t mods = 0) {
    return InputEvent(WindowKeyEvent{key, true, mods, false});
  };
  const auto up = [](int32_t key) { return InputEvent(WindowKeyEvent{key, false, 0, false}); };
  const auto repeat = [](int32_t key) { return InputEvent(WindowKeyEvent{key, true, 0, true}); };
  // A key event as "+k", "-k" or "+k*" (a repeat), text as itself.
  const auto words = [](const std::vector<InputEvent>& events) {
    std::string out;
    for (const InputEvent& e : events) {
      if (const auto* k = std::get_if<WindowKeyEvent>(&e))
        out += (k->pressed ? "+" : "-") +
               (k->key == 0x400000e0 ? std::string("ctrl")
                : k->key == kKeyTab  ? "tab"
                                     : std::string(1, static_cast<char>(k->key))) +
               (k->repeat ? "*" : "");
      else if (const auto* t = std::get_if<TextEvent>(&e))
        out += t->text;
      out += " ";
    }
    return out;
  };
  struct Case {
    const char* name;
    std::vector<std::vector<InputEvent>> polls;
    const char* restored;  // the polls joined, once mended
  };
  const Case cases[] = {
      {"1, 0, Tab, then 1 again",
       {{down('1'), TextEvent{"1"}, down('0'), TextEvent{"0"}, down(tab), repeat('1'), TextEvent{"1"},
         up('1')}},
       "+1 1 -1 +0 0 +tab +1 1 -1 "},
      {"the first press in an earlier poll",
       {{down(tab)}, {down('x'), TextEvent{"x"}, repeat(tab), up(tab)}},
       "+tab -tab +x x +tab -tab "},
      {"a held key's repeats", {{down('\b'), repeat('\b')}, {repeat('\b'), up('\b')}}, "+\b +\b* +\b* -\b "},
      {"Ctrl+A, then a so soon it reads as a repeat",
       {{down(ctrl, kModCtrl), down('a', kModCtrl), up(ctrl), repeat('a'), TextEvent{"a"}, up('a')}},
       "+ctrl +a -ctrl +a* a -a "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KeysDown keys;
    std::vector<InputEvent> all;
    for (std::vector<InputEvent> poll : c.polls) {
      restore_lost_releases(poll, keys);
      all.insert(all.end(), poll.begin(), poll.end());
    }
    EXPECT_EQ(words(all), c.restored);
  }
}

}  // namespace
}  // namespace qv::ui::lost_release_test
