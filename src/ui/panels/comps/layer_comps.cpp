/*
 * Draws a document's layer comps as a scrolling list, headed by a row for the last document state,
 * with a bar of command buttons below. The rows and buttons read the document and never change it:
 * a click leaves a new selection or a command request in a LayerCompsExchange passed through all
 * of them. When drawing is over, finish_layer_comps_frame stores the selection and runs the
 * command, which may replace the document. The selection lives in the app state and is checked
 * against the document's comps in each frame, so a deleted comp drops out by itself.
 */
#include "ui/panels/comps/layer_comps.hpp"

#include <imgui.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>

#include "doc/tree.hpp"
#include "i18n/i18n.hpp"
#include "ui/menus/availability.hpp"
#include "ui/menus/command_button.hpp"
#include "ui/menus/command_entry.hpp"
#include "ui/state/app_state.hpp"
#include "ui/toolkit/fonts.hpp"
#include "ui/toolkit/icons.hpp"

namespace qv::ui {

namespace {

// Horizontal places are distances in points from the row's left edge, except kToggleRight, which
// runs from the right edge to the last toggle's centre, and kNameRightGap.
constexpr float kCheckCentre = 14, kCheckSide = 12, kCheckMark = 10, kCheckColumn = 24;
constexpr float kLabelLeft = 30, kLabelSize = 12, kHintSize = 11.5f;
constexpr float kToggleBox = 20, kToggleIcon = 13, kToggleStep = 22, kToggleRight = 14;
constexpr float kWarningCentre = 37, kWarningIcon = 12, kWarningBox = 14, kWarningShift = 18;
// The warning's box spans 37 - 7 = 30 to 44, where the name would start, so the name moves by 18
// to 48. The toggles take 14 + 2 * 22 + 10 = 68 points at the right, and the gap of 80 leaves 12
// free before them.
constexpr float kNameRightGap = 80, kNameMinWidth = 20;

// One option of a comp: its icon, its label and its key in "layerComp.setOptions", left to right.
struct CompOption {
  // The key names the parameter sent with the command, and the salt is the prefix under which the
  // toggle's rectangle is noted, completed by the comp's id.
  std::string_view icon, label, key, salt;
  // A member pointer lets one loop in comp_row read the flag of whichever option it is drawing.
  bool doc::LayerComp::*flag;
};
constexpr std::array<CompOption, 3> kOptions = {{
    {"eye", "Visibility", "visibility", "qv-comp-visibility.", &doc::LayerComp::apply_visibility},
    {"move", "Position", "position", "qv-comp-position.", &doc::LayerComp::apply_position},
    {"sparkles", "Appearance (Layer Style)", "appearance", "qv-comp-appearance.", &doc::LayerComp::apply_appearance},
}};

bool has_comp(const doc::Document& d, uint32_t id) {
  return std::any_of(d.layer_comps.begin(), d.layer_comps.end(), [&](const doc::LayerComp& c) { return c.id == id; });
}

// Null when no document is active, when the index lies past the slots, or when the slot holds no
// document. The pointer does not own the document, so it must not be used after a command that may
// replace it.
const doc::Document* active_document(const AppState& state) {
  const engine::Engine& e = state.engine;
  if (!e.active_document || *e.active_document >= e.slots.size()) return nullptr;
  return e.slots[*e.active_document].document.get();
}

// A square around the centre, edges included; side is its full width.
bool inside(ImVec2 p, ImVec2 centre, float side) {
  return std::abs(p.x - centre.x) <= side / 2 && std::abs(p.y - centre.y) <= side / 2;
}

// "{prefix}{id}" in a buffer that lives until the next call: rows in view make no strings.
std::string_view salted(std::string_view prefix, uint32_t id) {
  // One buffer serves all calls, so a result has to be used up before the next call and two
  // results cannot be held side by side.
  static char buffer[64];
  // An id has at most 10 digits, so the 12 bytes kept back are enough for the conversion to
  // succeed; a prefix longer than 52 characters is cut. The view carries its length, and no
  // terminator is written.
  const size_t n = std::min(prefix.size(), sizeof buffer - 12);
  std::copy_n(prefix.begin(), n, buffer);
  const auto made = std::to_chars(buffer + n, buffer + sizeof buffer, id);
  return {buffer, static_cast<size_t>(made.ptr - buffer)};
}

void paint_check_box(ImDrawList* dl, float x0, float cy, Rgba8 stroke) {
  const ImVec2 a(x0 + kCheckCentre - kCheckSide / 2, cy - kCheckSide / 2);
  dl->AddRect(a, ImVec2(a.x + kCheckSide, a.y + kCheckSide), toolkit_colour(stroke), 2.0f, 0, 1.0f);
}

void paint_check_mark(float x0, float cy, Rgba8 tint) {
  paint_icon("check", x0 + kCheckCentre - kCheckMark / 2, cy - kCheckMark / 2, kCheckMark, tint);
}

// A label wrapped at the available width, laid out as one item.
void wrapped_label(std::string_view text, float size, Rgba8 colour) {
  ImFont* font = interface_font(InterfaceFont::Proportional);
  const ImVec2 at = ImGui::GetCursorScreenPos();
  // A wrap width of 0 would turn wrapping off in ImGui, hence the lower bound of 1.
  const float wrap = std::max(ImGui::GetContentRegionAvail().x, 1.0f);
  const ImVec2 extent = font->CalcTextSizeA(size, FLT_MAX, wrap, text.data(), text.data() + text.size());
  // Takes the measured height, so that what follows starts below the last wrapped line and the
  // caller can note the label as the last item.
  ImGui::Dummy(ImVec2(wrap, extent.y));
  ImGui::GetWindowDrawList()->AddText(font, size, at, toolkit_colour(colour), text.data(), text.data() + text.size(), wrap);
}

void bottom_line(ImDrawList* dl, float x0, float x1, float y1, Rgba8 colour) {
  dl->AddLine(ImVec2(x0, y1 - 0.5f), ImVec2(x1, y1 - 0.5f), toolkit_colour(colour), 1.0f);
}

// Allocates a row of the full width and the height; its corners, whether the pointer is over it and
// whether a primary click ended on it this frame.
struct RowHit {
  ImVec2 a, b;
  bool hovered = false, clicked = false, double_clicked = false;
};
// The row is one invisible button; its parts are told apart later by the pointer's position. The
// button's label is the same for all rows, so the pushed id is what keeps them distinct and must
// be unique within the list.
RowHit allocate_row(float height, std::string_view id) {
  RowHit r;
  const float width = std::max(ImGui::GetContentRegionAvail().x, 1.0f);
  r.a = ImGui::GetCursorScreenPos();
  ImGui::PushID(id.data(), id.data() + id.size());
  r.clicked = ImGui::InvisibleButton("##comp-row", ImVec2(width, height));
  r.hovered = ImGui::IsItemHovered();
  ImGui::PopID();
  r.b = ImVec2(r.a.x + width, r.a.y + height);
  const ImGuiIO& io = ImGui::GetIO();
  // The last click count is still 2 when the button comes up, whereas the per-frame count is reset
  // after the press. The second release of a double click therefore reports clicked and
  // double_clicked together.
  r.double_clicked = r.hovered && io.MouseReleased[ImGuiMouseButton_Left] && io.MouseClickedLastCount[ImGuiMouseButton_Left] == 2;
  return r;
}

// Highlighted and ticked while no comp is applied. A click restores the saved state, which takes
// both an applied comp and a saved state to return to.
void last_state_row(float row_height, std::optional<uint32_t> applied, const LayerCompsColours& c,
                    const doc::Document& d, LayerCompsExchange& out) {
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const RowHit r = allocate_row(row_height, "last-state");
  note_widget_rect("qv-comp-last-state", {r.a.x, r.a.y, r.b.x, r.b.y});
  const float cy = (r.a.y + r.b.y) / 2;
  if (!applied) dl->AddRectFilled(r.a, r.b, toolkit_colour(c.list_selected_fill));
  else if (r.hovered) dl->AddRectFilled(r.a, r.b, toolkit_colour(scale_color(c.item_fill, 0.5f)));
  paint_check_box(dl, r.a.x, cy, c.text_faint);
  if (!applied) paint_check_mark(r.a.x, cy, c.icon_color);
  // With no comp applied the document already shows its own state; with no saved state there is
  // nothing to go back to. Either way the row says why a click does nothing.
  const bool restorable = applied && d.last_document_state;
  const std::string_view label = i18n::tr("Last Document State");
  // Faint marks the one case where a comp is applied but no state was saved; with no comp applied,
  // the row is the current one and keeps the normal colour.
  const Rgba8 label_colour = restorable || !applied ? c.text_secondary : c.text_faint;
  dl->AddText(interface_font(InterfaceFont::Proportional), kLabelSize, ImVec2(r.a.x + kLabelLeft, cy - kLabelSize / 2),
              toolkit_colour(label_colour), label.data(), label.data() + label.size());
  // The translated text is a view, so it is copied into a string for the terminator that the
  // format needs.
  if (r.hovered && !restorable)
    ImGui::SetTooltip("%s", std::string(i18n::tr(applied ? "No saved document state to restore"
                                                         : "The document shows its own state"))
                                .c_str());
  if (r.clicked && restorable) out.ask("layerComp.restoreLastDocumentState", nlohmann::json::object());
  bottom_line(dl, r.a.x, r.b.x, r.b.y, c.separator_color);
}

// Draws one comp and settles who gets the click: the toggles and the warning are tested first and
// set hit, and the row itself selects or applies only if none of them took it. Since they are
// areas of the row's single button, the pointer's place on release decides.
void comp_row(float row_height, const doc::LayerComp& comp, std::optional<uint32_t> applied,
              std::optional<uint32_t> selected, const LayerCompsColours& c, const doc::Document& d,
              LayerCompsExchange& out) {
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const RowHit r = allocate_row(row_height, salted("comp.", comp.id));
  note_shown_rect(salted("qv-comp-row.", comp.id), {r.a.x, r.a.y, r.b.x, r.b.y});
  const float x0 = r.a.x, x1 = r.b.x, cy = (r.a.y + r.b.y) / 2;
  const ImVec2 pointer = ImGui::GetIO().MousePos;
  if (selected == comp.id) dl->AddRectFilled(r.a, r.b, toolkit_colour(c.list_selected_fill));
  else if (r.hovered) dl->AddRectFilled(r.a, r.b, toolkit_colour(scale_color(c.item_fill, 0.5f)));
  paint_check_box(dl, x0, cy, c.text_faint);
  if (applied == comp.id) paint_check_mark(x0, cy, c.accent);

  bool hit = false;  // a toggle or the warning took the click
  for (size_t i = 0; i < kOptions.size(); ++i) {
    const CompOption& o = kOptions[i];
    const bool on = comp.*o.flag;
    // Counts back from the right edge: with three options the centres lie 58, 36 and 14 points
    // left of x1.
    const ImVec2 centre(x1 - kToggleRight - kToggleStep * static_cast<float>(kOptions.size() - 1 - i), cy);
    const ImVec2 box_a(centre.x - kToggleBox / 2, centre.y - kToggleBox / 2);
    const ImVec2 box_b(centre.x + kToggleBox / 2, centre.y + kToggleBox / 2);
    note_widget_rect(salted(o.salt, comp.id), {box_a.x, box_a.y, box_b.x, box_b.y});
    // Requires the row to be hovered as well, so a toggle does not react while something else
    // covers the row.
    const bool over = r.hovered && inside(pointer, centre, kToggleBox);
    if (over) {
      dl->AddRectFilled(box_a, box_b, toolkit_colour(c.item_fill), 3.0f);
      const std::string_view option = i18n::tr(o.label);
      ImGui::SetTooltip("%s", (on ? i18n::tr_format("Apply {option}: on", {{"option", option}})
                                  : i18n::tr_format("Apply {option}: off", {{"option", option}}))
                                  .c_str());
    }
    paint_icon(o.icon, centre.x - kToggleIcon / 2, centre.y - kToggleIcon / 2, kToggleIcon,
               on ? c.icon_color : scale_color(c.text_faint, 0.45f));
    if (over && r.clicked) {
      // Asks for the opposite of the flag as drawn and names this option alone. The comp is not
      // touched here, so the icon changes once the command has altered the document.
      out.ask("layerComp.setOptions", {{"comp", comp.id}, {std::string(o.key), !on}});
      hit = true;
    }
  }

  float name_left = x0 + kLabelLeft;
  // Counts the recorded layers that the document no longer has; the count also picks the singular
  // or plural text below.
  const size_t missing = doc::missing_layer_ids(d, comp).size();
  if (missing != 0) {
    const ImVec2 centre(x0 + kWarningCentre, cy);
    paint_icon("triangle-alert", centre.x - kWarningIcon / 2, centre.y - kWarningIcon / 2, kWarningIcon, c.warning_color);
    note_widget_rect(salted("qv-comp-warning.", comp.id), {centre.x - kWarningBox / 2, centre.y - kWarningBox / 2,
                                                            centre.x + kWarningBox / 2, centre.y + kWarningBox / 2});
    const bool over = r.hovered && inside(pointer, centre, kWarningBox);
    if (over)
      ImGui::SetTooltip("%s", i18n::tr_plural(i18n::current_language(), missing,
                                              "{n} layer recorded by this comp was deleted. Update the comp, or "
                                              "clear the warning.",
                                              "{n} layers recorded by this comp were deleted. Update the comp, or "
                                              "clear the warning.").c_str());
    if (over && r.clicked) {
      // The request carries no comp id, unlike those of the toggles.
      out.ask("layerComp.updateWarnings", {{"clear", true}});
      hit = true;
    }
    name_left += kWarningShift;
  }

  // In a row 300 points wide the name gets 300 - 80 - 30 = 190 points, or 172 beside a warning.
  // The minimum of 20 keeps the width positive in a very narrow panel.
  const float wrap = std::max(kNameMinWidth, x1 - kNameRightGap - name_left);
  ImFont* font = interface_font(InterfaceFont::Proportional);
  const char* name = comp.name.data();
  // Measured with the same wrap width as it is drawn, so a name of several lines is centred as a
  // block.
  const ImVec2 size = font->CalcTextSizeA(kLabelSize, FLT_MAX, wrap, name, name + comp.name.size());
  dl->AddText(font, kLabelSize, ImVec2(name_left, cy - size.y / 2), toolkit_colour(c.text_primary), name,
              name + comp.name.size(), wrap);

  // The toggles' and the warning's tooltips come first: the comment is the rest of the row's.
  if (r.hovered && !comp.comment.empty() && !ImGui::IsAnyItemActive() && !hit) {
    // Tests the same areas as the code above, because a second tooltip would replace the one
    // already set. A change to the place or size of a toggle or of the warning has to be made in
    // both.
    bool over_part = missing != 0 && inside(pointer, ImVec2(x0 + kWarningCentre, cy), kWarningBox);
    for (size_t i = 0; i < kOptions.size(); ++i)
      over_part = over_part ||
                  inside(pointer, ImVec2(x1 - kToggleRight - kToggleStep * static_cast<float>(kOptions.size() - 1 - i), cy), kToggleBox);
    // The comment goes through "%s", so a percent sign in it is shown and not read as a format.
    if (!over_part) ImGui::SetTooltip("%s", comp.comment.c_str());
  }
  // A click anywhere else on the row selects the comp; within the first 24 points, the check box
  // column, it applies it too.
  if (!hit && r.clicked) {
    out.new_selection = comp.id;
    if (pointer.x < x0 + kCheckColumn) out.ask("layerComp.apply", {{"comp", comp.id}});
  }
  // The clicks of a double click have already selected the comp; two quick clicks on a toggle do
  // not end here, as hit is set.
  if (!hit && r.double_clicked) out.ask("layerComp.apply", {{"comp", comp.id}});
  bottom_line(dl, x0, x1, r.b.y, scale_color(c.separator_color, 0.5f));
}

// The bar under the list: the chevrons apply the previous or next comp at its left, the comp buttons
// stand at its right (the first rightmost). A button that needs a comp is drawn unavailable with the
// reason while the document has none, so that no click on it goes unanswered; every button is also
// judged as the menu bar judges its command (`command_row`: a background job on the document, ...).
void layer_comps_button_row(const MenuState& menus, bool has_comps, std::optional<uint32_t> selected,
                            LayerCompsExchange& out) {
  // needs_comps marks the buttons that have nothing to work on in a document without comps;
  // creating one is the exception.
  struct Button {
    std::string_view icon, tooltip, command, salt;
    bool needs_comps;
  };
  static constexpr Button kNav[] = {
      {"chevrons-left", "Apply previous selected layer comp", "layerComp.previous", "qv-comp-previous", true},
      {"chevrons-right", "Apply next selected layer comp", "layerComp.next", "qv-comp-next", true},
  };
  static constexpr Button kComps[] = {
      {"trash", "Delete layer comp", "layerComp.delete", "qv-comp-delete", true},
      {"file-plus", "Create new layer comp", "layerComp.new", "qv-comp-new", false},
      {"rotate-cw", "Update layer comp (visibility, position and appearance)", "layerComp.update",
       "qv-comp-update", true},
  };
  constexpr float kButton = 24;
  const auto button = [&](const Button& b) {
    // Delete and update name the selected comp, or send an empty object when none is selected. The
    // other commands take no parameters from here.
    const nlohmann::json params =
        b.command == "layerComp.delete" || b.command == "layerComp.update"
            ? (selected ? nlohmann::json{{"comp", *selected}} : nlohmann::json::object())
            : nlohmann::json::object();
    // The reason is a function, so its text is made when asked for and not for each button in each
    // frame.
    const CommandRow row = b.needs_comps && !has_comps
                               ? CommandRow{false, [] { return std::string(i18n::tr("the document has no layer comps")); }}
                               : command_row(menus, b.command);
    const Response r = command_icon_button(row, b.icon, kButton, b.tooltip);
    note_widget_rect(b.salt, r.rect);
    // The enabled flag is tested beside the click, so a disabled command never becomes a request.
    if (r.clicked && row.enabled) out.ask(std::string(b.command), params);
  };
  const ImVec2 at = ImGui::GetCursorScreenPos();
  const float right = at.x + ImGui::GetContentRegionAvail().x;
  // The tight spacing is meant for the two chevrons and is popped after them; the right-hand group
  // sets its own gaps of 2 through the row helper.
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(2, ImGui::GetStyle().ItemSpacing.y));
  for (const Button& b : kNav) {
    button(b);
    ImGui::SameLine();
  }
  ImGui::PopStyleVar();
  RightToLeftRow row{right, at.y, at.y + kButton};
  for (const Button& b : kComps) {
    row.place(kButton, kButton);
    button(b);
    row.space(2);
  }
  // The right-hand group leaves the cursor somewhere in the bar. This puts it below the 24-point
  // buttons at the left edge, and the empty item makes the window count that place.
  ImGui::SetCursorScreenPos(ImVec2(at.x, at.y + kButton));
  ImGui::Dummy(ImVec2(0, 0));
}

}  // namespace

