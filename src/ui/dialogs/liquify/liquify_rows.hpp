// Three rows of the Liquify options panel: Reconstruct and Restore All under the Amount slider, the
// mask buttons under "Mask Options", and the Mesh Size choice under "Show Mesh". The buttons act on
// the open session at once; nothing goes to the engine before the dialog's OK.
#pragma once

#include "ui/state/session_records.hpp"

namespace qv::ui {

// "Reconstruct" (a whole-image reconstruct at the Amount slider's value) and "Restore All" (every
// stroke dropped), each at least 110 points wide.
void liquify_reconstruct_row(LiquifySession& session);
// "None" (70), "Mask All" (80), "Invert All" (80): thaw, freeze or invert the whole mask.
void liquify_mask_row(LiquifySession& session);
// "Mesh Size" and a 110-point box salted "liquify-mesh-size": Small, Medium, Large.
void liquify_mesh_size_row(LiquifyMeshSize& mesh_size);

}  // namespace qv::ui
