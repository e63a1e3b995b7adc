# Text-style readers: any JSON in, a style or an error out, and whatever reads writes back to itself.
# The doc sources are compiled into the target so it builds with clang 14 whatever else the module
# needs from the compiler.
qv_fuzz(doc_text_style
  SOURCES ${CMAKE_SOURCE_DIR}/fuzz/doc_text_style.cpp ${CMAKE_SOURCE_DIR}/src/doc/text_style_json.cpp
          ${CMAKE_SOURCE_DIR}/src/doc/style_sheets.cpp
  DEPS qv_base)
