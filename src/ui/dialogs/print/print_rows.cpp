#include "ui/dialogs/print/print_rows.hpp"

#include <imgui.h>

#include <array>
#include <nlohmann/json.hpp>
#include <string>

#include "i18n/i18n.hpp"
#include "ui/dialogs/option_rows.hpp"
#include "ui/toolkit/json_fields.hpp"

namespace qv::ui {

using nlohmann::json;

namespace {

// Each paper by the name it is sold under, never its key.
constexpr StaticChoice kPapers[] = {{"letter", "US Letter"},
                                    {"legal", "US Legal"},
                                    {"tabloid", "Tabloid"},
                                    {"a3", "A3"},
                                    {"a4", "A4"},
                                    {"a5", "A5"},
                                    {"4x6", "4 \u00d7 6 in"},
                                    {"5x7", "5 \u00d7 7 in"}};
constexpr StaticChoice kOrientations[] = {{"portrait", "Portrait"}, {"landscape", "Landscape"}};
constexpr StaticChoice kIntents[] = {{"perceptual", "Perceptual"},
                                     {"relative", "Relative Colorimetric"},
                                     {"saturation", "Saturation"},
                                     {"absolute", "Absolute Colorimetric"}};

}  // namespace

std::span<const StaticChoice> print_paper_choices() { return kPapers; }
std::span<const StaticChoice> print_orientation_choices() { return kOrientations; }
std::span<const StaticChoice> print_intent_choices() { return kIntents; }

void print_printer_row(json& fields, Rgba8 label_colour) {
  ImGui::AlignTextToFramePadding();
  ImGui::TextColored(ImGui::ColorConvertU32ToFloat4(toolkit_colour(label_colour)), "%s",
                     std::string(i18n::tr("Printer")).c_str());
  ImGui::SameLine();
  // The toolkit edits a buffer in place; a name longer than it is shown cut but kept until edited.
  std::array<char, 512> buffer{};
  const std::string current = json_get_str_or(fields, "printer", "");
  current.copy(buffer.data(), buffer.size() - 1);
  ImGui::SetNextItemWidth(180);
  // Nothing is sent to a printer the user has not named: an empty field saves the page as a PDF.
  // Kept between frames: the text is longer than a string holds without the heap.
  thread_local std::string hint;
  hint.assign(i18n::tr("None: save as PDF"));
  if (ImGui::InputTextWithHint("##print-printer", hint.c_str(), buffer.data(), buffer.size()) && fields.is_object())
    fields["printer"] = std::string(buffer.data());
  note_last_item_rect("qv-print-printer");
}

void print_paper_row(json& fields) {
  (void)param_combo("print-paper", fields, "paper", kPapers, 110);
  ImGui::SameLine();
  (void)param_combo("print-orient", fields, "orientation", kOrientations, 110);
}

void print_intent_row(json& fields) {
  (void)param_combo("print-intent", fields, "intent", kIntents, 170);
  ImGui::SameLine();
  (void)param_checkbox(fields, "bpc", "Black Point Compensation", true);
}

void print_offset_rows(json& fields) {
  // Offsets are placed to the hundredth of an inch: a whole-number write would move 1.4 in to 1 in.
  param_number_row(fields, "top", "Top", ValueRange{0, 100}, "in", 0, 2);
  param_number_row(fields, "left", "Left", ValueRange{0, 100}, "in", 0, 2);
}

void print_marks_rows(json& fields) {
  (void)param_checkbox(fields, "cornerCropMarks", "Corner Crop Marks", true);
  ImGui::SameLine();
  (void)param_checkbox(fields, "centerCropMarks", "Center Crop Marks", false);
  (void)param_checkbox(fields, "registrationMarks", "Registration Marks", false);
  ImGui::SameLine();
  (void)param_checkbox(fields, "description", "Description", false);
  ImGui::SameLine();
  (void)param_checkbox(fields, "labels", "Labels", false);
}

}  // namespace qv::ui
