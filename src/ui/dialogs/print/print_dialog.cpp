/*
 * Draws the print dialog, a scaled picture of the page beside a column of settings, and carries
 * out its OK. The settings live in one JSON object, which starts from the remembered settings with
 * defaults filling the gaps. The column edits that object in place, and each frame the body turns
 * it into command parameters when they are out of date, from which the preview parses its layout.
 * Submitting builds the parameters afresh and either runs "file.print" or opens a save browser
 * that leads to the same command with a PDF path.
 */
#include "ui/dialogs/print/print_dialog.hpp"

#include <imgui.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>

#include "commands/print/print_cmds.hpp"
#include "compose/preview.hpp"
#include "engine/engine.hpp"
#include "i18n/i18n.hpp"
#include "ui/canvas/render/dialog_previews.hpp"
#include "ui/canvas/view/central.hpp"
#include "ui/dialogs/batch_form/batch_form.hpp"
#include "ui/dialogs/dialog_pictures.hpp"
#include "ui/dialogs/file_browser/file_browser.hpp"
#include "ui/dialogs/form.hpp"
#include "ui/dialogs/option_rows.hpp"
#include "ui/dialogs/print/print_rows.hpp"
#include "ui/menus/command_entry.hpp"
#include "ui/state/app_state.hpp"
#include "ui/state/canvas_textures.hpp"
#include "ui/state/dialog_target.hpp"
#include "ui/toolkit/json_fields.hpp"
#include "ui/toolkit/widgets.hpp"

