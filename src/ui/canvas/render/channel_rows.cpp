/*
 * Maps a channel row to the JSON value commands take; LayerMask leaves the switch by break, so the
 * final return gives its name.
 */
#include "ui/canvas/render/channel_rows.hpp"

namespace qv::ui {

nlohmann::json channel_ref_json(const ChannelRow& row) {
  switch (row.kind) {
    case ChannelRow::Kind::Composite: return "composite";
    case ChannelRow::Kind::Component: return nlohmann::json{{"color", row.index}};
    case ChannelRow::Kind::Alpha: return row.index;
    case ChannelRow::Kind::QuickMask: return "quickMask";
    case ChannelRow::Kind::LayerMask: break;
  }
  return "mask";
}

}  // namespace qv::ui
