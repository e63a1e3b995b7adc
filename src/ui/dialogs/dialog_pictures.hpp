// The pictures the Print and Save for Web dialogs paint, kept in the application state while one of
// them is open: remade only when their inputs change, let go (textures and all) once the dialog closes,
// so a steady frame encodes nothing and no texture outlives the window that made it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "doc/document.hpp"
#include "ui/dialogs/save_for_web/web_rows.hpp"
#include "ui/state/canvas_textures.hpp"

namespace qv::ui {

struct AppState;

// The page preview's thumbnail of one document version. The document is held, so a freed one's address
// can never match a new one.
struct PrintThumb {
  std::shared_ptr<const doc::Document> document;
  uint64_t revision = 0;
  const CanvasTextureStore* store = nullptr;
  CanvasTextureRef texture;
};

// One Save for Web pane's picture and estimate under one set of parameters.
struct WebPanePicture {
  std::string key;  // the parameters' text; empty for the unencoded image
  std::shared_ptr<const doc::Document> document;
  uint64_t revision = 0;
  const CanvasTextureStore* store = nullptr;
  CanvasTextureRef texture;
  WebEstimate estimate;
  uint32_t width = 0, height = 0;
  int used = 0;  // the toolkit frame that last drew it
};

struct DialogPictures {
  PrintThumb print;
  std::vector<WebPanePicture> web;  // the panes the views show, the least recently drawn replaced first
};

// The state's record, made on first use.
DialogPictures& dialog_pictures(AppState& state);
// Lets the Print thumbnail go while no Print dialog is open, the web panes while no Save for Web dialog
// is, and the record once neither holds anything.
void forget_closed_dialog_pictures(AppState& state);

}  // namespace qv::ui
