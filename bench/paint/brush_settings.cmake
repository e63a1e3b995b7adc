# Brush settings read from preset-file text, against nlohmann's parse of the same text (which only
# builds the value the reader would then have to walk).
qv_bench(brush_settings SOURCES ${CMAKE_CURRENT_LIST_DIR}/brush_settings.cpp DEPS qv_paint)
