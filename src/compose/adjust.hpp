// Adjustment layers applied to pixels: every kind of `doc::Adjustment` rewrites the colour of the
// pixels of an RgbaBuffer in place. The compositor calls it on a copy of the backdrop, the destructive
// adjustment commands on a layer's pixels, the adjustment editor for previews.
#pragma once

#include "compose/records.hpp"
#include "doc/adjustment.hpp"

namespace qv::compose {

// Applies `adjustment` to every pixel whose alpha is above 0; alpha is never written, and pixels with
// alpha 0 keep their colour even outside 0..1. Exposure decodes with `doc_gamma` when `use_doc_gamma`
// is set, else 2.2. Levels snaps to the document's sample grid of `quant_max` steps when `quantize` is
// set (255 for 8-bit, 32768 for 16-bit documents). Ordered dithers use the buffer's rect as document
// positions. Levels and Curves in CMYK read the calling thread's display transform (large buffers are
// split over the task pool, each task carrying that transform). Keeps no state; cannot fail.
void apply_adjustment(const doc::Adjustment& adjustment, RgbaBuffer& pixels, bool use_doc_gamma, float doc_gamma,
                      bool quantize, float quant_max);

}  // namespace qv::compose
