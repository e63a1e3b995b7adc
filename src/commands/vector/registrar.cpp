// The vector family's rows, in their catalogue order.
#include "commands/vector/registrar.hpp"

#include <string>
#include <vector>

#include "commands/vector/combine_commands.hpp"
#include "commands/vector/path_commands.hpp"
#include "commands/vector/shape_commands.hpp"
#include "commands/vector/vector_mask_commands.hpp"
#include "vector/path_json.hpp"

namespace qv::commands {

using namespace engine;

namespace {

// Holds one JSON member and stops after its last alternative, with no default and no comma, so
// each row can add its own ending: shape.create appends "=foreground," and shape.edit appends
// "?,". A comma added here would double up in both.
constexpr std::string_view kFillHelp =
    R"("fill":"#rrggbb"|[r,g,b,a]|{"gradient":{"stops":[[t,"#hex"]],"angle":deg,"scale":%,"style":"linear|radial|angle|reflected|diamond","reverse":bool,"opacityStops":[[t,0..100]]}}|{"pattern":id|name,"scale":%=100,"angle":deg=0}|null (no fill))";
// Ends open in the same way, with "=none," following in shape.create and a note about merging in
// shape.edit. In this and the other raw strings below, a closing parenthesis directly followed by
// a double quote ends the literal, so a bracketed note needs a comma or other character before the
// next quoted key.
constexpr std::string_view kStrokeHelp =
    R"("stroke":{"width":px,"color":"#rrggbb"|fill,"opacity":0..100,"align":"inside|center|outside","cap":"butt|round|square","join":"miter|round|bevel","miterLimit":n,"dashes":[multiples of width],"dashOffset":n}|null)";

// Joins the parts in order and inserts nothing between them, so callers pass their own " " or ",":
// cat({"a", " ", "b"}) gives "a b", and an empty list gives an empty string. The views are read
// only during the call and the result owns its text, so temporaries and local strings may be
// passed.
std::string cat(std::initializer_list<std::string_view> parts) {
  std::string out;
  for (std::string_view p : parts) out += p;
  return out;
}

}  // namespace

// Builds a new list on each call. The fields are positional: id, title, menu path, parameter help,
// precondition, handler, optional shortcut and a final flag, which is false on the four rows that
// report information (shape.info, path.list, path.info, layer.vectorMask.info) and true on the
// others. A row's place in the list is its catalogue position, so append or insert with that in
// mind.
std::vector<CommandSpec> vector_command_specs() {
  // One owned copy of the path syntax, shared by the three rows that append it to their help:
  // shape.create, path.set and layer.vectorMask.edit.
  const std::string path_help(vector::kPathArgHelp);
  std::vector<CommandSpec> out;
  // Requires a document rather than an active layer, because it can make a new layer and "addTo"
  // names its target by id. The pieces join so that the fill text is followed by its default, then
  // the stroke text by its own.
  out.push_back({"shape.create", "New Shape Layer", {"Layer", "New"},
                 cat({R"({"kind":"rect|roundedRect|ellipse|polygon|star|line|path"="rect","rect":[x,y,w,h] (rect/roundedRect/ellipse/polygon/star),"radii":[tl,tr,br,bl]|r (roundedRect=10),"sides":3..100=5,"starRatio":0..1 (star=0.5),"from":[x,y],"to":[x,y],"weight":px=1 (line),"path":{…} (kind path),)",
                      kFillHelp, "=foreground,", kStrokeHelp,
                      R"(=none,"name":str?,"addTo":layerId? + "op":"combine|subtract|intersect|exclude" (append to an existing shape layer)} → shape.info.)",
                      " ", path_help}),
                 require_document, run_shape_create, std::nullopt, true});
  // For fill, leaving the key out and sending null differ: the "?" marks it optional, while null
  // means no fill. A new "path" drops the live shape, whereas the live-shape parameters regenerate
  // the path.
  out.push_back({"shape.edit", "Edit Shape", {},
                 cat({R"({"layer":id?,"path":{…}? (replaces; drops live shape),"kind":str?,"rect":[x,y,w,h]?,"radii":[tl,tr,br,bl]|r?,"sides":n?,"starRatio":r?,"from":[x,y]?,"to":[x,y]?,"weight":px? (live-shape params regenerate the path),"move":[dx,dy]?,"transform":[a,b,c,d,e,f]?,"op":"combine|…"? + "subpath":index? (default all but the first),"fillRule":"nonzero|evenodd"?,)",
                      kFillHelp, "?,", kStrokeHelp, R"(? (merged into the current stroke),"name":str?} → shape.info)"}),
                 require_active_layer, run_shape_edit, std::nullopt, true});
  out.push_back({"shape.info", "Shape Layer Info", {},
                 R"({"layer":id?} → {layer,name,kind,path,fill,stroke,live,bounds:[x,y,w,h]})", require_active_layer,
                 run_shape_info, std::nullopt, false});
  // Shares its handler, precondition and help with layer.rasterize.shape further down; only this
  // row has a menu path. A change to the handler reaches both ids.
  out.push_back({"shape.rasterize", "Rasterize Shape", {"Layer", "Rasterize"}, R"({"layer":id?})", require_active_layer,
                 rasterize_shape_layer, std::nullopt, true});
  out.push_back({"path.list", "List Paths", {},
                 R"({} → {paths:[{name,knots,subpaths}],workPath,clippingPath,layerPath (active layer's shape path / vector mask)})",
                 require_document, run_path_list, std::nullopt, false});
  out.push_back({"path.info", "Path Info", {}, R"({"name":str|"work"|"layer"="work"} → {name,path})", require_document,
                 run_path_info, std::nullopt, false});
  // The help offers no "layer" name here, nor for delete and rename, unlike the rows that read a
  // path. With "op", new subpaths are appended: one subpath sent with "subtract" to a path of two
  // leaves three, and only the added one takes that operation. Without "op", one remains.
  out.push_back({"path.set", "Set Path", {},
                 cat({R"({"name":str|"work"="work","path":{…},"op":"combine|subtract|intersect|exclude"? (append to the existing path with this op instead of replacing)}.)",
                      " ", path_help}),
                 require_document, run_path_set, std::nullopt, true});
  out.push_back({"path.delete", "Delete Path", {}, R"({"name":str|"work"="work"})", require_document, run_path_delete,
                 std::nullopt, true});
  out.push_back({"path.rename", "Rename Path", {}, R"({"name":str|"work"="work","to":str} (renaming the work path saves it))",
                 require_document, run_path_rename, std::nullopt, true});
  // The only row here with a shortcut; the others pass std::nullopt in that position.
  out.push_back({"path.toSelection", "Make Selection from Path", {},
                 R"({"name":str|"work"|"layer"="work","feather":px=0,"antiAlias":bool=true,"mode":"replace|add|subtract|intersect"="replace"})",
                 require_document, run_path_to_selection, std::string("Cmd+Enter"), true});
  // Takes its outline from the selection, so the precondition is a selection rather than just a
  // document. select.convertToShape uses the same one.
  out.push_back({"select.toWorkPath", "Make Work Path", {}, R"({"tolerance":0.5..10 px=2} → {subpaths,knots})",
                 require_selection, run_selection_to_work_path, std::nullopt, true});
  // "layer" has two roles: as a value of "name" it picks the active layer's own path as the
  // source, while as a key it gives the id of the pixel layer to paint. path.stroke follows the
  // same scheme.
  out.push_back({"path.fill", "Fill Path", {},
                 R"({"name":str|"work"|"layer"="work","layer":id? (pixel layer, default active),"color":"#rrggbb"=foreground,"opacity":0..100=100,"mode":"normal|multiply|…"="normal","feather":px=0,"antiAlias":bool=true})",
                 require_active_layer, run_path_fill, std::nullopt, true});
  out.push_back({"path.stroke", "Stroke Path", {},
                 R"({"name":str|"work"|"layer"="work","layer":id? (pixel layer),"tool":"brush|pencil|eraser"="brush","size":px?,"hardness":0..1?,"opacity":0..100?,"color":"#rrggbb"=foreground} (current brush settings otherwise))",
                 require_active_layer, run_path_stroke, std::nullopt, true});
  // Shared by the add, fromPath and delete rows, so editing it moves all three menu entries
  // together.
  const std::vector<std::string> mask_menu{"Layer", "Vector Mask"};
  out.push_back({"layer.vectorMask.add", "Add Vector Mask", mask_menu,
                 R"({"layer":id?,"path":{…}? | "name":str|"work"? (copy a document path),"hide":bool=false (Hide All = inverted)} → vector mask info. Without a path the mask reveals all.)",
                 require_active_layer, run_vector_mask_add, std::nullopt, true});
  out.push_back({"layer.vectorMask.fromPath", "Vector Mask from Current Path", mask_menu,
                 R"({"layer":id?,"name":str|"work"="work"})", require_active_layer, run_vector_mask_from_path, std::nullopt, true});
  out.push_back({"layer.vectorMask.edit", "Edit Vector Mask", {},
                 cat({R"({"layer":id?,"path":{…}?,"enabled":bool?,"linked":bool?,"density":0..100?,"feather":px?,"invert":true?}.)", " ",
                      path_help}),
                 require_active_layer, edit_vector_mask, std::nullopt, true});
  out.push_back({"layer.vectorMask.delete", "Delete Vector Mask", mask_menu, R"({"layer":id?})", require_active_layer,
                 delete_vector_mask, std::nullopt, true});
  // Multiplying means coverage can only stay or fall: a layer mask at 50% under vector coverage of
  // 50% ends at 25%.
  out.push_back({"layer.rasterize.vectorMask", "Rasterize Vector Mask", {}, R"({"layer":id?} (multiplied into the layer mask))",
                 require_active_layer, rasterize_vector_mask, std::nullopt, true});
  out.push_back({"layer.vectorMask.revealAll", "Vector Mask: Reveal All", {}, R"({"layer":id?})", require_active_layer,
                 run_vector_mask_reveal_all, std::nullopt, true});
  out.push_back({"layer.vectorMask.hideAll", "Vector Mask: Hide All", {}, R"({"layer":id?})", require_active_layer,
                 run_vector_mask_hide_all, std::nullopt, true});
  // A second id for the handler of layer.vectorMask.fromPath, with the same parameters but no menu
  // path.
  out.push_back({"layer.vectorMask.currentPath", "Vector Mask: Current Path", {}, R"({"layer":id?,"name":str|"work"="work"})",
                 require_active_layer, run_vector_mask_from_path, std::nullopt, true});
  // Omitting "enabled" flips the current state, so two such calls cancel out. A caller that needs
  // a known state must send the value; "linked" below works alike.
  out.push_back({"layer.vectorMask.enabled", "Enable Vector Mask", {}, R"({"layer":id?,"enabled":bool? (default: toggle)})",
                 require_active_layer, run_vector_mask_enabled, std::nullopt, true});
  out.push_back({"layer.vectorMask.linked", "Link Vector Mask", {}, R"({"layer":id?,"linked":bool? (default: toggle)})",
                 require_active_layer, run_vector_mask_linked, std::nullopt, true});
  out.push_back({"layer.rasterize.shape", "Rasterize Shape", {}, R"({"layer":id?})", require_active_layer,
                 rasterize_shape_layer, std::nullopt, true});
  // The first subpath is the base, so the default leaves its operation alone: with three subpaths,
  // the second and third change. Of the four combine rows, only this one spells out that default.
  out.push_back({"layer.combineShapes.unite", "Unite Shapes", {}, R"({"layer":id?,"subpath":index? (default all but the first)})",
                 require_active_layer, run_combine_unite, std::nullopt, true});
  out.push_back({"layer.combineShapes.subtractFrontShape", "Subtract Front Shape", {}, R"({"layer":id?,"subpath":index?})",
                 require_active_layer, run_combine_subtract, std::nullopt, true});
  out.push_back({"layer.combineShapes.intersectShapeAreas", "Intersect Shape Areas", {}, R"({"layer":id?,"subpath":index?})",
                 require_active_layer, run_combine_intersect, std::nullopt, true});
  out.push_back({"layer.combineShapes.excludeOverlappingShapes", "Exclude Overlapping Shapes", {},
                 R"({"layer":id?,"subpath":index?})", require_active_layer, run_combine_exclude, std::nullopt, true});
  // Unlike the four rows above, which work on subpath operations, this one replaces them with
  // plain outlines, so the separate operations can't be edited afterwards. Its default tolerance
  // of 0.1 px is twenty times finer than the 2 px used when tracing a selection.
  out.push_back({"layer.combineShapes.mergeShapeComponents", "Merge Shape Components", {},
                 R"({"layer":id?,"tolerance":px=0.1} (bakes the path operations into plain combined outlines, traced from the exact coverage))",
                 require_active_layer, merge_shape_components, std::nullopt, true});
  // Accepts only a plain colour as fill, so it spells out its own help instead of using kFillHelp,
  // which also offers gradients, patterns and null.
  out.push_back({"select.convertToShape", "Convert Selection to Shape", {},
                 R"({"tolerance":px=2,"fill":"#rrggbb"=foreground,"name":str?} → shape.info)", require_selection,
                 convert_selection_to_shape, std::nullopt, true});
  out.push_back({"layer.vectorMask.info", "Vector Mask Info", {}, R"({"layer":id?} → {layer,path,enabled,linked,density,feather})",
                 require_active_layer, run_vector_mask_info, std::nullopt, false});
  return out;
}

}  // namespace qv::commands
