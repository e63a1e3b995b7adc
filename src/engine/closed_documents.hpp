// What closing a document lets go of beyond its slot: process-wide stores that keep values for a
// document hear of its closing, and the compositor's stores can be emptied once a session has closed
// every document.
#pragma once

#include <cstdint>

namespace qv::engine {

// Stores that keep values for a document by its id (the smart-object contents cache) register a hook
// here, and close_document calls it with the id once no slot of that engine holds the document any
// more, so that what a closed document used is dropped with it instead of staying resident until
// evicted. Adding a hook twice keeps one; hooks must not throw.
using DocumentClosedHook = void (*)(uint64_t document);
void add_document_closed_hook(DocumentClosedHook hook);

// Empties the compositor's process-wide stores (effect maps, feathered masks, shape surfaces, per-tile
// content bounds). They are keyed by hashes of tile ids, not by document, so a closed document's
// entries cannot be told apart; once every document of the session is closed they serve nothing
// until evicted, up to the effect cache's budget and the others' entry counts.
void drop_render_caches();

}  // namespace qv::engine
