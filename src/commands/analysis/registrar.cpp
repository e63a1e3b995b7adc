// The analysis family's rows.
#include "commands/analysis/registrar.hpp"

#include "commands/analysis/analysis_commands.hpp"

namespace qv::commands {

using namespace engine;

// Builds the command table for the measurement features: each row ties an id and label to a
// parameter help text, an availability function, a handler and a flag. Nothing is executed here;
// the function only gathers function pointers and text into CommandSpec values, so the result does
// not depend on a document or on engine state. A local helper turns the short argument list of a
// row into a full spec, and the return statement lists the rows in the order the caller receives
// them.
std::vector<CommandSpec> analysis_command_specs() {
  // One menu path shared by the rows that appear in the menu. The helper refers to it by reference
  // but copies it into each such spec, so the returned specs do not depend on this local.
  const std::vector<std::string> menu = {"Image", "Analysis"};
  // Three of these arguments are plain character pointers, so a swapped id, label or parameter
  // text would still compile; keep the order when adding a row.
  auto row = [&](const char* id, const char* label, bool in_menu, const char* params, AvailableFn available,
                 RunFn run, bool changes) {
    // The values are positional and must follow the order CommandSpec expects. A row with in_menu
    // false gets an empty path, so "count.add" carries no menu entry while
    // "image.analysis.rulerTool" gets Image, Analysis. The std::nullopt slot is the same for every
    // row.
    return CommandSpec{id, label, in_menu ? menu : std::vector<std::string>{}, params, available, run, std::nullopt,
                       changes};
  };
  // The order written here is the order of the result. The last flag belongs to the command and
  // not to one call: the ruler row passes true although a call without parameters only reads,
  // while the count tool, info and log list rows pass false.
  return {
      row("image.analysis.setMeasurementScale", "Set Measurement Scale…", true,
          R"({"preset":"default|custom"="custom","pixelLength":px,"logicalLength":number,"units":str (e.g. "mm")} (no params: read the scale))",
          require_document, set_measurement_scale, true),
      row("image.analysis.selectDataPoints", "Select Data Points…", true,
          R"({"selection":[keys]|{key:bool}?,"ruler":[keys]|{key:bool}?,"count":[keys]|{key:bool}?,"reset":bool=false} (keys: label,dateTime,document,source,scale,scaleUnits,scaleFactor,count,area,perimeter,circularity,height,width,grayMin,grayMax,grayMean,grayMedian,integratedDensity,histogram,length,angle))",
          always_available, select_data_points, true),
      row("image.analysis.recordMeasurements", "Record Measurements", true,
          R"({"source":"auto|selection|ruler|count"="auto"} → appended Measurement Log rows (selection: summary + one row per feature))",
          require_document, record_measurements, true),
      row("image.analysis.rulerTool", "Ruler Tool", true,
          R"({"start":[x,y],"end":[x,y],"protractor":[x,y]|null?,"clear":bool=false} (no params: read) → X/Y/W/H/angle/L1/L2)",
          require_document, ruler_tool, true),
      row("image.analysis.countTool", "Count Tool", true, R"({} → count groups and markers (edit with count.*))",
          require_document, count_tool, false),
      row("image.analysis.placeScaleMarker", "Place Scale Marker…", true,
          R"({"length":logical units=nice ≈ width/5,"font":str?,"fontSize":pt=12,"displayText":bool=true,"textPosition":"top|bottom"="bottom","color":"black|white"="black"})",
          require_document, place_scale_marker_command, true),
      row("image.analysis.straightenLayer", "Straighten Layer", false,
          R"({"crop":bool=(active layer is the Background)} (rotates so the ruler line is level; crop = rotate the canvas and crop to the image))",
          require_ruler_line, straighten_layer, true),
      row("image.analysis.info", "Analysis Info", false, R"({} → scale, ruler readout, count groups, note and log counts)",
          require_document, analysis_info, false),
      row("count.add", "Add Count", false, R"({"x":px,"y":px,"group":index?})", require_document, count_add, true),
      row("count.remove", "Remove Count", false, R"({"index":n,"group":index?} | {"x":px,"y":px,"radius":px=6})",
          require_document, count_remove, true),
      row("count.move", "Move Count", false, R"({"index":n,"group":index?,"to":[x,y]} | {"x":px,"y":px,"to":[x,y]})",
          require_document, count_move, true),
      row("count.clear", "Clear Count", false, R"({"group":index|"all"=active})", require_document, count_clear, true),
      row("count.newGroup", "New Count Group", false, R"({"name":str?,"color":"#rrggbb"|[r,g,b]?})", require_document,
          count_new_group, true),
      row("count.deleteGroup", "Delete Count Group", false, R"({"group":index=active})", require_document,
          count_delete_group, true),
      row("count.setGroup", "Count Group Options", false,
          R"({"group":index=active,"name":str?,"color":"#rrggbb"|[r,g,b]?,"markerSize":1..10?,"labelSize":8..72?,"visible":bool?,"active":bool?})",
          require_document, count_set_group, true),
      row("measurementLog.list", "Measurement Log", false, R"({} → rows and columns)", always_available,
          measurement_log_list, false),
      row("measurementLog.delete", "Delete Measurements", false, R"({"rows":[ids]}|{"all":true})",
          measurement_log_not_empty, measurement_log_delete, true),
      row("measurementLog.export", "Export Measurements…", false,
          R"({"path":str? (CSV file; omitted → returns the CSV text),"rows":[ids]?})", always_available,
          measurement_log_export, true),
  };
}

}  // namespace qv::commands
