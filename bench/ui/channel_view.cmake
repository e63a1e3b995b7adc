# The channel view's picture of a 4096² 8-bit channel at step 1, beside a per-pixel reference read and a
# copy of an output-sized buffer; the canvas's texture of a 20000 × 5000 document whole and after a small edit.
qv_bench(channel_view SOURCES ${CMAKE_CURRENT_LIST_DIR}/channel_view.cpp DEPS qv_ui_shell TBB::tbb)
