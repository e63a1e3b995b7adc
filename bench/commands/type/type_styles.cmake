# Style Options on one character style of a document of 200 type layers with 50 runs each, one of
# which uses the style, beside copying that document and drawing one of its layers.
qv_bench(type_styles SOURCES ${CMAKE_CURRENT_LIST_DIR}/type_styles.cpp DEPS qv_commands)