LayerCompsColours layer_comps_colours(const ThemePalette& p) {
  // Filled by position, so the order here has to follow the order of the struct's fields.
  return {p.hover_fill, p.text, p.text_secondary, p.text_faint, p.text_muted, p.accent, p.separator, p.warning,
          p.chrome_highlight};
}

void layer_comps_list(float row_height, std::optional<uint32_t> applied, const LayerCompsColours& c,
                      const doc::Document& d, std::optional<uint32_t> selected, LayerCompsExchange& out) {
  // No vertical spacing, so that the rows touch and no gap between them ignores the pointer. Both
  // ways out of the function have to pop it; the empty case does so early, which gives the hint
  // normal spacing.
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 0));
  last_state_row(row_height, applied, c, d, out);
  if (d.layer_comps.empty()) {
    ImGui::PopStyleVar();
    ImGui::Dummy(ImVec2(0, 6));
    const std::string_view hint =
        i18n::tr("Capture the visibility, position and style of every layer with + below, then switch between versions.");
    wrapped_label(hint, kHintSize, c.text_faint);
    note_last_item_rect("qv-comp-hint");
    return;
  }
  for (const doc::LayerComp& comp : d.layer_comps) comp_row(row_height, comp, applied, selected, c, d, out);
  ImGui::PopStyleVar();
}

