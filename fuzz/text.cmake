# Font files as the text engine reads them: the sfnt directory, naming tables, collections.
qv_fuzz(font_face SOURCES ${CMAKE_SOURCE_DIR}/fuzz/font_face.cpp DEPS qv_text)
# Paragraph layout and rendering of any text with styles chosen by the input's first bytes.
qv_fuzz(text_layout SOURCES ${CMAKE_SOURCE_DIR}/fuzz/text_layout.cpp DEPS qv_text)
# EngineData: parse, write, parse again to the same tree (reals as the writer rounds them).
qv_fuzz(engine_data SOURCES ${CMAKE_SOURCE_DIR}/fuzz/engine_data.cpp DEPS qv_text)
# Type tool blocks: read, written back, imported as text layers with their named styles, rebuilt.
qv_fuzz(type_tool_block SOURCES ${CMAKE_SOURCE_DIR}/fuzz/type_tool_block.cpp DEPS qv_text)
# Global text data's kerning modes applied to a type layer.
qv_fuzz(txt2_kerning SOURCES ${CMAKE_SOURCE_DIR}/fuzz/txt2_kerning.cpp DEPS qv_text)
