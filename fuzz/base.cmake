qv_fuzz(base_json_equal SOURCES fuzz/base_json_equal.cpp DEPS qv_base)
# The JSON text reader: positioned errors on anything, and a round trip through the compact writer.
qv_fuzz(base_json_text SOURCES ${CMAKE_SOURCE_DIR}/fuzz/base_json_text.cpp DEPS qv_base)