// The user's pick wins while its comp exists, then the last applied comp, then nothing. If 7 was
// picked and then deleted while 3 was the last applied, the result is 3; the stored pick itself is
// not cleared.
std::optional<uint32_t> resolved_layer_comp(const doc::Document& d, std::optional<uint32_t> picked) {
  if (picked && has_comp(d, *picked)) return picked;
  if (d.last_applied_comp && has_comp(d, *d.last_applied_comp)) return d.last_applied_comp;
  return std::nullopt;
}

// Runs once per frame after all drawing. The new selection is stored before the command runs, so
// the command already finds it in the state.
void finish_layer_comps_frame(AppState& state, LayerCompsExchange exchange) {
  if (exchange.new_selection) state.selected_layer_comp = exchange.new_selection;
  if (!exchange.request) return;
  // Bound by reference into the exchange: the parameters are moved out, while id stays intact for
  // the comparison below.
  auto& [id, params] = *exchange.request;
  UiCommandOutcome r = run_ui_command(state, id, std::move(params));
  if (!r) show_command_failure(state, std::move(r.error()));
  if (id == "layerComp.new") {
    // Looked up again, because the command may have put another document in the slot. The
    // selection then follows the comp this document names as last applied.
    const doc::Document* d = active_document(state);
    state.selected_layer_comp = d ? d->last_applied_comp : std::nullopt;
  }
}

