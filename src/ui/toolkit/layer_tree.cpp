#include "ui/toolkit/layer_tree.hpp"

#include <vector>

namespace qv::ui {

bool layer_tree_contains_id(doc::LayerId id, const doc::Layer& layer) {
  // An explicit stack: a tree nested as deep as a file makes it costs no call depth.
  std::vector<const doc::Layer*> pending{&layer};
  while (!pending.empty()) {
    const doc::Layer* l = pending.back();
    pending.pop_back();
    if (l->id == id) return true;
    if (const doc::GroupContent* g = l->group())
      for (auto it = g->children.rbegin(); it != g->children.rend(); ++it) pending.push_back(&*it);
  }
  return false;
}

}  // namespace qv::ui
