// Command tables written as rows of literals, turned into catalogue entries: the families whose groups
// list fixed rows, some still waiting for their handler, share this form.
#pragma once

#include <array>
#include <span>
#include <vector>

#include "engine/catalogue.hpp"

namespace qv::edit {

struct CommandRow {
  const char* id;
  const char* label;
  std::array<const char*, 2> menu;  // titles from the menu bar down; null past the last
  const char* params;
  engine::AvailableFn available;
  engine::RunFn run;  // null: the handler is not built yet, and the row stays out of the catalogue
  const char* shortcut;
};

// The rows with a handler, in order, each registered as changing the document.
std::vector<engine::CommandSpec> specs_of_rows(std::span<const CommandRow> rows);

}  // namespace qv::edit