void layer_comps_panel(AppState& state) {
  const ThemePalette& p = theme_palette();
  const doc::Document* active = active_document(state);
  if (!active) {
    ImGui::TextColored(ImGui::ColorConvertU32ToFloat4(toolkit_colour(p.text_faint)), "%s",
                       std::string(i18n::tr("No document")).c_str());
    return;
  }
  // Held to the end: a command run below may replace the slot's snapshot.
  const engine::DocumentPtr document = state.engine.slots[*state.engine.active_document].document;
  // Resolved once before drawing, so the list and the buttons agree within a frame; a row clicked
  // now becomes the buttons' target in the next one.
  const std::optional<uint32_t> selected = resolved_layer_comp(*document, state.selected_layer_comp);
  LayerCompsExchange exchange;
  // The button row stays pinned under the list, the list scrolling in what is left: 4 points of space,
  // the 24-point buttons and the spacing before and after them.
  const float bar = 4 + 24 + 2 * ImGui::GetStyle().ItemSpacing.y;
  const float height = list_height_over_footer(ImGui::GetContentRegionAvail().y, bar);
  if (ImGui::BeginChild("##layerComps.list", ImVec2(0, height)))
    layer_comps_list(kLayerCompRowHeight, document->last_applied_comp, layer_comps_colours(p), *document, selected,
                     exchange);
  // Called whether or not BeginChild returned true, as ImGui demands.
  ImGui::EndChild();
  ImGui::Dummy(ImVec2(0, 4));
  layer_comps_button_row(menu_state_of(state), !document->layer_comps.empty(), selected, exchange);
  // Comes last because the rows and buttons above still read the document that a command may
  // replace.
  finish_layer_comps_frame(state, std::move(exchange));
}

}  // namespace qv::ui
