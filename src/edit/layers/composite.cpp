// Compositing a stand-in layer list, and Merge Visible on top of it.
#include "edit/layers/composite.hpp"

#include <utility>

#include "base/memory.hpp"
#include "doc/tree.hpp"
#include "engine/commit.hpp"
#include "engine/engine.hpp"
#include "engine/snapshot_job.hpp"

namespace qv::edit {

using engine::CommandError;

base::expected<raster::Surface, CommandError> composite_layer_list(doc::Document& document, doc::LayerList layers,
                                                                   const compose::FlattenOptions& options) {
  // Swaps the lists back when the scope ends, on the error return and on an exception as well. It
  // is created after the first swap, so that its destructor undoes exactly that one.
  struct Restore {
    doc::Document& document;
    doc::LayerList& held;
    ~Restore() { std::swap(document.layers, held); }
  };
  // From here until the return, the parameter `layers` holds the document's own list.
  std::swap(document.layers, layers);
  const Restore restore{document, layers};
  auto pixels = compose::composite_to_surface_within(document, doc::layer_pixel_format(document), options,
                                                     base::available_memory_bytes());
  if (!pixels) return base::unexpected(CommandError::failed(std::move(pixels.error())));
  return std::move(*pixels);
}

engine::CommandResult merge_visible(engine::Engine& engine) {
  // The composite covers every visible pixel: on a large document it runs as a job.
  return engine::commit_edit_in_background(
      engine, "Merge Visible", [](doc::Document& d) -> base::expected<engine::EditResult, CommandError> {
        doc::LayerList shown;
        const doc::Layer* base = nullptr;
        for (const doc::Layer& l : d.layers)
          if (l.visible) {
            // The first visible entry is the bottom one. `base` points into d.layers, so the list
            // must not be rebuilt before the last use of it.
            if (!base) base = &l;
            shown.push_back(l);
          }
        // Also rejects an empty `shown`, which is what guarantees that `base` is set below.
        if (shown.size() < 2 && !(shown.size() == 1 && shown.front().is_group()))
          return base::unexpected(CommandError::failed("there are not enough visible layers to merge"));

        // Merged over the Background, the result is a background again: transparent areas become white.
        compose::FlattenOptions flatten;
        flatten.flatten = doc::is_background_layer(d.layers, *base);
        flatten.color = {1, 1, 1};
        // `shown` holds copies, so a failed composite leaves the document's layers as they were.
        auto pixels = composite_layer_list(d, std::move(shown), flatten);
        if (!pixels) return base::unexpected(std::move(pixels.error()));

        doc::Layer merged = doc::new_layer(base->name, std::move(*pixels));
        merged.locks = base->locks;
        // Read now because `merged` is moved into the new list before the result is built.
        const doc::LayerId id = merged.id;
        doc::LayerList rebuilt;
        rebuilt.reserve(d.layers.size());
        // The merged layer takes the place of `base`, hidden layers are moved over in order, and
        // the other visible layers are dropped, since their look is now in the merged pixels.
        for (doc::Layer& l : d.layers) {
          if (&l == base)
            rebuilt.push_back(std::move(merged));
          else if (!l.visible)
            rebuilt.push_back(std::move(l));
        }
        d.layers = std::move(rebuilt);
        return engine::edit_result("Merge Visible", id);
      });
}

}  // namespace qv::edit
