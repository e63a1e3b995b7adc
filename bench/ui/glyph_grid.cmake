# The Glyphs window's grid in a headless frame, a font's worth of glyphs against a small range, so the
# cost of the rows in view can be read against the glyph count; and a whole headless frame with the
# Window menu's analysis windows open, beside one without them. No peer.
qv_bench(glyph_grid SOURCES ${CMAKE_CURRENT_LIST_DIR}/glyph_grid.cpp DEPS qv_ui_shell qv_commands PkgConfig::IMGUI)