namespace qv::ui {

using nlohmann::json;

namespace {

// The first word of a pair is what the fields store, the second its label. "quorvaneManages" is
// also compared by name in print_settings_column to show the profile and intent rows, so the two
// places must change together.
constexpr StaticChoice kColorHandling[] = {{"printerManages", "Printer Manages Colors"},
                                           {"quorvaneManages", "VESKA Manages Colors"},
                                           {"noColorManagement", "No Color Management"}};
constexpr StaticChoice kPrinterProfiles[] = {{"coated-cmyk", "Coated CMYK"},
                                             {"srgb", "sRGB IEC61966-2.1"},
                                             {"oprgb-compat", "opRGB (1998) compatible"},
                                             {"display-p3", "Display P3"},
                                             {"gray-gamma-2.2", "Gray Gamma 2.2"}};
constexpr float kPreviewWidth = 330, kPreviewHeight = 400;
constexpr uint32_t kThumbEdge = 400;

// The thumbnail the preview paints: remade only when the document or its revision changes.
const CanvasTexture* thumbnail(AppState& state, CanvasTextureStore& store, const engine::DocumentSlot& slot) {
  PrintThumb& t = dialog_pictures(state).print;
  // The store is part of the key too: a texture made by another store is not reused. A null
  // texture never matches, so after an empty render the next call tries again.
  if (t.texture && t.document == slot.document && t.revision == slot.revision && t.store == &store)
    return t.texture.get();
  const compose::Rgba8Image image =
      compose::rgba_to_rgba8(compose::render_layer_preview(*slot.document, kThumbEdge));
  // The new key replaces the old entry before the empty check, so a document that renders to
  // nothing can't leave the previous document's picture in the cache.
  t = PrintThumb{slot.document, slot.revision, &store, nullptr};
  if (image.width == 0 || image.height == 0) return nullptr;
  t.texture =
      store.create("print-thumb", image.width, image.height, image.bytes, gpu::gl::Sampling{});  // linear
  return t.texture.get();
}

// A missing key, a value that is not a boolean and fields that are not an object all give the
// fallback: "center" stored as the number 1 with fallback true reads as true. Callers pass the
// same fallback as the matching checkbox row, so the box and the rows that depend on it agree.
bool stored_bool(const json& fields, std::string_view key, bool fallback) {
  if (!fields.is_object()) return fallback;
  const auto it = fields.find(key);
  return it != fields.end() && it->is_boolean() ? it->get<bool>() : fallback;
}

void print_preview(AppState& state, CanvasTextureStore* textures, const engine::DocumentSlot& slot, const json& params) {
  const ThemePalette& pal = theme_palette();
  const ImVec2 at = ImGui::GetCursorScreenPos();
  // Draw list calls take no room in the layout, so the box is reserved first. It keeps its size
  // when the layout fails to parse, and the settings column beside it doesn't jump.
  ImGui::Dummy(ImVec2(kPreviewWidth, kPreviewHeight));
  note_last_item_rect("qv-print-preview");
  ImDrawList* dl = ImGui::GetWindowDrawList();
  dl->AddRectFilled(at, ImVec2(at.x + kPreviewWidth, at.y + kPreviewHeight),
                    toolkit_colour(pal.background_deepest));
  const auto layout = commands::parse_print_layout(*slot.document, params, "file.print");
  if (!layout) {
    const std::string text = layout.error().text();
    const ImVec2 size = ImGui::CalcTextSize(text.c_str(), nullptr, false, kPreviewWidth - 20);
    // A null font and size 0 mean ImGui's current font at its current size. The wrap width is the
    // one used to measure the text, otherwise the centring would be off.
    dl->AddText(nullptr, 0, ImVec2(at.x + (kPreviewWidth - size.x) / 2, at.y + (kPreviewHeight - size.y) / 2),
                toolkit_colour(pal.text_secondary), text.c_str(), nullptr, kPreviewWidth - 20);
    return;
  }
  const commands::PrintLayout& l = *layout;
  // The paper is fitted into the box less 10 pixels on each side. Letter at 612 by 792 points
  // gives sx = 310/612 = 0.507 and sy = 380/792 = 0.480; the smaller wins, so the page is drawn
  // about 294 by 380 pixels.
  const double sx = (kPreviewWidth - 20) / l.paper_width, sy = (kPreviewHeight - 20) / l.paper_height;
  // std::min returns its first argument when the comparison involves NaN, so a NaN sx would win
  // over a usable sy; the tests pick the other side instead.
  const double s = std::isnan(sx) ? sy : std::isnan(sy) ? sx : std::min(sx, sy);
  const float pw = static_cast<float>(l.paper_width * s), ph = static_cast<float>(l.paper_height * s);
  const ImVec2 p0(at.x + (kPreviewWidth - pw) / 2, at.y + (kPreviewHeight - ph) / 2),
      p1(p0.x + pw, p0.y + ph);
  dl->AddRectFilled(p0, p1, IM_COL32_WHITE);
  dl->AddRect(p0, p1, toolkit_colour(pal.separator));
  const float left = p0.x + static_cast<float>(l.image_x * s);
  // The layout measures image_y upwards from the paper's bottom edge while screen y grows
  // downwards, so the top edge is counted back from p1.y. With image_y 72 and height 648 on a 792
  // point page, the image starts 72 points below the paper's top.
  const float top = p1.y - static_cast<float>((l.image_y + l.image_height) * s);
  const ImVec2 i0(left, top),
      i1(left + static_cast<float>(l.image_width * s), top + static_cast<float>(l.image_height * s));
  if (textures)
    if (const CanvasTexture* t = thumbnail(state, *textures, slot); t && t->native_id) {
      // An image larger than the paper, or moved past its edge, is cut off at the paper. The clip
      // is popped before the marks, which lie outside the image and may fall beyond the sheet.
      dl->PushClipRect(p0, p1, true);
      dl->AddImage(reinterpret_cast<ImTextureID>(static_cast<uintptr_t>(t->native_id)), i0, i1);
      dl->PopClipRect();
    }
  const ImU32 black = IM_COL32(0, 0, 0, 255);
  if (l.corner_crop_marks)
    for (const ImVec2& c : {i0, ImVec2(i1.x, i0.y), ImVec2(i0.x, i1.y), i1}) {
      // The sign points each mark away from the image: left corners go left, top corners go up.
      // Exact float comparison works because the corners are copies of i0 and i1. The lines run
      // from 3 to 12 pixels outside the corner, leaving a gap at the image.
      const float dx = c.x == i0.x ? -1.0f : 1.0f, dy = c.y == i0.y ? -1.0f : 1.0f;
      dl->AddLine(ImVec2(c.x + dx * 3, c.y), ImVec2(c.x + dx * 12, c.y), black);
      dl->AddLine(ImVec2(c.x, c.y + dy * 3), ImVec2(c.x, c.y + dy * 12), black);
    }
  if (l.registration_marks) {
    const ImVec2 mid((i0.x + i1.x) / 2, (i0.y + i1.y) / 2);
    for (const ImVec2& c :
         {ImVec2(mid.x, i0.y - 9), ImVec2(mid.x, i1.y + 9), ImVec2(i0.x - 9, mid.y), ImVec2(i1.x + 9, mid.y)})
      dl->AddCircle(c, 3.5f, black, 0, 1);
  }
  static thread_local std::string caption;  // kept: the preview is drawn on every frame
  print_preview_caption_into(caption, l);
  sized_text(InterfaceFont::Proportional, 11, print_layout_fits(l) ? pal.text_secondary : pal.warning,
             caption);
  note_last_item_rect("qv-print-caption");
}

}  // namespace

// The presence of the key decides, whatever its value; print_dialog_fields puts it there.
bool is_print_dialog(const json& fields) {
  return fields.is_object() && fields.contains("__print");
}

// Builds the fields in three layers: the dialog's own markers, then the kept settings, then
// defaults for what is still absent. Kept {"copies": 3} leaves copies at 3 and gains paper
// "letter"; with nothing kept, all the defaults apply.
json print_dialog_fields(const std::optional<json>& kept) {
  json fields = {{"__print", true}, {"__label", "VESKA Print Settings"}};
  if (kept && kept->is_object())
    for (const auto& [key, value] : kept->items()) fields[key] = value;
  const json defaults = {{"printer", ""},
                         {"copies", 1},
                         {"paper", "letter"},
                         {"orientation", "portrait"},
                         {"colorHandling", "printerManages"},
                         {"printerProfile", "coated-cmyk"},
                         {"intent", "relative"},
                         {"bpc", true},
                         {"center", true},
                         {"top", 0},
                         {"left", 0},
                         {"scale", 100},
                         {"scaleToFit", false},
                         {"cornerCropMarks", false},
                         {"centerCropMarks", false},
                         {"registrationMarks", false},
                         {"description", false},
                         {"labels", false},
                         {"output", ""}};
  // Only absent keys are filled. A kept value of null or of an unexpected type stays as it is, so
  // readers of the fields must cope with it, as stored_bool does.
  for (const auto& [key, value] : defaults.items())
    if (!fields.contains(key)) fields[key] = value;
  return fields;
}

uint64_t print_settings_dialog(AppState& state) {
  return push_dialog(state, DialogKind::Command,
                     print_dialog_fields(state.engine.remembered_settings.last_print_settings));
}

// Offsets and sizes are in the paper's unit and compared without tolerance; an image that exactly
// touches the edges fits. On paper 612 wide, x 36 with width 540 ends at 576 and fits, while x 100
// ends at 640 and doesn't.
bool print_layout_fits(const commands::PrintLayout& l) {
  return l.image_x >= 0 && l.image_y >= 0 && l.image_x + l.image_width <= l.paper_width &&
         l.image_y + l.image_height <= l.paper_height;
}

std::string_view print_preview_caption_into(std::string& out, const commands::PrintLayout& l) {
  // The format arguments are views into these buffers, so each number needs its own slot and the
  // array must live until the formatting call is done.
  std::array<std::array<char, 48>, 3> texts{};
  const auto fixed = [&](size_t k, double v, int digits) {
    std::snprintf(texts[k].data(), texts[k].size(), "%.*f", digits, v);
    return std::string_view(texts[k].data());
  };
  // The scale is a fraction and the paper is in points, 72 to the inch: scale 1 on 612 by 792
  // gives "100.0", "8.50" and "11.00".
  const std::array<i18n::FormatArg, 3> args{{{"scale", fixed(0, l.scale * 100, 1)},
                                             {"width", fixed(1, l.paper_width / 72, 2)},
                                             {"height", fixed(2, l.paper_height / 72, 2)}}};
  if (print_layout_fits(l))
    return i18n::tr_format_into(out, "Scale {scale}%  \u00b7  {width} \u00d7 {height} in", args);
  return i18n::tr_format_into(
      out, "Scale {scale}%  \u00b7  {width} \u00d7 {height} in  \u00b7  larger than the paper", args);
}

std::string print_preview_caption(const commands::PrintLayout& l) {
  std::string out;
  print_preview_caption_into(out, l);
  return out;
}

void print_settings_column(json& fields) {
  // The rows below store their values by key, so anything but an object is replaced with an empty
  // one first.
  if (!fields.is_object()) fields = json::object();
  const ThemePalette& pal = theme_palette();
  fixed_content_width(340, [&] {
    ImGui::BeginGroup();
    dialog_section_heading(pal.text, i18n::tr("Printer Setup"));
    print_printer_row(fields, pal.text_secondary);
    param_number_row(fields, "copies", "Copies", ValueRange{1, 999}, "", 1);
    print_paper_row(fields);
    dialog_section_heading(pal.text, i18n::tr("Color Management"));
    (void)param_combo("print-color", fields, "colorHandling", kColorHandling, 240);
    // Read after the combo has run, so a new choice shows or hides these rows in the same frame.
    // Hidden rows keep their stored values, as do the offset and scale rows further down.
    if (json_get_str_or(fields, "colorHandling", "") == "quorvaneManages") {
      (void)param_combo("print-profile", fields, "printerProfile", kPrinterProfiles, 240);
      note_last_item_rect("qv-print-profile");
      print_intent_row(fields);
    }
    dialog_section_heading(pal.text, i18n::tr("Position and Size"));
    (void)param_checkbox(fields, "center", "Center", true);
    note_last_item_rect("qv-print-center");
    if (!stored_bool(fields, "center", true)) print_offset_rows(fields);
    (void)param_checkbox(fields, "scaleToFit", "Scale to Fit Media", false);
    note_last_item_rect("qv-print-scaleToFit");
    if (!stored_bool(fields, "scaleToFit", false))
      param_number_row(fields, "scale", "Scale", ValueRange{1, 1000}, "%", 100);
    dialog_section_heading(pal.text, i18n::tr("Printing Marks"));
    print_marks_rows(fields);
    dialog_section_heading(pal.text, i18n::tr("Save as PDF"));
    std::string output = json_get_str_or(fields, "output", "");
    // Taken before the field is drawn, because the field moves the cursor and the hint has to be
    // painted over the field's own position.
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const TextFieldResponse r =
        line_text_field(output, RectF{at.x, at.y, at.x + 300, at.y + ImGui::GetFrameHeight()}, "print-output",
                        ImGui::GetFontSize());
    // The hint is painted, never stored: "output" stays empty, which submit_print_dialog takes as
    // printing to a printer.
    if (output.empty() && !r.focused) {
      const std::string_view hint = i18n::tr("(print to the printer)");
      const ImVec2 pad = ImGui::GetStyle().FramePadding;
      ImGui::GetWindowDrawList()->AddText(ImVec2(at.x + pad.x, at.y + pad.y), toolkit_colour(pal.text_faint),
                                          hint.data(), hint.data() + hint.size());
    }
    if (r.changed) fields["output"] = output;
    note_last_item_rect("qv-print-output");
    ImGui::EndGroup();
  });
}

void print_dialog_body(AppState& state, CanvasTextureStore* textures, json& fields) {
  // The document the dialog was opened on, whichever tab is shown: the one its OK prints.
  const engine::DocumentSlot* slot = dialog_target_slot(state, DialogKind::Command, fields);
  if (!slot || !slot->document) {
    muted_label(i18n::tr("Open a document to print it."));
    return;
  }
  // Made again only when the fields change: the dialog is drawn on every frame.
  static thread_local json params;
  // One cached object per thread serves whichever print dialog is being drawn. The preview comes
  // before the settings column, so an edit made in this frame reaches the picture in the next.
  if (!dialog_params_current(fields, params)) params = dialog_fields_to_params(fields);
  ImGui::BeginGroup();
  print_preview(state, textures, *slot, params);
  ImGui::EndGroup();
  ImGui::SameLine(0, 12);
  print_settings_column(fields);
  replace_question_body(fields);
}

namespace {

// The page offered as a PDF file where the user chooses, `why` on the status line.
base::expected<json, std::string> ask_for_print_pdf(AppState& state, json params, i18n::Phrase why) {
  const engine::DocumentSlot* slot = engine::active_slot(state.engine);
  if (!slot || !slot->document) return base::unexpected(engine::CommandError::no_active_document().text());
  std::string stem = document_shown_name(*slot);
  // Drops the last extension only: "photo.final.psd" becomes "photo.final". A dot in first place
  // is kept, so ".scan" doesn't shrink to an empty name.
  if (const size_t dot = stem.rfind('.'); dot != std::string::npos && dot > 0) stem.resize(dot);
  std::string folder;
  if (slot->path) folder = folder_of_path(*slot->path);
  if (folder.empty() || !std::filesystem::path(folder).is_absolute())
    folder = browser_start_folder(state.ui.recent_files);
  // The browser's key below is "output", so the empty value is removed here and the other print
  // settings travel on with the pending command.
  params.erase("output");
  state.file_dialog = open_file_browser(FileBrowser::Mode::Save, {FileFilter{"PDF", {"pdf"}}}, std::move(folder),
                                        (stem.empty() ? std::string("Untitled") : stem) + ".pdf");
  state.file_dialog_purpose = FileDialogPurpose::Command;
  state.file_dialog_command = "file.print";
  state.file_dialog_params = std::move(params);
  state.file_dialog_key = "output";
  say_status(state.ui, std::move(why), true);
  // A success value, though nothing has been printed yet: the caller gets no error, and the reason
  // is already on the status line.
  return json{{"dialog", "save"}};
}

}  // namespace

// A non-empty "output" means a file, and "overwrite" is passed on just for that case. Without a
// file, a missing printer name leads to the save browser before any command runs.
base::expected<json, std::string> submit_print_dialog(AppState& state, const json& fields, bool overwrite) {
  json params = dialog_fields_to_params(fields);
  const bool to_file = !json_get_str_or(params, "output", "").empty();
  if (to_file && overwrite) params["overwrite"] = true;
  // The page goes only to a printer the user named: with none, it is saved as a PDF where they choose.
  if (!to_file && json_get_str_or(params, "printer", "").empty())
    return ask_for_print_pdf(state, std::move(params),
                             i18n::phrase("No printer is chosen: choose a PDF file to save the page to"));
  // The parameters are passed without moving them, because the fallback below still needs them.
  auto printed = run_ui_command(state, "file.print", params);
  // A failed write to a file is returned as it is; the PDF offer is for a printer that didn't take
  // the page.
  if (printed || to_file) return printed;
  // The printer did not take the page (it is not set up, or the spooler refused it): rather than end in
  // the spooler's error, the page is offered as a PDF file.
  const std::string& error = printed.error();
  // The cases are told apart by how the error text begins, so these prefixes must stay in step
  // with the messages of "file.print". Any other error goes back to the caller unchanged.
  if (!error.starts_with("lp failed") && !error.starts_with("could not run `lp`")) return printed;
  return ask_for_print_pdf(
      state, std::move(params),
      i18n::phrase("No printer took the page ({error}): choose a PDF file to save it to",
                   {{"error", i18n::message_phrase(error)}}));
}

}  // namespace qv::ui
