// The slice family's rows.
#include "commands/slice/registrar.hpp"

#include "commands/slice/slice_commands.hpp"

namespace qv::commands {

using namespace engine;

// Builds the slice commands' table, pairing each handler with the check that decides when it may
// run. Commands that alter slices from the slice group need them unlocked, and deleting or
// clearing also needs a stored slice to exist. Listing and locking ask just for a document. The
// parameter texts document what the handlers read, so a change in a handler's keys or defaults
// belongs here too.
std::vector<CommandSpec> slice_command_specs() {
  std::vector<CommandSpec> out;
  out.push_back(CommandSpec{"slice.new", "Slice Tool", {},
                            R"({"rect":[x,y,w,h] | "x","y","width","height", plus Slice Options ("name","kind":"image|noImage|table","url","target","message","alt","cellText","cellTextIsHtml","background":"none|#rrggbb")?} → {slice, number})",
                            require_unlocked_slices, run_slice_new, std::nullopt, true});
  out.push_back(CommandSpec{"slice.fromGuides",
                            "Slices From Guides",
                            {},
                            "{} (replaces every slice by the grid of the canvas guides) → {slices}",
                            require_unlocked_slices,
                            slices_from_guides,
                            std::nullopt,
                            true});
  // A `number` can name an auto slice, which has no stored entry to hold options; that is why the
  // help text speaks of promotion.
  out.push_back(CommandSpec{"slice.set", "Slice Options…", {},
                            R"({"slice":id | "number":n (an auto slice is promoted), "name"?,"kind":"image|noImage|table"?,"url"?,"target"?,"message"?,"alt"?,"cellText"?,"cellTextIsHtml"?,"horizontalAlign":0..4?,"verticalAlign":0..4?,"background":"none|#rrggbb"?,"outsets":[t,l,b,r]? (layer slices),"rect":[x,y,w,h]? (move/resize; a layer slice becomes a user slice)} → the slice)",
                            require_unlocked_slices, run_slice_set, std::nullopt, true});
  // Accepts either way of naming a slice. When both keys are usable, the shared look-up takes
  // `slice` before `number`.
  out.push_back(CommandSpec{"slice.promote", "Promote", {}, R"({"slice":id | "number":n} (auto or layer-based → user slice) → {slice})",
                            require_unlocked_slices, run_slice_promote, std::nullopt, true});
  // Uses the stricter check because auto slices are not stored and so cannot be deleted. The
  // handler likewise refuses a `number` that names one instead of promoting it.
  out.push_back(CommandSpec{"slice.delete", "Delete Slice", {}, R"({"slice":id | "number":n | "slices":[id…]} → {deleted})",
                            require_deletable_slices, run_slice_delete, std::nullopt, true});
  // Both counts default to 1, but the handler refuses a call where neither exceeds 1, so at least
  // one must be given.
  out.push_back(CommandSpec{
      "slice.divide",
      "Divide Slice…",
      {},
      R"({"slice":id | "number":n,"horizontal":n=1 (slices down),"vertical":n=1 (slices across)} → {slices})",
      require_unlocked_slices,
      run_slice_divide,
      std::nullopt,
      true});
  // Stays available while slices are locked, since it changes nothing; its reply includes the lock
  // state.
  out.push_back(CommandSpec{"slice.list",
                            "List Slices",
                            {},
                            "{} → {slices:[{number,id,origin:auto|layer|user,name,rect:[x,y,w,h],kind,layer,url,alt,…}], locked}",
                            require_document,
                            list_slices,
                            std::nullopt,
                            false});
  out.push_back(CommandSpec{"layer.newLayerBasedSlice", "New Layer Based Slice", {"Layer"},
                            R"({"layer":id?,"name":str?,"url":str?,"alt":str?} (follows the layer's bounds with effects) → {slice, rect})",
                            require_layer_slice_target, run_new_layer_based_slice, std::nullopt, true});
  // Must not use `require_unlocked_slices`: once locked, the command would become unavailable and
  // the lock could not be turned off through it.
  out.push_back(CommandSpec{"view.lockSlices", "Lock Slices", {"View"}, R"({"on":bool? (default: toggle)} → {locked})",
                            require_document, run_lock_slices, std::nullopt, true});
  // Without a stored slice there is nothing to clear, so the command is unavailable on a document
  // that has auto slices alone.
  out.push_back(CommandSpec{"view.clearSlices",
                            "Clear Slices",
                            {"View"},
                            "{} (deletes every user and layer-based slice) → {cleared}",
                            require_deletable_slices,
                            clear_slices,
                            std::nullopt,
                            true});
  return out;
}

}  // namespace qv::commands
