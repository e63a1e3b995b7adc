# The canvas's colour management: building a document's display table, and the CPU canvas putting a
# large composite through it.
qv_bench(canvas_display SOURCES ${CMAKE_CURRENT_LIST_DIR}/canvas_display.cpp DEPS qv_ui_shell TBB::tbb)
