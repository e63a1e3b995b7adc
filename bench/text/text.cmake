# Glyph coverage against FreeType's gray rasteriser on the same outlines, and paragraph layout against
# HarfBuzz's shaping of the same paragraphs alone; a one-character edit's relayout of the A4 poster's text and the
# redraw over its last drawing after a key that moves every line below it; spelling suggestions
# against a full edit-distance scan of the dictionary; EngineData parsing and writing of 5 MB
# against copying the same bytes. FreeType is a peer here only.
qv_bench(text SOURCES ${CMAKE_CURRENT_LIST_DIR}/text_bench.cpp DEPS qv_text PkgConfig::HARFBUZZ Freetype::Freetype)
