// Printing: the page layout of a print command's parameters, and the print job that renders the active
// document on a private copy, writes a one-page PDF and hands it to the spooler `lp`.
#pragma once

#include <nlohmann/json.hpp>
#include <string_view>

#include "base/expected.hpp"
#include "engine/command_error.hpp"

namespace qv::doc {
struct Document;
}  // namespace qv::doc
namespace qv::engine {
struct Engine;
}  // namespace qv::engine

namespace qv::commands {

// Page geometry in points (1/72 inch), PDF user space: origin at the paper's lower-left corner, y up.
struct PrintLayout {
  double paper_width = 612;
  double paper_height = 792;
  double image_x = 0;
  double image_y = 0;
  double image_width = 0;
  double image_height = 0;
  double scale = 1;
  bool corner_crop_marks = false;
  bool center_crop_marks = false;
  bool registration_marks = false;
};

// Reads "paper", "orientation", the three mark keys, "scaleToFit", "scale", "center", "top" and "left".
// Errors are InvalidParams of `command`. A layout whose numbers leave the range a PDF can hold (a huge
// scale or offset) is refused instead of spooling a page no reader opens.
base::expected<PrintLayout, engine::CommandError> parse_print_layout(const doc::Document& document,
                                                                     const nlohmann::json& params,
                                                                     std::string_view command);

// The whole print job of "file.print" and "file.printOneCopy"; leaves the document and its history alone
// and remembers the settings only after success.
engine::CommandResult run_print_job(engine::Engine& engine, const nlohmann::json& params, std::string_view command);

engine::CommandResult print_document(engine::Engine& engine, const nlohmann::json& params);
engine::CommandResult print_one_copy(engine::Engine& engine, const nlohmann::json& params);

}  // namespace qv::commands
