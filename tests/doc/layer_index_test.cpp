// The layer index of a snapshot: the same pre-order, paths and lookups as the tree walks give, and
// groups nested far deeper than a recursive walk could go.
#include <gtest/gtest.h>

#include "doc/layer_index.hpp"
#include "support/doc_fixture.hpp"

namespace qv::doc::layer_index_test {
namespace {

using testing::document_with;
using testing::layer_id;
using testing::pixel_layer;

// The children are moved into the group, and a move keeps each child's id, so ids noted beforehand
// can still be looked up in the finished tree.
Layer group_of(std::string name, std::vector<Layer> children) {
  GroupContent g;
  g.children = std::move(children);
  return new_layer(std::move(name), std::move(g));
}

TEST(LayerIndex, AgreesWithTheTreeWalks) {
  Document d = document_with({"Background", "Layer 1"});
  d.layers.push_back(group_of("G", {pixel_layer("A"), group_of("Inner", {pixel_layer("B")}), group_of("Empty", {})}));
  d.layers.push_back(pixel_layer("Top"));
  // The entries point at the layers inside the document rather than at copies, so the tree must
  // stay as it is while the index is in use.
  const LayerIndex index(d);
  const std::vector<LayerEntry> walk = collect_layer_paths(d);
  // A mismatch must stop here, because the loop uses positions from the walk to index the entries.
  ASSERT_EQ(index.size(), walk.size());
  for (size_t i = 0; i < walk.size(); ++i) {
    const LayerIndexEntry& e = index.entries()[i];
    EXPECT_EQ(e.layer, walk[i].layer) << i;
    EXPECT_EQ(e.depth, walk[i].depth) << i;
    EXPECT_EQ(index.path(static_cast<uint32_t>(i)), walk[i].path) << i;
    EXPECT_EQ(index.find(e.layer->id), i);
    EXPECT_EQ(index.path(*index.find(e.layer->id)), *find_layer_path(d, e.layer->id));
  }
  // The top layer of a list is its last element: "Top" was pushed last into the document, and
  // "Empty" is the last direct child of "G".
  EXPECT_EQ(index.entries()[index.top()].layer->name, "Top");
  const uint32_t g = *index.find(layer_id(d, "G")), b = *index.find(layer_id(d, "B"));
  EXPECT_EQ(index.entries()[index.entries()[g].top_child].layer->name, "Empty");
  EXPECT_TRUE(index.contains(g, b));
  EXPECT_FALSE(index.contains(b, g));
  // "Top" is a sibling that was pushed after "G", so it must fall outside the group's range.
  EXPECT_FALSE(index.contains(g, *index.find(layer_id(d, "Top"))));
  // A group without children and a document without layers both answer kNone, so callers must test
  // for it before indexing the entries.
  EXPECT_EQ(index.entries()[*index.find(layer_id(d, "Empty"))].top_child, LayerIndexEntry::kNone);
  EXPECT_FALSE(index.find(987654321));
  EXPECT_EQ(LayerIndex(document_with({})).top(), LayerIndexEntry::kNone);
}

TEST(LayerIndex, GroupsNestedTwentyThousandDeep) {
  Layer inner = pixel_layer("leaf");
  const LayerId leaf = inner.id;
  for (int i = 0; i < 20000; ++i) {
    std::vector<Layer> children;
    // The chain is moved in with push_back because a braced list would copy it at every level, and
    // that copy is itself recursive.
    children.push_back(std::move(inner));
    inner = group_of("g", std::move(children));
  }
  Document d = document_with({});
  d.layers.push_back(std::move(inner));
  const LayerIndex index(d);
  // The 20000 groups and the leaf make 20001 entries. The leaf's depth counts the 20000 groups
  // above it, while its path has one step more, for the position in the top list.
  ASSERT_EQ(index.size(), 20001u);
  const uint32_t at = *index.find(leaf);
  EXPECT_EQ(index.entries()[at].depth, 20000u);
  EXPECT_EQ(index.path(at).size(), 20001u);
  // The groups' own destruction is recursive: hand the chain back one link at a time.
  while (!d.layers.empty() && d.layers.back().group() && !d.layers.back().group()->children.empty()) {
    // The child lives inside the layer that is about to be overwritten, so it has to be moved to a
    // local first. The index's layer pointers are no longer valid from here on.
    Layer child = std::move(d.layers.back().group()->children.back());
    d.layers.back() = std::move(child);
  }
}

}  // namespace
}  // namespace qv::doc::layer_index_test
