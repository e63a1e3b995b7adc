# The Blur Gallery over a 6000 × 4000 (24-megapixel) layer: the dialog's preview at the proxy (the iris
# blur run on the reduced copy the canvas shows), and one frame of the pins' handles during a drag.
qv_bench(blur_gallery SOURCES ${CMAKE_CURRENT_LIST_DIR}/blur_gallery.cpp DEPS qv_ui_shell qv_commands TBB::tbb)
