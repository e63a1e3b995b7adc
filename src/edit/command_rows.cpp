// Rows of literals into catalogue entries.
#include "edit/command_rows.hpp"

#include <optional>
#include <string>
#include <utility>

namespace qv::edit {

// Copies each row that has a handler into a catalogue entry, in table order, dropping null menu
// titles and turning a null shortcut into an empty optional, since a std::string must not be built
// from a null pointer.
std::vector<engine::CommandSpec> specs_of_rows(std::span<const CommandRow> rows) {
  std::vector<engine::CommandSpec> out;
  for (const CommandRow& row : rows) {
    if (!row.run) continue;
    std::vector<std::string> menu;
    for (const char* title : row.menu)
      if (title) menu.emplace_back(title);
    out.push_back(engine::CommandSpec{row.id, row.label, std::move(menu), row.params, row.available, row.run,
                                      row.shortcut ? std::optional<std::string>(row.shortcut) : std::nullopt,
                                      true});
  }
  return out;
}

}  // namespace qv::edit
