# Brush tip files read back from the preset folder.
qv_fuzz(paint_brush_tip SOURCES ${CMAKE_SOURCE_DIR}/fuzz/paint_brush_tip.cpp DEPS qv_paint)
