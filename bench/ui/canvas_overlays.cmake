# The canvas overlays: a free transform's halved preview level, and the per-frame key of a large
# selection's outline (the cost of a frame whose ants are already traced).
qv_bench(canvas_overlays SOURCES ${CMAKE_CURRENT_LIST_DIR}/canvas_overlays.cpp DEPS qv_ui_shell TBB::tbb)
