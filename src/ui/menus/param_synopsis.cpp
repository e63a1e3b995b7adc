// Which commands open a generated parameter dialog.
#include "ui/menus/param_synopsis.hpp"

#include <algorithm>
#include <array>

#include "engine/catalogue.hpp"

namespace qv::ui {

// The list test runs first because it needs nothing but the id; the catalogue lookup and the parse
// of the synopsis happen for listed ids alone. Nothing is cached here, so a listed id pays for
// both on each call.
bool command_has_dialog(const engine::Catalogue& catalogue, std::string_view id) {
  static constexpr std::array<std::string_view, 21> kOthers = {
      "image.trim",
      "view.newGuide",
      "view.proofSetup",
      "image.mode.bitmap",
      "select.refineEdge",
      "image.mode.duotone",
      "edit.assignProfile",
      "edit.convertToProfile",
      "image.mode.colorTable",
      "layer.matting.defringe",
      "image.mode.indexedColor",
      "image.rotation.arbitrary",
      "image.adjustments.hdrToning",
      "image.adjustments.matchColor",
      "layer.layerStyle.globalLight",
      "image.adjustments.colorLookup",
      "layer.layerStyle.scaleEffects",
      "image.adjustments.replaceColor",
      "image.adjustments.selectiveColor",
      "layer.matting.colorDecontaminate",
      "image.adjustments.shadowsHighlights"};
  // The two families match by prefix and the other commands by their whole id, so an id that
  // merely starts like a listed one is refused.
  const bool listed = (id.starts_with("filter.") && id != "filter.filterGallery") || id.starts_with("select.modify.") ||
                      std::find(kOthers.begin(), kOthers.end(), id) != kOthers.end();
  if (!listed) return false;
  const engine::CommandSpec* spec = engine::find_command_spec(catalogue, id);
  // An id the catalogue doesn't know gives a null spec, tested before its synopsis is read.
  return spec && !parse_param_spec(spec->params).empty();
}

}  // namespace qv::ui
