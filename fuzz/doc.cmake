# Text-style readers: any JSON in, a style or an error out, and whatever reads writes back to itself.
qv_fuzz(doc_text_style SOURCES ${CMAKE_SOURCE_DIR}/fuzz/doc_text_style.cpp DEPS qv_doc)
