// Reveal of a linked smart object's file: the opener runs as its own process with the folder as one
// argument, never through a shell, so no character of a stored path can run anything.
#include "commands/layer/reveal_linked_file.hpp"

#include <fmt/format.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <variant>

#include "base/os.hpp"
#include "doc/tree.hpp"
#include "engine/engine.hpp"
#include "engine/params.hpp"

namespace qv::commands {

using namespace engine;
using nlohmann::json;

namespace {

// Null when the layer's content is of another kind. The pointer leads into the layer itself, so it
// lasts no longer than the document that owns it.
const doc::SmartObject* smart_object_of(const doc::Layer& layer) {
  return std::get_if<doc::SmartObject>(&layer.content);
}

}  // namespace

FileManagerLaunch file_manager_launch(const std::string& linked_path) {
  // Purely textual, the disk is not consulted: "/art/logo.png" gives "/art", while a bare
  // "logo.png" has an empty parent and falls back to ".".
  std::filesystem::path folder = std::filesystem::path(linked_path).parent_path();
  if (folder.empty()) return {"xdg-open", {"."}};
  // A relative path such as "-old/logo.png" has the folder "-old", which becomes "./-old".
  // Absolute folders start with a slash and pass through unchanged.
  if (folder.native().starts_with('-')) folder = std::filesystem::path(".") / folder;
  return {"xdg-open", {folder.native()}};
}

// An empty result means available, a string is the reason shown instead. Command calls repeat
// these checks themselves, with separate messages for an embedded object and for a layer of
// another kind.
Availability linked_smart_object_available(const Engine& engine) {
  const DocumentSlot* slot = active_slot(engine);
  if (!slot) return "no document open";
  const doc::Layer* layer =
      slot->active_layer_id ? doc::find_layer(*slot->document, *slot->active_layer_id) : nullptr;
  if (!layer) return "no active layer";
  const doc::SmartObject* smart = smart_object_of(*layer);
  if (!smart || !std::holds_alternative<doc::SmartSource::Linked>(smart->source.value))
    return "the active layer is not a linked smart object";
  return std::nullopt;
}

CommandResult reveal_in_file_manager(Engine& engine, const json& params) {
  // A dry run that is not asked for plainly starts no program.
  bool dry_run = false;
  // Flags are read before the document is looked at, so bad parameters are refused even with
  // nothing open.
  if (auto refused =
          read_flags(CommandParams{"layer.smartObjects.revealInFinder", &params}, {{"dryRun", &dry_run}}))
    return command_error(std::move(*refused));
  const DocumentSlot* slot = active_slot(engine);
  if (!slot) return command_error(CommandError::no_active_document());
  const doc::Layer* layer =
      slot->active_layer_id ? doc::find_layer(*slot->document, *slot->active_layer_id) : nullptr;
  if (!layer) return command_error(CommandError::failed("no active layer"));
  const doc::SmartObject* smart = smart_object_of(*layer);
  if (!smart) return command_error(CommandError::failed("the active layer is not a smart object"));
  const auto* linked = std::get_if<doc::SmartSource::Linked>(&smart->source.value);
  if (!linked) return command_error(CommandError::failed("embedded smart objects have no file to reveal"));

  // Built once for both outcomes, so a dry run reports exactly the program and arguments that a
  // real run would start.
  const FileManagerLaunch launch = file_manager_launch(linked->path);
  if (dry_run) return json{{"program", launch.program}, {"args", launch.args}};
  if (auto started = base::spawn_detached(launch.program, launch.args); !started)
    return command_error(CommandError::failed(fmt::format("{}: {}", launch.program, started.error().text)));
  return json{{"path", linked->path}};
}

}  // namespace qv::commands
