# The path form commands exchange: any JSON in, a path or a message out, and a path that reads writes
# to JSON that reads back to the same path.
qv_fuzz(path_json SOURCES ${CMAKE_SOURCE_DIR}/fuzz/path_json.cpp DEPS qv_vector)
# The shape commands' parameter readers (live shapes, fills, strokes) on any JSON: a value or a
# message, never a crash, and every value printed reads back.
qv_fuzz(shape_params SOURCES ${CMAKE_SOURCE_DIR}/fuzz/shape_params.cpp DEPS qv_cmd_vector)
