// The Levels branch of the adjustment editor: per channel, the histogram, the input levels (black
// point, gamma, white point) and the output levels as handles and fields, and Auto.
#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>
#include <string>

#include "i18n/i18n.hpp"
#include "ui/dialogs/adjustments/adjust_editor.hpp"
#include "ui/dialogs/adjustments/editor_rows.hpp"
#include "ui/toolkit/focus_walk.hpp"
#include "ui/toolkit/histogram_paint.hpp"

namespace qv::ui::adjust_rows {

namespace {

using nlohmann::json;

// One channel's five numbers, black, white and output on 0..255. The defaults change nothing, so a
// channel without stored settings shows as untouched. Equality lets the input strip tell a drag
// that moved a value from one that did not.
struct LevelValues {
  float in_black = 0, gamma = 1, in_white = 255, out_black = 0, out_white = 255;
  bool operator==(const LevelValues&) const = default;
};

LevelValues read_levels(const json& source) {
  LevelValues v;
  v.in_black = number_or(source, "inBlack", 0);
  v.gamma = number_or(source, "gamma", 1);
  v.in_white = number_or(source, "inWhite", 255);
  v.out_black = number_or(source, "outBlack", 0);
  v.out_white = number_or(source, "outWhite", 255);
  return v;
}

// The drag of one strip's handles, kept between frames: -1 none, else the handle.
int drag_handle(ImGuiID key) { return ImGui::GetStateStorage()->GetInt(key, -1); }
// The state storage belongs to the current window and reads back -1 for a key not yet set, so a
// strip needs no set-up before its first frame.
void set_drag_handle(ImGuiID key, int handle) { ImGui::GetStateStorage()->SetInt(key, handle); }

// An upward triangle 11 wide and 9 high with its tip on x; it fits within the 14 points of the
// strip.
void paint_handle(ImDrawList* dl, float x, float top, ImU32 fill) {
  const ImVec2 apex(x, top + 2), left(x - 5.5f, top + 11), right(x + 5.5f, top + 11);
  dl->AddTriangleFilled(apex, left, right, fill);
  dl->AddTriangle(apex, left, right, toolkit_colour(theme_palette().text_secondary), 1);
}

// A strip of handles W × 14 points: the track from L = left + 6 to R = right − 6. Returns the pointer
// as a level 0..255 while a drag is held on it (and the handle the press picked), and whether a drag
// ended this frame.
struct StripInput {
  // The two ends of the track, where levels 0 and 255 sit. They are inset by 6 so that a handle,
  // 5.5 to each side of its tip, stays inside the strip at both ends.
  float left = 0, right = 0, top = 0;
  bool held = false, pressed = false, released = false;
  float press_x = 0, pointer_x = 0;
  bool press_known = false, pointer_known = false;
};

// Lays out an invisible button and reports the mouse against it. The button stays active while the
// mouse is down, so a drag goes on when the pointer leaves the strip.
StripInput handle_strip(const AdjustSalt& salt, float width) {
  StripInput s;
  const ImVec2 at = ImGui::GetCursorScreenPos();
  begin_tab_pass();  // the handles follow the pointer; the fields under them take the keys
  // ImGui asserts on a button of zero width and reads a negative one as a distance from the right
  // edge, hence the floor of 1.
  ImGui::InvisibleButton(salt.hidden_id(), ImVec2(std::max(width, 1.0f), 14));
  end_tab_pass();
  note_last_item_rect(salt);
  s.left = at.x + 6;
  s.right = at.x + width - 6;
  s.top = at.y;
  const ImGuiIO& io = ImGui::GetIO();
  // The mouse button is tested too, so an activation that did not come from it does not count as a
  // drag.
  s.held = ImGui::IsItemActive() && io.MouseDown[0];
  s.pressed = ImGui::IsItemActivated();
  s.press_known = ImGui::IsMousePosValid(&io.MouseClickedPos[0]);
  // The handle is chosen from where the press began, not from where the pointer has got to by this
  // frame.
  s.press_x = io.MouseClickedPos[0].x;
  s.pointer_known = ImGui::IsMousePosValid();
  s.pointer_x = io.MousePos.x;
  return s;
}

// Screen x to level; a pointer beyond either end gives 0 or 255. With width 300 the track is 288
// long, so a pointer 144 from its left end gives 127.5. The floor of 1 on the span prevents a
// division by zero in a very narrow panel.
float strip_level(const StripInput& s, float x) {
  const float span = std::max(s.right - s.left, 1.0f);
  return std::clamp((x - s.left) / span * 255.0f, 0.0f, 255.0f);
}
float strip_x(const StripInput& s, float level) { return s.left + (s.right - s.left) * level / 255.0f; }

// The input level that gamma maps to mid-grey: the fraction t of the black-to-white span with
// t^(1/gamma) = 0.5, so t = 2^-gamma. For 0..255, gamma 1 sits at 127.5 and gamma 2 at 63.75.
float gamma_position(const LevelValues& v) {
  return v.in_black + (v.in_white - v.in_black) * std::exp2(-v.gamma);
}

// A field's edit: its new value when it changed, with the commit rule of the editors.
struct FieldEdit {
  bool changed = false, commit = false;
};
// Draws one number field and writes the edit into value. An edit that leaves the number as it was
// does not count as a change, so it causes no write to the parameters.
FieldEdit level_field(float& value, ValueRange range, float width, uint64_t editor, std::string_view part) {
  const AdjustSalt salt = adjust_salt(editor, part);
  const float before = value;
  const Response r = numeric_unit_field(value, range, "", width, salt);
  note_widget_rect(salt, r.rect);
  FieldEdit e;
  e.changed = r.changed && value != before;
  e.commit = edit_finished(state_key(editor, salt), r.pressed, e.changed);
  return e;
}

float round_32nd(float v) { return std::round(v * 32.0f) / 32.0f; }

}  // namespace

// Reads the chosen channel into v, lets Auto, the strips and the fields alter v in drawing order,
// and writes it back once at the end. Later rows therefore show what earlier ones changed in the
// same frame. The result's commit flag is separate from changed: releasing a handle commits
// without a new value.
AdjustEditResult levels_editor(json& params, const AdjustEditorContext& context) {
  const ThemePalette& p = theme_palette();
  AdjustEditResult result;
  bool values_changed = false;
  const std::span<const AdjustChannelEntry> table = adjust_channel_table(params, context.grey);

  // Channel row.
  const size_t channel = indexed_choice_row("Channel:", table, context.id);
  ImGui::SameLine();
  const bool auto_clicked = secondary_button(i18n::tr("Auto"), 0).clicked;
  note_last_item_rect(adjust_salt(context.id, "auto"));
  // The composite is the entry with an empty key; an index outside the table is treated the same
  // way.
  const std::string_view key = channel < table.size() ? table[channel].key : std::string_view();
  const bool composite = key.empty();

  LevelValues v;
  if (composite) {
    v = read_levels(params);
  } else {
    // The composite's values lie directly in params, any other channel's in an object under its
    // key. If that is absent or not an object, v keeps its defaults.
    const auto it = params.find(key);
    if (it != params.end() && it->is_object()) v = read_levels(*it);
  }

  // Without a histogram the click has no effect. Auto resets gamma but leaves the output levels
  // alone, and it is a finished edit at once.
  if (auto_clicked && context.histogram) {
    const auto [low, high] = levels_auto_points(histogram_table(context, channel));
    v.in_black = low;
    v.in_white = high;
    v.gamma = 1;
    values_changed = true;
    result.commit = true;
  }

  const float width = std::min(ImGui::GetContentRegionAvail().x, 300.0f);
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const Rgba8 colour = channel_display_colour(key);

  // Histogram box.
  {
    const ImVec2 at = ImGui::GetCursorScreenPos();
    ImGui::Dummy(ImVec2(std::max(width, 1.0f), 110));
    // Inset like the handle track, so the box's sides line up with levels 0 and 255 of the strip
    // below.
    const RectF box{at.x + 6, at.y, at.x + width - 6, at.y + 110};
    note_widget_rect(adjust_salt(context.id, "histogram"), box);
    dl->AddRectFilled(ImVec2(box.x0, box.y0), ImVec2(box.x1, box.y1), toolkit_colour(p.control_fill));
    if (context.histogram) {
      const bool grey_graph = composite || key == "black" || key == "lightness";
      const Rgba8 graph = grey_graph ? rgb(dark_palette() ? 0x969696 : 0x6e6e6e) : histogram_channel_color(key, p);
      paint_histogram(box, histogram_table(context, channel), graph);
    }
    dl->AddRect(ImVec2(box.x0, box.y0), ImVec2(box.x1, box.y1), toolkit_colour(p.control_border), 0, 0, 1);
  }

  // Input handles.
  {
    const AdjustSalt salt = adjust_salt(context.id, "input-strip");
    const ImGuiID drag_key = state_key(context.id, "input-drag");
    const StripInput s = handle_strip(salt, width);
    int handle = drag_handle(drag_key);
    if (s.held) {
      if (s.pressed && s.press_known) {
        const float bx = strip_x(s, v.in_black), gx = strip_x(s, gamma_position(v)), wx = strip_x(s, v.in_white);
        const float db = std::abs(s.press_x - bx), dg = std::abs(s.press_x - gx), dw = std::abs(s.press_x - wx);
        // The nearest handle wins, and a tie goes to the earlier one. With values 0, 1 and 255 on
        // a 288 track the handles stand at 0, 144 and 288; a press at 200 is 200, 56 and 88 away
        // and takes gamma.
        handle = 0;
        if (dg < db) handle = 1;
        if (dw < std::min(db, dg)) handle = 2;
      }
      if (handle >= 0 && s.pointer_known) {
        const LevelValues was = v;
        const float level = strip_level(s, s.pointer_x);
        if (handle == 0) {
          // Black stays at least 2 levels under white: with white at 100 it stops at 98. The white
          // handle keeps the same distance from its side.
          v.in_black = std::round(std::min(level, v.in_white - 2));
        } else if (handle == 2) {
          v.in_white = std::round(std::max(level, v.in_black + 2));
        } else {
          // Keeping t off 0 and 1 keeps the logarithm finite and the gamma above zero. A drag thus
          // reaches about 6.64 at most, while the field accepts up to 9.99.
          const float t = std::clamp((level - v.in_black) / std::max(v.in_white - v.in_black, 1.0f), 0.01f, 0.99f);
          // The inverse of gamma_position: the divisor is -ln 2, so t = 0.25 gives gamma 2.
          v.gamma = round_to(std::clamp(std::log(t) / -0.6931472f, 0.01f, 9.99f), 0.01f);
        }
        if (!(v == was)) values_changed = true;
      }
    } else if (handle >= 0) {
      // The mouse was let go. Earlier frames already wrote the values, so this just closes the
      // edit.
      result.commit = true;
      handle = -1;
    }
    set_drag_handle(drag_key, handle);
    // Painted after the drag is applied, so the handles are drawn at this frame's values.
    paint_handle(dl, strip_x(s, v.in_black), s.top, IM_COL32(0, 0, 0, 255));
    paint_handle(dl, strip_x(s, gamma_position(v)), s.top, IM_COL32(128, 128, 128, 255));
    paint_handle(dl, strip_x(s, v.in_white), s.top, IM_COL32(255, 255, 255, 255));
  }

  // Input fields.
  {
    const float f = std::min((width - 16) / 3, 70.0f);
    const float gap = round_32nd(std::max((width - 3 * f) / 2 - 12, 0.0f));
    float black = v.in_black, gamma = v.gamma, white = v.in_white;
    // The ranges 0..253 and 2..255 leave room for the 2 levels between black and white.
    const FieldEdit eb = level_field(black, {0, 253}, f, context.id, "inBlack");
    ImGui::SameLine(0, gap);
    const FieldEdit eg = level_field(gamma, {0.01f, 9.99f}, f, context.id, "gamma");
    ImGui::SameLine(0, gap);
    const FieldEdit ew = level_field(white, {2, 255}, f, context.id, "inWhite");
    // The range alone cannot see the other field, so the typed value is held against it here:
    // black 240 with white at 200 becomes 198.
    if (eb.changed) v.in_black = std::min(std::round(black), v.in_white - 2);
    if (eg.changed) v.gamma = round_to(std::clamp(gamma, 0.01f, 9.99f), 0.01f);
    if (ew.changed) v.in_white = std::max(std::round(white), v.in_black + 2);
    values_changed = values_changed || eb.changed || eg.changed || ew.changed;
    result.commit = result.commit || eb.commit || eg.commit || ew.commit;
  }

  ImGui::Dummy(ImVec2(0, 6));
  caption_label("Output Levels:");

  // Output gradient.
  {
    const ImVec2 at = ImGui::GetCursorScreenPos();
    ImGui::Dummy(ImVec2(std::max(width, 1.0f), 10));
    gradient_rect_mesh(dl, {at.x + 6, at.y, at.x + width - 6, at.y + 10}, rgb(0x000000), colour, false);
  }

  // Output handles: the black level may pass the white one.
  {
    const AdjustSalt salt = adjust_salt(context.id, "output-strip");
    const ImGuiID drag_key = state_key(context.id, "output-drag");
    const StripInput s = handle_strip(salt, width);
    int handle = drag_handle(drag_key);
    if (s.held) {
      if (s.pressed && s.press_known) {
        const float db = std::abs(s.press_x - strip_x(s, v.out_black));
        const float dw = std::abs(s.press_x - strip_x(s, v.out_white));
        // When both handles are equally far, the press takes black.
        handle = dw < db ? 1 : 0;
      }
      if (handle >= 0 && s.pointer_known) {
        const float level = std::round(strip_level(s, s.pointer_x));
        float& target = handle == 0 ? v.out_black : v.out_white;
        // The level is rounded first, so pointer moves within one level write nothing.
        if (target != level) {
          target = level;
          values_changed = true;
        }
      }
    } else if (handle >= 0) {
      result.commit = true;
      handle = -1;
    }
    set_drag_handle(drag_key, handle);
    paint_handle(dl, strip_x(s, v.out_black), s.top, IM_COL32(0, 0, 0, 255));
    paint_handle(dl, strip_x(s, v.out_white), s.top, IM_COL32(255, 255, 255, 255));
  }

  // Output fields.
  {
    const float f = std::min((width - 16) / 3, 70.0f);
    float black = v.out_black, white = v.out_white;
    const FieldEdit eb = level_field(black, {0, 255}, f, context.id, "outBlack");
    ImGui::SameLine(0, round_32nd(std::max(width - 2 * f - 16, 0.0f)));
    const FieldEdit ew = level_field(white, {0, 255}, f, context.id, "outWhite");
    if (eb.changed) v.out_black = std::round(black);
    if (ew.changed) v.out_white = std::round(white);
    values_changed = values_changed || eb.changed || ew.changed;
    result.commit = result.commit || eb.commit || ew.commit;
  }

  if (values_changed) {
    json written = json::object();
    written["inBlack"] = json_number(std::round(v.in_black));
    written["gamma"] = json_number(round_to(v.gamma, 0.01f));
    written["inWhite"] = json_number(std::round(v.in_white));
    written["outBlack"] = json_number(std::round(v.out_black));
    written["outWhite"] = json_number(std::round(v.out_white));
    if (composite) {
      // Merged key by key, because params also holds the other channels' objects, which replacing
      // it would lose.
      for (auto& [k, value] : written.items()) params[k] = value;
    } else {
      params[std::string(key)] = std::move(written);
    }
    result.changed = true;
  }
  return result;
}

}  // namespace qv::ui::adjust_rows
