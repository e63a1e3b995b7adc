# The Color Range dialog's preview over a 24 Mpx document: the selection made again on the 200-pixel
# proxy after a parameter change, and a frame whose parameters held.
qv_bench(color_range SOURCES ${CMAKE_CURRENT_LIST_DIR}/color_range_preview.cpp DEPS qv_ui_shell qv_commands TBB::tbb)
