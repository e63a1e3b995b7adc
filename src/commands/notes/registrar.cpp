// The notes family's rows.
#include "commands/notes/registrar.hpp"

#include "commands/notes/notes_commands.hpp"

namespace qv::commands {

using namespace engine;

// Builds the catalogue rows of the notes family by value, each pairing a command id and its
// parameter text with an availability check and the handler that runs it.
std::vector<CommandSpec> notes_command_specs() {
  // Editing and deleting need an existing note and so check require_notes, while adding, listing
  // and importing check require_document and stay available on a document without notes. The last
  // field is false for notes.list alone, the one row that lists rather than edits.
  return {
      CommandSpec{"notes.add", "New Note", {},
                  R"({"x":px,"y":px,"text":str="","author":str="","color":"#rrggbb"|[r,g,b]=pale yellow,"open":bool=true})",
                  require_document, notes_add, std::nullopt, true},
      CommandSpec{"notes.set", "Edit Note", {},
                  R"({"index":n,"text":str?,"author":str?,"color":"#rrggbb"|[r,g,b]?,"x":px?,"y":px?,"open":bool?})",
                  require_notes, notes_set, std::nullopt, true},
      CommandSpec{"notes.delete", "Delete Note", {}, R"({"index":n}|{"all":true})", require_notes, notes_delete,
                  std::nullopt, true},
      CommandSpec{"notes.list", "Notes", {}, R"({} → notes (index, author, text, colour, position, open, modified))",
                  require_document, notes_list, std::nullopt, false},
      CommandSpec{"file.import.notes", "Notes…", {"File", "Import"}, R"({"path":".psd|.psb|.qvdoc with notes"})",
                  require_document, import_notes_command, std::nullopt, true},
  };
}

}  // namespace qv::commands
