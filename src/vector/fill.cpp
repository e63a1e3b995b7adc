// Copies and equality of the paint values.
#include "vector/fill.hpp"

namespace qv::vector {

Fill clone_fill(const Fill& fill) { return fill; }

Gradient clone_doc_gradient(const Gradient& gradient) { return gradient; }

bool compare_fill(const Fill& a, const Fill& b) { return a == b; }

}  // namespace qv::vector
