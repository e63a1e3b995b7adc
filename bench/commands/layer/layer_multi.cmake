# Multi-layer commands: the move tool's live preview of an 8192 x 8192 layer, one moved copy per drag
# offset, and keyboard navigation through the rows of a 5,000-layer document. No peer library has
# either, so nothing is compared.
qv_bench(layer_multi SOURCES ${CMAKE_CURRENT_LIST_DIR}/layer_multi.cpp DEPS qv_commands TBB::tbb)
