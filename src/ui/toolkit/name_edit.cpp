/*
 * Runs a rename across frames: the same NameEdit is passed to the field each frame until the
 * response's end is no longer Open. The typed text stays in that record, and edited_name decides
 * separately whether it amounts to a new name.
 */
#include "ui/toolkit/name_edit.hpp"

#include <imgui.h>

#include <utility>

#include "base/text.hpp"
#include "i18n/i18n.hpp"

namespace qv::ui {

NameEdit begin_name_edit(std::string name, uint64_t frame) {
  NameEdit edit;
  edit.text = name;
  edit.old_name = std::move(name);
  edit.last_shown_frame = frame;
  return edit;
}

NameEditResponse name_edit_field(NameEdit& edit, RectF field, std::string_view id, float font_size, bool escape,
                                 bool enter) {
  const bool first = !edit.focus_requested;
  // Focus goes to the next widget submitted, so this must precede the text field.
  if (first) ImGui::SetKeyboardFocusHere();
  const TextFieldResponse typed = line_text_field(edit.text, field, id, font_size);
  edit.last_shown_frame = static_cast<uint64_t>(ImGui::GetFrameCount());
  NameEditResponse out;
  out.rect = typed.rect;
  if (first) {
    // Not focused yet: the caret lands as the next frame starts.
    edit.focus_requested = true;
    // Without this return the still unfocused field would pass for one that was left, and the
    // rename would finish at once.
    return out;
  }
  // Escape wins over Return and Tab.
  if (escape || toolkit_key_pressed(ToolkitKey::Escape)) {
    end_text_field_typing();
    out.end = NameEditEnd::Cancelled;
    return out;
  }
  const bool done = enter || toolkit_key_pressed(ToolkitKey::Enter) || toolkit_key_pressed(ToolkitKey::Tab);
  if (!done && typed.focused && !typed.lost_focus) return out;
  // A field that is no longer focused has no typing to end.
  if (typed.focused) end_text_field_typing();
  out.end = NameEditEnd::Finished;
  return out;
}

bool blank_name(std::string_view typed) { return base::trim_unicode_space(typed).empty(); }

std::optional<std::string> edited_name(std::string_view typed, std::string_view current) {
  const std::string_view name = base::trim_unicode_space(typed);
  // Compared trimmed: spaces typed around the old name rename nothing.
  if (name.empty() || name == current) return std::nullopt;
  // The name is only a view, so the result takes its own copy.
  return std::string(name);
}

std::string blank_name_reason() { return std::string(i18n::tr("A name can't be empty: the old name is kept.")); }

}  // namespace qv::ui
