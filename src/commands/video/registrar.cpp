// The video family's rows.
#include "commands/video/registrar.hpp"

#include "commands/video/render_video.hpp"
#include "commands/video/timeline_cmds.hpp"
#include "commands/video/video_frame_cmds.hpp"
#include "commands/video/video_frames.hpp"
#include "commands/video/video_layers.hpp"

namespace qv::commands {

using namespace engine;

// Creating and describing a timeline need just a document, since the first makes the timeline and
// the second reports null when there is none. The other rows need a timeline to work on.
std::vector<CommandSpec> timeline_command_specs() {
  // Stepping through frames is view state and runs while a job works on the document. Making, removing
  // or resizing the timeline changes what the document holds: a job's result, made from the document
  // before, would put the old timeline back, so those wait for the job as other edits do.
  const auto row = [](const char* id, const char* label, const char* params, AvailableFn available, RunFn run,
                      bool changes_document) {
    // The empty third field is the menu path, so these commands carry a label but name no menu.
    // The last field decides whether the command waits for a running job.
    return CommandSpec{id, label, {}, params, available, run, std::nullopt, changes_document};
  };
  // Moving between frames writes to the timeline too, yet it passes false because the current
  // frame is view state; `timeline.setProps` passes true because it can alter the rate, the
  // duration and the work area.
  return {
      row("timeline.create", "Create Video Timeline", "{duration?:30, fps?:30} → {timeline}", require_video_document,
          timeline_create, true),
      row("timeline.delete", "Delete Timeline", "{} → {timeline:null}", timeline_available, timeline_delete, true),
      row("timeline.setFrame", "Go to Frame", "{frame} → {timeline}", timeline_available, timeline_set_frame, false),
      row("timeline.nextFrame", "Next Frame", "{} → {timeline}", timeline_available, timeline_next_frame, false),
      row("timeline.previousFrame", "Previous Frame", "{} → {timeline}", timeline_available,
          timeline_previous_frame, false),
      row("timeline.setProps", "Timeline Settings", "{fps?, duration?, workStart?, workEnd?} → {timeline}",
          timeline_available, timeline_set_props, true),
      row("timeline.info", "Timeline Info", "{} → {timeline}", require_video_document, timeline_info, false),
  };
}

// The rows are appended one after another, and that order is the catalogue order, so moving a row
// moves its entry.
std::vector<CommandSpec> video_command_specs() {
  std::vector<CommandSpec> out;
  const std::vector<std::string> video_menu{"Layer", "Video Layers"};
  // Fills in the parameter text and marks each command as changing the document, so these rows
  // wait for a running job. `menu` is taken by value: moving it into the row uses up a copy and
  // leaves `video_menu` whole for the next call.
  const auto row = [&](const char* id, const char* label, std::vector<std::string> menu, AvailableFn available,
                       RunFn run) { out.push_back(CommandSpec{id, label, std::move(menu), "{} → {}", available, run, std::nullopt, true}); };
  // Needs a document but no video layer, because it makes one. The frame commands after it act on
  // an existing video layer and ask for that instead.
  row("layer.videoLayers.newBlankVideoLayer", "New Blank Video Layer", video_menu, require_video_document,
      new_blank_video_layer);
  row("layer.videoLayers.insertBlankFrame", "Insert Blank Frame", video_menu, require_video_layer, insert_blank_frame);
  row("layer.videoLayers.duplicateFrame", "Duplicate Frame", video_menu, require_video_layer, duplicate_frame);
  row("layer.videoLayers.deleteFrame", "Delete Frame", video_menu, require_video_layer, delete_frame);
  row("layer.videoLayers.restoreFrame", "Restore Frame", video_menu, require_video_layer, restore_frame);
  row("layer.videoLayers.restoreAllFrames", "Restore All Frames", video_menu, require_video_layer, restore_all_frames);
  row("layer.videoLayers.showAlteredVideo", "Show Altered Video", video_menu, require_video_layer, show_altered_video);
  row("layer.videoLayers.rasterize", "Rasterize", video_menu, require_video_layer, rasterize_video);
  // The same function as the row before it, offered under a second id in another menu. Both rows
  // carry the same availability test, so they are enabled together.
  row("layer.rasterize.video", "Video", {"Layer", "Rasterize"}, require_video_layer, rasterize_video);
  row("layer.videoLayers.newVideoLayerFromFile", "New Video Layer from File…", video_menu, require_video_document,
      new_video_layer_from_file);
  row("layer.videoLayers.replaceFootage", "Replace Footage…", video_menu, require_video_layer, replace_footage);
  row("layer.videoLayers.interpretFootage", "Interpret Footage…", video_menu, require_video_layer, interpret_footage);
  row("layer.videoLayers.reloadFrame", "Reload Frame", video_menu, require_video_layer, reload_footage);
  // Imports into the document that is already open, hence the document test, and sits under File
  // instead of the layer menu.
  row("file.import.videoFramesToLayers", "Video Frames to Layers…", {"File", "Import"}, require_video_document,
      video_frames_to_layers);
  // Marked as changing the document although the render works on copies and writes files, so it
  // too waits for a running job.
  out.push_back(CommandSpec{"file.export.renderVideo", "Render Video…", {"File", "Export"}, "{} → {}",
                            require_video_document, render_video, std::nullopt, true});
  return out;
}

}  // namespace qv::commands
