# The panels' small JSON readers (number pairs, number lists, the first spelling suggestion) over any
# parsed JSON: an answer only from a value that holds it.
qv_fuzz(json_small_readers SOURCES ${CMAKE_SOURCE_DIR}/fuzz/json_small_readers.cpp DEPS qv_ui_toolkit)
