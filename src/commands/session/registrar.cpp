// The session family's rows.
#include "commands/session/registrar.hpp"

#include "commands/session/session_commands.hpp"
#include "engine/catalogue.hpp"

namespace qv::commands {

using namespace engine;

// Builds the rows that tie a command id to its label, menu path, parameter help, availability
// check, handler and optional shortcut. The handlers live in other files of the family; these
// functions just append rows in order and return the table. Availability is asked separately from
// running, so a row's check and its handler have to agree on what state the command needs.
std::vector<CommandSpec> session_core_rows() {
  std::vector<CommandSpec> out;
  out.push_back(CommandSpec{"file.close",
                            "Close",
                            {"File"},
                            R"({"document":index?})",
                            require_document,
                            run_file_close,
                            "Cmd+W",
                            true});
  // Undo and redo have their own checks, so they can be unavailable while a document is open.
  out.push_back(
      CommandSpec{"edit.undo", "Undo", {"Edit"}, "{}", require_undo_step, run_edit_undo, "Cmd+Z", true});
  out.push_back(CommandSpec{
      "edit.redo", "Redo", {"Edit"}, "{}", require_redo_step, run_edit_redo, "Cmd+Shift+Z", true});
  // Needs no document: with none active, the handler reports a null active index and still lists
  // the slots and colours.
  out.push_back(CommandSpec{"session.inspect",
                            "Inspect Session",
                            {},
                            "{}",
                            always_available,
                            run_session_inspect,
                            std::nullopt,
                            false});
  out.push_back(CommandSpec{"document.inspect",
                            "Inspect Document",
                            {},
                            R"({"document":index?})",
                            require_document,
                            run_document_inspect,
                            std::nullopt,
                            false});
  // The index is mandatory here, unlike in `file.close`: the handler has no fallback to the active
  // document.
  out.push_back(CommandSpec{"document.activate",
                            "Activate Document",
                            {},
                            R"({"document":index})",
                            require_document,
                            run_document_activate,
                            std::nullopt,
                            false});
  out.push_back(CommandSpec{
      "command.list", "List Commands", {}, "{}", always_available, run_command_list, std::nullopt, false});
  out.push_back(CommandSpec{"document.pixel",
                            "Read Composite Pixel",
                            {},
                            R"({"x":i32,"y":i32})",
                            require_document,
                            run_document_pixel,
                            std::nullopt,
                            false});
  return out;
}

// Both rows are always available because jobs belong to the engine, not to a document. The help
// text's default for `job` mirrors `run_jobs_cancel`, which cancels all running jobs when the key
// is not given; change the two together.
std::vector<CommandSpec> job_command_specs() {
  std::vector<CommandSpec> out;
  out.push_back(CommandSpec{
      "jobs.list", "List Background Jobs", {}, "{}", always_available, run_jobs_list, std::nullopt, false});
  out.push_back(CommandSpec{"jobs.cancel",
                            "Cancel Background Job",
                            {},
                            R"({"job":u64? (default: every running job)})",
                            always_available,
                            run_jobs_cancel,
                            std::nullopt,
                            false});
  return out;
}

}  // namespace qv::commands
