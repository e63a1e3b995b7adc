#include "ui/toolkit/field_keys.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <array>
#include <utility>
#include <vector>

#include "ui/toolkit/focus_walk.hpp"
#include "ui/toolkit/widgets.hpp"

namespace qv::ui {

namespace {

// The toolkit's text edit takes its keys as these codes (its own table, which its headers keep private).
// They are this version's: a toolkit of another version is checked against its own table before use,
// since a code that moved would step the caret the wrong way or delete where the user only moved.
static_assert(IMGUI_VERSION_NUM == 18600,
              "the text-edit key codes below are the toolkit 1.86's: check them against the new version's");
constexpr int kEditLeft = 0x200000, kEditRight = 0x200001, kEditUp = 0x200002, kEditDown = 0x200003;
constexpr int kEditDelete = 0x200008, kEditBackspace = 0x200009;
constexpr int kEditWordLeft = 0x20000C, kEditWordRight = 0x20000D;
constexpr int kEditShift = 0x400000;

using Key = FieldKeyPress::Key;

// The toolkit's key of each `FieldKeyPress::Key`, in its order.
constexpr ImGuiKey kToolkitKeys[] = {ImGuiKey_LeftArrow, ImGuiKey_RightArrow, ImGuiKey_UpArrow,
                                     ImGuiKey_DownArrow, ImGuiKey_Backspace,  ImGuiKey_Delete};

// The focused field's edit, when a text field has the focus.
ImGuiInputTextState* focused_edit() {
  return text_field_has_focus() ? &GImGui->InputTextState : nullptr;
}

// The read-only fields drawn in the last two frames, by id and frame: the toolkit's edit does not say
// whether its field is read-only, and the keys are taken before the frame that draws it again.
std::vector<std::pair<ImGuiID, int>>& read_only_fields() {
  static std::vector<std::pair<ImGuiID, int>> fields;
  return fields;
}

bool read_only_field(ImGuiID id) {
  const int frame = ImGui::GetFrameCount();
  return std::ranges::any_of(read_only_fields(), [&](const auto& f) { return f.first == id && f.second >= frame - 1; });
}

// Whether the field acts on `p` as a caret step or an edit (the toolkit's other uses of these keys,
// and fields that cannot be edited, keep theirs).
bool field_takes(const ImGuiInputTextState& edit, const FieldKeyPress& p) {
  const bool lines = edit.Stb.single_line == 0;
  const bool read_only = read_only_field(edit.ID);
  switch (p.key) {
    case Key::Left:
    case Key::Right:
      return true;
    case Key::Up:
    case Key::Down:
      return lines && !p.ctrl;
    case Key::Backspace:
      return !read_only;
    case Key::Delete:
      return !read_only && !p.shift;
  }
  return false;
}

// The Up and Down presses of the frame in the one-line field that had the keys as it began, as steps.
struct TypedSteps {
  ImGuiID field = 0;
  int steps = 0;
};
TypedSteps& typed_steps() {
  static TypedSteps steps;
  return steps;
}

bool being_typed_in(ImGuiID id) {
  const ImGuiContext& g = *GImGui;
  return id != 0 && g.ActiveId == id && g.InputTextState.ID == id;
}

}  // namespace

void note_read_only_field() {
  const int frame = ImGui::GetFrameCount();
  const ImGuiID id = ImGui::GetItemID();
  auto& fields = read_only_fields();
  std::erase_if(fields, [&](const auto& f) { return f.second < frame - 1 || f.first == id; });
  fields.emplace_back(id, frame);
}

FieldKeys take_field_keys(std::span<const FieldKeyPress> presses) {
  ImGuiInputTextState* edit = focused_edit();
  typed_steps() = {};
  if (!edit || presses.empty()) return {};
  if (edit->Stb.single_line != 0)
    for (const FieldKeyPress& p : presses)
      if ((p.key == Key::Up || p.key == Key::Down) && !p.ctrl) {
        typed_steps().field = edit->ID;
        typed_steps().steps += (p.key == Key::Up ? 1 : -1) * (p.shift ? 10 : 1);
      }
  FieldKeys out{edit->ID, {}};
  ImGuiIO& io = ImGui::GetIO();
  std::array<bool, 6> refused{};
  for (const FieldKeyPress& p : presses)
    if (!field_takes(*edit, p)) refused[static_cast<size_t>(p.key)] = true;
  for (const FieldKeyPress& p : presses) {
    if (refused[static_cast<size_t>(p.key)]) continue;
    out.presses.push_back(p);
    const int index = io.KeyMap[kToolkitKeys[static_cast<size_t>(p.key)]];
    if (index >= 0 && index < IM_ARRAYSIZE(io.KeysDown)) io.KeysDown[index] = false;
  }
  return out;
}

bool press_field_keys(const FieldKeys& keys) {
  ImGuiInputTextState* edit = focused_edit();
  if (!edit || edit->ID != keys.field || keys.presses.empty()) return false;
  // As the toolkit maps each press: Ctrl steps by words and Ctrl+Backspace takes the word before the
  // caret, but Ctrl+Delete takes one character.
  for (const FieldKeyPress& p : keys.presses) {
    const int shift = p.shift ? kEditShift : 0;
    switch (p.key) {
      case Key::Left:
        edit->OnKeyPressed((p.ctrl ? kEditWordLeft : kEditLeft) | shift);
        break;
      case Key::Right:
        edit->OnKeyPressed((p.ctrl ? kEditWordRight : kEditRight) | shift);
        break;
      case Key::Up:
        edit->OnKeyPressed(kEditUp | shift);
        break;
      case Key::Down:
        edit->OnKeyPressed(kEditDown | shift);
        break;
      case Key::Backspace:
        if (p.ctrl && !edit->HasSelection()) edit->OnKeyPressed(kEditWordLeft | kEditShift);
        edit->OnKeyPressed(kEditBackspace | shift);
        break;
      case Key::Delete:
        edit->OnKeyPressed(kEditDelete | shift);
        break;
    }
  }
  return true;
}

int number_field_arrow_steps() {
  const ImGuiID id = GImGui->LastItemData.ID;
  if (!being_typed_in(id)) return ringed_item_arrow_steps();
  TypedSteps& typed = typed_steps();
  return typed.field == id ? std::exchange(typed.steps, 0) : 0;
}

void show_in_field_edit(std::string_view text) {
  if (!being_typed_in(GImGui->LastItemData.ID)) return;
  ImGuiInputTextState& edit = GImGui->InputTextState;
  if (edit.TextW.Size <= 0) return;
  // The edit's buffer keeps its capacity (the field's own); a longer text is cut to it.
  const char* end = nullptr;
  edit.CurLenW =
      ImTextStrFromUtf8(edit.TextW.Data, edit.TextW.Size, text.data(), text.data() + text.size(), &end);
  edit.CurLenA = static_cast<int>(end - text.data());
  edit.Stb.select_start = 0;
  edit.Stb.select_end = edit.Stb.cursor = edit.CurLenW;
  edit.Stb.has_preferred_x = 0;
}

}  // namespace qv::ui
