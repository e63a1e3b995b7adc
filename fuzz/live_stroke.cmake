# A live stroke dragged with hostile pointer positions (NaN, infinite, huge, many): never a crash, and
# every batch's redraw area stays on the canvas.
qv_fuzz(live_stroke SOURCES ${CMAKE_SOURCE_DIR}/fuzz/live_stroke.cpp DEPS qv_cmd_paint)
