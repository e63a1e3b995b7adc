# Brush tip files read back from the preset folder.
qv_fuzz(paint_brush_tip SOURCES ${CMAKE_SOURCE_DIR}/fuzz/paint_brush_tip.cpp DEPS qv_paint)
# Grey tiles in preset JSON text: the text reader against the value reader and the writer.
qv_fuzz(paint_gray_tile SOURCES ${CMAKE_SOURCE_DIR}/fuzz/paint_gray_tile.cpp DEPS qv_paint)
# Brush settings from preset-file text and from parsed command parameters, each written back and re-read.
qv_fuzz(brush_settings_text SOURCES ${CMAKE_SOURCE_DIR}/fuzz/brush_settings_text.cpp DEPS qv_paint)
qv_fuzz(brush_settings_value SOURCES ${CMAKE_SOURCE_DIR}/fuzz/brush_settings_value.cpp DEPS qv_paint)
# The base64 text grey-tile samples travel in.
qv_fuzz(gray_tile_base64 SOURCES ${CMAKE_SOURCE_DIR}/fuzz/gray_tile_base64.cpp DEPS qv_paint)
# One element of a brush preset group file, written back and re-read.
qv_fuzz(stored_preset SOURCES ${CMAKE_SOURCE_DIR}/fuzz/stored_preset.cpp DEPS qv_paint)
