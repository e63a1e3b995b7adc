# The move tool's live preview of an 8192 x 8192 layer, one moved copy per drag offset.
qv_bench(layer_move SOURCES bench/layer_move.cpp DEPS qv_commands TBB::tbb)
