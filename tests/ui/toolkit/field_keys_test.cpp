// The focused text field taking a frame's caret and editing key presses, in bare toolkit frames: three
// presses in one frame leave the field as three presses in three frames of the toolkit's own do, for
// every key and modifier it maps; keys the field does not act on stay the toolkit's.
#include "ui/toolkit/field_keys.hpp"

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "ui/headless_frames.hpp"
#include "ui/toolkit/widgets.hpp"

namespace qv::ui::field_keys_test {
namespace {

using Key = FieldKeyPress::Key;

int key_index(Key k) {
  return 1 + static_cast<int>(k);
}

// The field's text, caret and selection.
struct Seen {
  std::string text;
  int caret = 0, from = 0, to = 0;
  bool operator==(const Seen&) const = default;
};
std::ostream& operator<<(std::ostream& o, const Seen& s) {
  return o << '"' << s.text << "\" caret " << s.caret << " selection " << s.from << ".." << s.to;
}

struct Field {
  testing::BareFrames f;
  char buf[128] = {};
  bool lines = false;
  bool read_only = false;  // the window's read-only text box
  bool second_box = false;  // another read-only box drawn after the focused one
  std::string box, other = "other";
  bool focus = true;

  Field(const char* text, bool multiline, int caret, int anchor, bool read_only_box = false, bool another = false)
      : lines(multiline), read_only(read_only_box), second_box(another), box(text) {
    std::strncpy(buf, text, sizeof(buf) - 1);
    ImGuiIO& io = ImGui::GetIO();
    io.KeyMap[ImGuiKey_LeftArrow] = key_index(Key::Left);
    io.KeyMap[ImGuiKey_RightArrow] = key_index(Key::Right);
    io.KeyMap[ImGuiKey_UpArrow] = key_index(Key::Up);
    io.KeyMap[ImGuiKey_DownArrow] = key_index(Key::Down);
    io.KeyMap[ImGuiKey_Backspace] = key_index(Key::Backspace);
    io.KeyMap[ImGuiKey_Delete] = key_index(Key::Delete);
    frame();
    focus = false;
    frame();
    ImGuiInputTextState& edit = GImGui->InputTextState;
    edit.Stb.cursor = edit.Stb.select_end = caret;
    edit.Stb.select_start = anchor;
    frame();
  }
  void frame() {
    f.frame(ImVec2(-10, -10), false, [&] {
      if (focus) ImGui::SetKeyboardFocusHere();
      if (read_only) {
        (void)multiline_text_field(box, 300, 4, "field", true);
        if (second_box) (void)multiline_text_field(other, 300, 4, "other", true);
      } else if (lines)
        (void)ImGui::InputTextMultiline("##field", buf, sizeof(buf), ImVec2(300, 100));
      else
        (void)ImGui::InputText("##field", buf, sizeof(buf));
    });
  }
  Seen seen() const {
    // An empty selection is none, wherever the edit left its ends.
    const ImGuiInputTextState& edit = GImGui->InputTextState;
    const int caret = edit.Stb.cursor;
    if (!edit.HasSelection()) return {buf, caret, caret, caret};
    return {buf, caret, std::min(edit.Stb.select_start, edit.Stb.select_end),
            std::max(edit.Stb.select_start, edit.Stb.select_end)};
  }
  // The key down for the toolkit as the window system's press leaves it, with the press's modifiers.
  static void hold(const FieldKeyPress& p, bool down) {
    ImGuiIO& io = ImGui::GetIO();
    io.KeysDown[key_index(p.key)] = down;
    io.KeyShift = down && p.shift;
    io.KeyCtrl = down && p.ctrl;
  }
  // The toolkit's own: one press a frame.
  void toolkit_presses(const FieldKeyPress& p, int n) {
    for (int i = 0; i < n; ++i) {
      hold(p, true);
      frame();
      hold(p, false);
      frame();
    }
  }
  // All `n` in one frame, the key down for the toolkit throughout as a held key's is.
  bool frame_presses(const FieldKeyPress& p, int n) {
    hold(p, true);
    const std::vector<FieldKeyPress> presses(static_cast<size_t>(n), p);
    const FieldKeys keys = take_field_keys(presses);
    frame();
    const bool changed = press_field_keys(keys);
    hold(p, false);
    frame();
    return changed;
  }
};

struct Case {
  const char* text;
  bool lines;
  int caret, anchor;
  FieldKeyPress press;
};

TEST(FieldKeys, PressesInOneFrameLeaveTheFieldAsTheToolkitsOwnPressesInTheirFrames) {
  const char* line = "alpha beta gamma delta";
  const char* lines = "one\ntwo three\nfour five\nsix";
  const Case cases[] = {
      {line, false, 8, 8, {Key::Left}},
      {line, false, 8, 8, {Key::Right}},
      {line, false, 8, 8, {Key::Left, true}},
      {line, false, 8, 8, {Key::Right, true}},
      {line, false, 8, 8, {Key::Left, false, true}},
      {line, false, 8, 8, {Key::Right, false, true}},
      {line, false, 8, 8, {Key::Left, true, true}},
      {line, false, 8, 8, {Key::Right, true, true}},
      {line, false, 8, 8, {Key::Backspace}},
      {line, false, 8, 8, {Key::Delete}},
      {line, false, 8, 8, {Key::Backspace, true}},
      {line, false, 16, 16, {Key::Backspace, false, true}},
      {line, false, 8, 8, {Key::Delete, false, true}},
      // With a selection: the first press takes it or collapses it.
      {line, false, 8, 3, {Key::Backspace}},
      {line, false, 8, 3, {Key::Backspace, false, true}},
      {line, false, 3, 8, {Key::Delete}},
      {line, false, 8, 3, {Key::Left}},
      {line, false, 8, 3, {Key::Right, true}},
      {lines, true, 6, 6, {Key::Down}},
      {lines, true, 20, 20, {Key::Up}},
      {lines, true, 6, 6, {Key::Down, true}},
      {lines, true, 6, 6, {Key::Left}},
      {lines, true, 12, 12, {Key::Backspace, false, true}},
  };
  for (const Case& c : cases) {
    const std::string name = std::string("key ") + std::to_string(static_cast<int>(c.press.key)) +
                             (c.press.shift ? " shift" : "") + (c.press.ctrl ? " ctrl" : "") + " at " +
                             std::to_string(c.caret) + "/" + std::to_string(c.anchor) +
                             (c.lines ? " lines" : "");
    Seen expected, got;
    {
      Field field(c.text, c.lines, c.caret, c.anchor);
      field.toolkit_presses(c.press, 3);
      expected = field.seen();
    }
    {
      Field field(c.text, c.lines, c.caret, c.anchor);
      EXPECT_TRUE(field.frame_presses(c.press, 3)) << name;
      got = field.seen();
    }
    EXPECT_EQ(got, expected) << name;
  }
}

TEST(FieldKeys, AHeldKeysRepeatsInOneFrameAllLand) {
  // Backspace held: the press and four repeats in one slow frame take five characters, not one.
  Field field("abcdefgh", false, 8, 8);
  EXPECT_TRUE(field.frame_presses({Key::Backspace}, 5));
  EXPECT_EQ(field.seen(), (Seen{"abc", 3, 3, 3}));
  // Shift+Left held for two presses selects two characters.
  EXPECT_TRUE(field.frame_presses({Key::Left, true}, 2));
  EXPECT_EQ(field.seen(), (Seen{"abc", 1, 1, 3}));
}

TEST(FieldKeys, KeysTheFieldDoesNotActOnStayTheToolkits) {
  const struct {
    const char* what;
    bool lines;
    bool read_only;
    FieldKeyPress press;
    bool second_box = false;
  } cases[] = {
      {"Up in a field of one line", false, false, {Key::Up}},
      {"Shift+Delete, which cuts", false, false, {Key::Delete, true}},
      {"Ctrl+Down, which scrolls", true, false, {Key::Down, false, true}},
      {"Backspace in a read-only box", true, true, {Key::Backspace}},
      {"Delete in a read-only box", true, true, {Key::Delete}},
      {"Backspace in a read-only box with another drawn after it", true, true, {Key::Backspace}, true},
  };
  for (const auto& c : cases) {
    Field field("abcdefgh", c.lines, 4, 4, c.read_only, c.second_box);
    Field::hold(c.press, true);
    const FieldKeyPress presses[] = {c.press, c.press};
    const FieldKeys keys = take_field_keys(presses);
    EXPECT_TRUE(keys.presses.empty()) << c.what;
    EXPECT_TRUE(ImGui::GetIO().KeysDown[key_index(c.press.key)]) << c.what << ": the toolkit keeps the key";
    field.frame();
    EXPECT_FALSE(press_field_keys(keys)) << c.what;
    Field::hold(c.press, false);
  }
  // No field has the focus: nothing is taken.
  testing::BareFrames bare;
  bare.frame(ImVec2(-10, -10), false, [] {});
  const FieldKeyPress left[] = {{Key::Left}};
  EXPECT_TRUE(take_field_keys(left).presses.empty());
}

}  // namespace
}  // namespace qv::ui::field_keys_test
