# Brush tip files read back from the preset folder.
qv_fuzz(paint_brush_tip SOURCES ${CMAKE_SOURCE_DIR}/fuzz/paint_brush_tip.cpp DEPS qv_paint)
# Grey tiles in preset JSON text: the text reader against the value reader and the writer.
qv_fuzz(paint_gray_tile SOURCES ${CMAKE_SOURCE_DIR}/fuzz/paint_gray_tile.cpp DEPS qv_paint)
