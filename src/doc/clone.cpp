#include "doc/clone.hpp"

namespace qv::doc {

// Every member is a value type whose copy already follows the sharing rule (Surface copies share
// tiles; byte buffers and lookup tables are shared_ptr to const), so the member-wise copy is the
// deep copy. Kept out of line so the rule lives in one place should a member ever need more.
Layer clone_layer(const Layer& layer) { return layer; }

}  // namespace qv::doc
