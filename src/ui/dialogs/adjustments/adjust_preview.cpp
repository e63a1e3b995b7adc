/*
 * Builds the document copy an adjustment dialog previews and wraps a finished document for
 * sharing; a null source and a build that fails both come back as nullopt, so the caller has one
 * empty case to handle.
 */
#include "ui/dialogs/adjustments/adjust_preview.hpp"

#include <nlohmann/json.hpp>

#include "ui/canvas/dialog_previews.hpp"

namespace qv::ui {

std::optional<doc::Document> adjust_preview_document(std::string_view kind, const nlohmann::json& params,
                                                     const std::shared_ptr<const doc::Document>& document) {
  if (!document) return std::nullopt;
  auto built = build_adjust_preview(*document, kAdjustPreviewLayerId, kind, params);
  if (!built) return std::nullopt;
  return std::move(*built);
}

std::shared_ptr<const doc::Document> share_document(doc::Document&& document) {
  return std::make_shared<const doc::Document>(std::move(document));
}

}  // namespace qv::ui
