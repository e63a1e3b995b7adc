# Font files as the text engine reads them: the sfnt directory, naming tables, collections.
qv_fuzz(font_face SOURCES ${CMAKE_SOURCE_DIR}/fuzz/font_face.cpp DEPS qv_text)
