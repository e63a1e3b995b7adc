# Filter commands against the algorithms they end in, on an 8192 x 8192 RGBA 8-bit layer, 16 threads:
# Gaussian Blur radius 5 run inline through the dispatcher beside apply_filter_tiled of the same spec;
# a smart object's Gaussian + Levels stack beside the two entries run back to back; Tree through the
# dispatcher beside generate_tree and render_primitives into a fresh layer surface.
qv_bench(filter_commands SOURCES ${CMAKE_CURRENT_LIST_DIR}/filter_commands.cpp DEPS qv_commands TBB::tbb)
