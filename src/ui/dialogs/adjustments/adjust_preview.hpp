// The two steps of an adjustment dialog's live preview that sit between its fields and the canvas:
// the document with the dialog's adjustment on the reserved preview layer, and the shared handle the
// canvas takes it in.
#pragma once

#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string_view>

#include "doc/document.hpp"

namespace qv::ui {

// The layer id no document gives a layer of its own: 2^64 − 78, the live preview's temporary layer.
inline constexpr doc::LayerId kAdjustPreviewLayerId = 0xFFFFFFFFFFFFFFB2ull;

// A copy of `document` whose preview layer holds the adjustment of `kind` read from `params`; nothing
// when the parameters do not read or the document has no preview layer (the refusal's text is not
// shown: the canvas then keeps the document as it is).
std::optional<doc::Document> adjust_preview_document(std::string_view kind, const nlohmann::json& params,
                                                     const std::shared_ptr<const doc::Document>& document);

// `document` moved into a new shared allocation of its own.
std::shared_ptr<const doc::Document> share_document(doc::Document&& document);

}  // namespace qv::ui
