// Rows of the Print dialog's settings column, each bound to keys of the dialog's field map: the
// printer, paper and orientation, rendering intent, the top and left offsets and the printing marks.
#pragma once

#include <nlohmann/json_fwd.hpp>
#include <span>

#include "ui/toolkit/choice_combo.hpp"
#include "ui/toolkit/widgets.hpp"

namespace qv::ui {

// The choice tables (id, English label).
std::span<const StaticChoice> print_paper_choices();
std::span<const StaticChoice> print_orientation_choices();
std::span<const StaticChoice> print_intent_choices();

// "Printer" in `label_colour` and a text field 180 points wide (hint "None: save as PDF") over "printer";
// only an edit writes it (the empty text is the default printer).
void print_printer_row(nlohmann::json& fields, Rgba8 label_colour);
// The "print-paper" and "print-orient" boxes, 110 points wide each.
void print_paper_row(nlohmann::json& fields);
// The "print-intent" box, 170 points wide, and "Black Point Compensation" ("bpc", on by default).
void print_intent_row(nlohmann::json& fields);
// "Top" and "Left", 0 to 100 in, written back every frame to the hundredth of an inch.
void print_offset_rows(nlohmann::json& fields);
// Corner Crop Marks (on by default) and Center Crop Marks; then Registration Marks, Description and
// Labels.
void print_marks_rows(nlohmann::json& fields);

}  // namespace qv::ui
