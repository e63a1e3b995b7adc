// The video family's rows.
#include "commands/video/registrar.hpp"

#include "commands/video/render_video.hpp"
#include "commands/video/timeline_cmds.hpp"

namespace qv::commands {

using namespace engine;

std::vector<CommandSpec> timeline_command_specs() {
  // View-like edits: none is flagged as changing the document, so they run while a job works on it.
  const auto row = [](const char* id, const char* label, const char* params, AvailableFn available, RunFn run) {
    return CommandSpec{id, label, {}, params, available, run, std::nullopt, false};
  };
  return {
      row("timeline.create", "Create Video Timeline", "{duration?:30, fps?:30} → {timeline}", require_video_document,
          timeline_create),
      row("timeline.delete", "Delete Timeline", "{} → {timeline:null}", timeline_available, timeline_delete),
      row("timeline.setFrame", "Go to Frame", "{frame} → {timeline}", timeline_available, timeline_set_frame),
      row("timeline.nextFrame", "Next Frame", "{} → {timeline}", timeline_available, timeline_next_frame),
      row("timeline.previousFrame", "Previous Frame", "{} → {timeline}", timeline_available,
          timeline_previous_frame),
      row("timeline.setProps", "Timeline Settings", "{fps?, duration?, workStart?, workEnd?} → {timeline}",
          timeline_available, timeline_set_props),
      row("timeline.info", "Timeline Info", "{} → {timeline}", require_video_document, timeline_info),
  };
}

std::vector<CommandSpec> video_command_specs() {
  std::vector<CommandSpec> out;
  out.push_back(CommandSpec{"file.export.renderVideo", "Render Video…", {"File", "Export"}, "{} → {}",
                            require_video_document, render_video, std::nullopt, true});
  return out;
}

}  // namespace qv::commands
